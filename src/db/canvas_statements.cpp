/*
 * Reads and writes canvases, whose objects and editor state are stored as JSON text in columns of
 * their own. Writers turn both into text first and run SQL only when that has succeeded; readers
 * share read_canvas_row, which parses them back. An update also advances the revision and touches
 * the workspace, so it makes two writes where an insert makes one.
 */
#include "db/canvas_statements.h"

#include <limits>
#include <optional>
#include <utility>

#include "db/column_encoding.h"
#include "db/query.h"
#include "db/row_fields.h"
#include "db/workspace_statements.h"
#include "util/time.h"

namespace qw::db {
namespace {

std::expected<std::vector<records::CanvasObject>, std::string> objects_from_column_text(std::string_view text) {
  return with_reader_message(records::deserialize_canvas_objects_json(text));
}

// The two layers mean different things: the outer error is a state that cannot be written, while
// an empty inner optional is an absent state, bound as NULL. A present JSON null becomes the text
// "null", which keeps it distinct from an absent one when read back.
std::expected<std::optional<std::string>, StorageError> editor_state_text(const records::Canvas& canvas) {
  if (!canvas.editor_state) return std::optional<std::string>{};
  auto text = json_value_to_text(*canvas.editor_state);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

std::expected<std::string, StorageError> canvas_objects_to_json(const std::vector<records::CanvasObject>& objects) {
  return stored_text_or_internal(records::write_canvas_objects_json(objects));
}

std::expected<records::Canvas, StorageError> read_canvas_row(const Row& row) {
  records::Canvas canvas;
  RowFields fields(row);
  fields.text(0, canvas.id);
  fields.text(1, canvas.workspace_id);
  fields.text(2, canvas.name);
  fields.int64(3, canvas.revision);
  fields.parsed(4, objects_from_column_text, canvas.objects);
  fields.optional_parsed(5, json_value_from_column_text, canvas.editor_state);
  fields.text(6, canvas.updated_at);
  return fields.finish(std::move(canvas));
}

std::expected<void, StorageError> insert_canvas(Connection& connection, const records::Canvas& canvas) {
  auto objects = canvas_objects_to_json(canvas.objects);
  if (!objects) return std::unexpected(objects.error());
  auto editor_state = editor_state_text(canvas);
  if (!editor_state) return std::unexpected(editor_state.error());
  auto inserted = execute_statement(connection, "INSERT INTO canvases VALUES (?,?,?,?,?,?,?)",
                                    {canvas.id, canvas.workspace_id, canvas.name, canvas.revision, *objects,
                                     *editor_state, canvas.updated_at});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

std::expected<void, StorageError> update_canvas(Connection& connection, records::Canvas& canvas) {
  // Checked ahead of everything else, since adding 1 to the largest signed value is undefined
  // behaviour.
  if (canvas.revision == std::numeric_limits<std::int64_t>::max()) {
    return std::unexpected(error_internal_with_text("canvas revision at the top of the 64-bit range"));
  }
  auto objects = canvas_objects_to_json(canvas.objects);
  if (!objects) return std::unexpected(objects.error());
  auto editor_state = editor_state_text(canvas);
  if (!editor_state) return std::unexpected(editor_state.error());
  // The caller's record changes from here on, so every check that can refuse the canvas has to
  // stand above. A canvas at revision 7 is stored, and left in memory, as 8.
  canvas.revision += 1;
  canvas.updated_at = util::now_rfc3339();
  // The row is matched by id alone, not by the old revision. The workspace is not among the
  // columns set, so an update cannot move a canvas to another one.
  auto changed = execute_statement(
      connection, "UPDATE canvases SET name=?,revision=?,objects=?,editor_state=?,updated_at=? WHERE id=?",
      {canvas.name, canvas.revision, *objects, *editor_state, canvas.updated_at, canvas.id});
  if (!changed) return std::unexpected(changed.error());
  // A second write after the canvas row: without the caller's transaction, a failure here would
  // leave the canvas changed and its workspace untouched.
  return touch_workspace(connection, canvas.workspace_id);
}

std::expected<records::Canvas, StorageError> get_canvas(Connection& connection, std::string_view id) {
  return query_one_row(connection, "SELECT * FROM canvases WHERE id=?", {id}, read_canvas_row);
}

std::expected<std::vector<records::Canvas>, StorageError> list_canvases(Connection& connection,
                                                                        std::string_view workspace_id) {
  return query_all_rows(connection, "SELECT * FROM canvases WHERE workspace_id=? ORDER BY updated_at,id",
                        {workspace_id}, read_canvas_row);
}

}  // namespace qw::db
