/*
 * Creates, reads and saves canvases over HTTP. Each handler takes the id from the path, and the
 * two that write parse the body before any database work starts. The work itself is a lambda
 * handed to run_database_work, whose result goes through settle and then becomes either an error
 * or a record response. A save reads, checks and updates inside one transaction, with the commit
 * as the last step; creating and reading open none.
 */
#include "api/canvases.h"

#include <set>
#include <string>
#include <vector>

#include "api/request_input.h"
#include "canvas_state/card_rule.h"
#include "db/canvas_statements.h"
#include "db/document_statements.h"
#include "db/transaction.h"
#include "db/workspace_statements.h"
#include "http/request_reading.h"
#include "records/workspace_input.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::api {

namespace {

constexpr std::string_view kObjectIdMessage = "画布对象标识需要唯一且非空";
constexpr std::string_view kObjectSizeMessage = "画布对象尺寸应为非负数";
constexpr std::string_view kStateRequiredMessage = "当前画布需要完整 editor_state，以保留自由对象和连线";

// The per-object checks of a save, in list order; each document is looked up once.
Outcome<void> check_objects(db::Connection& c, const std::vector<records::CanvasObject>& objects,
                            const std::string& workspace_id) {
  // Both sets live for one call, so ids and documents are compared within a single save, not
  // against other canvases.
  std::set<std::string, std::less<>> ids;
  std::set<std::string, std::less<>> documents;
  for (const records::CanvasObject& object : objects) {
    // The insert reports whether the id was new, so the later of two equal ids fails: for a, b, a
    // the third object is refused.
    if (object.id.empty() || !ids.insert(object.id).second) {
      return std::unexpected(error::api_error_invalid_input(kObjectIdMessage));
    }
    // Zero passes for either side; only a negative width or height is refused.
    if (object.width < 0 || object.height < 0) {
      return std::unexpected(error::api_error_invalid_input(kObjectSizeMessage));
    }
    // A document is recorded before its lookup, yet a repeat can be skipped because a failed
    // lookup ends the whole function. This must stay the last check that applies to every object:
    // two cards of one document still each need a valid id and size.
    if (!documents.insert(object.document_id).second) continue;
    if (auto document = db::get_document_in_workspace(c, object.document_id, workspace_id); !document) {
      return std::unexpected(db::api_error_from_sqlite(document.error()));
    }
  }
  return {};
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> create_canvas(app::AppState state, db::BlockingExecutor blocking,
                                                          http::Request request) {
  std::string workspace_id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_name_input_body);
  if (!input) co_return std::move(input.error());
  // The lambda is mutable because it moves its captured strings into the canvas, so it can give
  // the right result only once.
  auto body = [workspace_id = std::move(workspace_id),
               name = std::move(input->name)](db::Connection& c) mutable -> WorkResult<records::Canvas> {
    // Only the outcome of the lookup matters here. It has to come before the next step, which
    // moves workspace_id away.
    if (auto workspace = db::get_workspace(c, workspace_id); !workspace) {
      return failed<records::Canvas>(workspace.error());
    }
    records::Canvas canvas{util::new_id(), std::move(workspace_id), std::move(name), 1, {}, std::nullopt,
                           util::now_rfc3339()};
    if (auto inserted = db::insert_canvas(c, canvas); !inserted) return failed<records::Canvas>(inserted.error());
    return canvas;
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto created = settle(std::move(result));
  if (!created) co_return std::unexpected(created.error());
  co_return record_response(201, *created);
}

boost::asio::awaitable<http::HandlerResult> read_canvas(app::AppState state, db::BlockingExecutor blocking,
                                                        http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<records::Canvas> {
    auto canvas = db::get_canvas(c, id);
    if (!canvas) return failed<records::Canvas>(canvas.error());
    return std::move(*canvas);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto canvas = settle(std::move(result));
  if (!canvas) co_return std::unexpected(canvas.error());
  co_return record_response(200, *canvas);
}

boost::asio::awaitable<http::HandlerResult> save_canvas(app::AppState state, db::BlockingExecutor blocking,
                                                        http::Request request) {
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_canvas_update_body);
  if (!input) co_return std::move(input.error());
  auto body = [id = std::move(id), update = std::move(*input)](db::Connection& c) mutable -> WorkResult<records::Canvas> {
    auto transaction = db::Transaction::begin(c);
    if (!transaction) return failed<records::Canvas>(transaction.error());
    auto stored = db::get_canvas(c, id);
    if (!stored) return failed<records::Canvas>(stored.error());
    // With revision 5 stored, a body expecting 4 gets the conflict carrying 5. Testing this before
    // the objects means a stale client hears about the conflict first, whatever else is wrong with
    // its body.
    if (stored->revision != update.expected_revision) {
      return failed<records::Canvas>(error::api_error_version_conflict(stored->revision));
    }
    std::vector<records::CanvasObject> objects = std::move(update.objects);
    // When a state is sent, the objects sent beside it are dropped unchecked, and the list derived
    // from the state is what check_objects sees.
    if (update.editor_state) {
      auto from_state = canvas_state::canvas_objects_from_state(*update.editor_state);
      if (!from_state) return failed<records::Canvas>(std::move(from_state.error()));
      objects = std::move(*from_state);
    }
    // The workspace comes from the stored canvas, not from the request, so the body cannot choose
    // where its documents are looked up.
    if (auto checked = check_objects(c, objects, stored->workspace_id); !checked) {
      return failed<records::Canvas>(std::move(checked.error()));
    }
    // This needs both the stored and the sent state, so it must run before either is moved below.
    if (stored->editor_state && !update.editor_state) {
      return failed<records::Canvas>(error::api_error_invalid_input(kStateRequiredMessage));
    }
    // Starting from the stored record keeps its id and workspace. Nothing here raises the
    // revision: it goes into update_canvas as read, and the canvas is answered as that call leaves
    // it.
    records::Canvas canvas = std::move(*stored);
    canvas.name = std::move(update.name);
    canvas.objects = std::move(objects);
    canvas.editor_state = std::move(update.editor_state);
    if (auto saved = db::update_canvas(c, canvas); !saved) return failed<records::Canvas>(saved.error());
    if (auto committed = transaction->commit(); !committed) return failed<records::Canvas>(committed.error());
    return canvas;
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto saved = settle(std::move(result));
  if (!saved) co_return std::unexpected(saved.error());
  co_return record_response(200, *saved);
}

}  // namespace qw::api
