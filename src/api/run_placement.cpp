/*
 * Puts the document of a succeeded run on the canvas the run came from. The handler parses the
 * body and starts one piece of database work; place_run then loads run and canvas, goes through
 * its checks in a fixed order, changes both records in memory, saves both and commits. The checks
 * come before the first write, and their order decides which message a run failing several of them
 * gets.
 */
#include "api/run_placement.h"

#include <string>
#include <utility>

#include "api/request_input.h"
#include "canvas_state/place_run_card.h"
#include "context/canvas_bounds.h"
#include "db/canvas_statements.h"
#include "db/run_statements.h"
#include "db/transaction.h"
#include "http/request_reading.h"
#include "json/convert.h"
#include "records/run_input.h"
#include "util/time.h"

namespace qw::api {

namespace {

constexpr std::string_view kNoOrigin = "此运行的材料来自文稿讨论，请手动选择放置画布";
constexpr std::string_view kNotSucceeded = "讨论生成成功后可放入原画布";
constexpr std::string_view kThroughProposal = "此运行请通过提案确认写入";
constexpr std::string_view kNoRegion = "请指定讨论卡片的放置区域";

json::Value placement_answer(const records::Canvas& canvas, const records::Run& run) {
  return json::Object{{"canvas", json::to_json_value(canvas)}, {"run", json::to_json_value(run)}};
}

// The origin's write region wins (the body's bounds are then not even checked).
Outcome<records::Bounds> card_rectangle(const records::RunOrigin& origin, const records::PlaceInput& input) {
  if (origin.write_region) return *origin.write_region;
  if (!input.bounds) return std::unexpected(error::api_error_invalid_input(kNoRegion));
  if (auto checked = context::check_canvas_bounds(*input.bounds); !checked) {
    return std::unexpected(checked.error());
  }
  return *input.bounds;
}

// Canvas and run are written under one transaction, so a card on the canvas and the placement
// noted on the run belong together. Each failing return leaves before commit is reached.
WorkResult<json::Value> place_run(db::Connection& c, const std::string& id, const records::PlaceInput& input) {
  auto transaction = db::Transaction::begin(c);
  if (!transaction) return failed<json::Value>(transaction.error());
  auto run = db::get_run(c, id);
  if (!run) return failed<json::Value>(run.error());
  if (!run->origin) return failed<json::Value>(error::api_error_invalid_input(kNoOrigin));
  auto canvas = db::get_canvas(c, run->origin->canvas_id);
  if (!canvas) return failed<json::Value>(canvas.error());
  // Standing before the revision check, this makes a repeated request harmless: if the run was
  // placed at revision 5 and the canvas is now at 8, a retry still expecting 4 gets the stored
  // records, not a conflict.
  if (run->placement) return placement_answer(*canvas, *run);
  // Tested before the document, so an unfinished run without a document is told to wait for
  // success, not to use a proposal.
  if (run->status != records::RunStatus::succeeded) {
    return failed<json::Value>(error::api_error_invalid_input(kNotSucceeded));
  }
  if (!run->document_id) return failed<json::Value>(error::api_error_invalid_input(kThroughProposal));
  // The conflict carries the canvas's present revision, which tells the caller what it has to
  // catch up with.
  if (canvas->revision != input.expected_canvas_revision) {
    return failed<json::Value>(error::api_error_version_conflict(canvas->revision));
  }
  auto rectangle = card_rectangle(*run->origin, input);
  if (!rectangle) return failed<json::Value>(std::move(rectangle.error()));
  // The card id follows from the run id alone, so run "r1" gives "r1:discussion" on each attempt.
  records::CanvasObject card{run->id + ":discussion", *run->document_id, rectangle->x, rectangle->y,
                             rectangle->width, rectangle->height};
  if (auto placed = canvas_state::place_run_card_in_state(*canvas, card, run->origin->source_ids); !placed) {
    return failed<json::Value>(std::move(placed.error()));
  }
  if (auto saved = db::update_canvas(c, *canvas); !saved) return failed<json::Value>(saved.error());
  // The revision is read after the card was placed and the canvas saved, so the placement notes
  // what the canvas object holds then, not a value taken before the change.
  run->placement = records::RunPlacement{card.id, canvas->revision};
  run->updated_at = util::now_rfc3339();
  if (auto updated = db::update_run(c, *run); !updated) return failed<json::Value>(updated.error());
  if (auto committed = transaction->commit(); !committed) return failed<json::Value>(committed.error());
  return placement_answer(*canvas, *run);
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> place_run_handler(app::AppState state, db::BlockingExecutor blocking,
                                                              http::Request request) {
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_place_input_body);
  if (!input) co_return std::move(input.error());
  auto body = [id = std::move(id), input = std::move(*input)](db::Connection& c) -> WorkResult<json::Value> {
    return place_run(c, id, input);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto placed = settle(std::move(result));
  if (!placed) co_return std::unexpected(placed.error());
  co_return record_response(200, *placed);
}

}  // namespace qw::api
