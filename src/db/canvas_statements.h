#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/row.h"
#include "db/storage_error.h"
#include "records/scene_canvas.h"

namespace qw::db {

// The compact JSON text of the `objects` column; an object that cannot be stored (a coordinate
// that is not finite) is an internal failure.
std::expected<std::string, StorageError> canvas_objects_to_json(const std::vector<records::CanvasObject>& objects);

// A Canvas from one "SELECT *" row of `canvases` (7 columns in table order). A NULL editor_state
// is absent; any JSON text, "null" included, is a present value.
std::expected<records::Canvas, StorageError> read_canvas_row(const Row& row);

// Writes the canvas's row as given; touches no workspace.
std::expected<void, StorageError> insert_canvas(Connection& connection, const records::Canvas& canvas);

// Stores the canvas's name, objects and editor state under the next revision and the current
// time, leaving the record with that revision and updated_at, then touches its workspace (also
// when no row has its id). Compares no revision: callers check theirs first. A revision at the
// top of the 64-bit range cannot grow: an internal failure, with nothing written or changed.
// REQUIRES: the caller has begun a Transaction.
std::expected<void, StorageError> update_canvas(Connection& connection, records::Canvas& canvas);

// The canvas with this id, or the not-found error.
std::expected<records::Canvas, StorageError> get_canvas(Connection& connection, std::string_view id);

// The workspace's canvases by updated_at, then id: the one changed last comes last.
std::expected<std::vector<records::Canvas>, StorageError> list_canvases(Connection& connection,
                                                                        std::string_view workspace_id);

}  // namespace qw::db
