/*
 * Tests the route that places the discussion card of a finished run on the canvas the run came
 * from. Run records are stored directly, so a test can give them any status or origin, and are
 * then placed with a POST. The tests cover the order of the refusals, the single successful
 * placement, the run's own write region and a failure halfway through the writes. Database dumps
 * taken before and after show that a refused, repeated or failed request changes nothing.
 */
#include "api/run_placement.h"

#include <gtest/gtest.h>

#include <string>

#include "canvas_state/state_fixture.h"
#include "json/convert.h"
#include "proposal_store.h"
#include "yjs/test_support.h"

namespace qw::api::test {
namespace {

using canvas_state::test::at;
using canvas_state::test::DrawingBuilder;

// The run is judged first, by origin, status and proposal, then the canvas revision, and the
// bounds last. A request with several faults gets the message of the earliest check.
constexpr std::string_view kNoOrigin = "此运行的材料来自文稿讨论，请手动选择放置画布";
constexpr std::string_view kNotSucceeded = "讨论生成成功后可放入原画布";
constexpr std::string_view kThroughProposal = "此运行请通过提案确认写入";
constexpr std::string_view kNoRegion = "请指定讨论卡片的放置区域";
constexpr std::string_view kBadBounds = "画布位置需要有限数值，尺寸应为非负数";

// A canvas at revision 2 whose state holds the card "card-a" and a shape "shape", a discussion
// document and a context to run on.
class PlacementRoutes : public ProposalStore {
 protected:
  // The order matters: the card needs the document's id and the save needs the canvas's id. A new
  // canvas is at revision 1 and the save raises it to 2, the number that the tests quote.
  void SetUp() override {
    ProposalStore::SetUp();
    ws_ = new_workspace();
    doc_ = member(new_document(ws_, R"({"title":"A","content":{}})"), "id").as_string();
    discussion_ = member(new_document(ws_, R"({"title":"Talk","kind":"discussion","content":{}})"), "id").as_string();
    auto created = call("POST", "/workspaces/" + ws_ + "/canvases", R"({"name":"Board"})");
    ASSERT_EQ(created.status, 201) << created.body;
    canvas_ = member(body_of(created), "id").as_string();
    json::Value state = DrawingBuilder()
                            .card("card-a", doc_, "[0,0,100,100]")
                            .element("shape", {{"type", "shape"}, {"xywh", "[1,1,1,1]"}, {"id", "shape"}})
                            .state();
    // "objects" is sent empty although the state holds a card. The placed canvas later lists
    // "card-a" there, so that list comes from the editor state and not from this field.
    auto saved = call("PUT", "/canvases/" + canvas_,
                      R"({"expected_revision":1,"name":"Board","objects":[],"editor_state":)" +
                          json::to_json_text(state) + "}");
    ASSERT_EQ(saved.status, 200) << saved.body;
    records::Context context;
    context.id = "ctx";
    context.workspace_id = ws_;
    context.created_at = "2025-01-01T00:00:00.000Z";
    store_context(context);
  }

  // A run of the given status with the discussion document and an origin on the canvas.
  records::Run run_on_canvas(const std::string& id, records::RunStatus status = records::RunStatus::succeeded) {
    records::Run run = run_of(id, ws_, "ctx", status);
    run.document_id = discussion_;
    // The sources name a card, a shape and an id that the canvas does not have, to show that
    // connectors are drawn for existing elements. The last member is the write region; without
    // one, the request has to bring the bounds.
    run.origin = records::RunOrigin{canvas_, {"card-a", "shape", "missing"}, std::nullopt};
    return run;
  }

  qw::test::Reply place(const std::string& id, const std::string& body) {
    return call("POST", "/runs/" + id + "/place", body);
  }

  std::string ws_, doc_, discussion_, canvas_;
};

TEST_F(PlacementRoutes, PlacesTheCardOnceOnTheOriginCanvas) {
  store_run(run_on_canvas("run"));
  const std::string before = database_dump();
  // Both the revision and the width of -1 are wrong; the conflict answer shows that the revision
  // is checked before the bounds.
  EXPECT_EQ(place("run", R"({"expected_canvas_revision":1,"bounds":[0,0,-1,1]})").body, conflict_body(2));
  EXPECT_EQ(place("run", R"({"expected_canvas_revision":2})").body, error_body("invalid_input", kNoRegion));
  // An explicit null is treated like a missing field. Bounds may be an object, as in the next
  // call, or an array in the order x, y, width, height.
  EXPECT_EQ(place("run", R"({"expected_canvas_revision":2,"bounds":null})").body, error_body("invalid_input", kNoRegion));
  EXPECT_EQ(place("run", R"({"expected_canvas_revision":2,"bounds":{"x":0,"y":0,"width":-1,"height":1}})").body,
            error_body("invalid_input", kBadBounds));
  EXPECT_EQ(database_dump(), before);

  auto placed = place("run", R"({"expected_canvas_revision":2,"bounds":{"x":10,"y":20,"width":30,"height":40}})");
  ASSERT_EQ(placed.status, 200) << placed.body;
  // Sorted throughout: the canvas before the run, and inside each record too.
  EXPECT_EQ(placed.body.find(R"({"canvas":{"editor_state":)"), 0u) << placed.body.substr(0, 80);
  EXPECT_NE(placed.body.find(R"(,"run":{"answer":"",)"), std::string::npos);
  json::Value answer = body_of(placed);
  const json::Value& canvas = member(answer, "canvas");
  const json::Value& run = member(answer, "run");
  // Placing is itself a canvas change, so the revision goes from the quoted 2 to 3, and the run's
  // placement records that new number.
  EXPECT_EQ(member(canvas, "revision"), json::Value(3));
  EXPECT_EQ(member(run, "placement"),
            json::Value(json::Object{{"canvas_revision", 3}, {"object_id", "run:discussion"}}));
  // Two document cards are listed and the plain shape is not. The new card's id is the run's id
  // followed by ":discussion".
  EXPECT_EQ(json::to_json_text(member(canvas, "objects")),
            R"([{"document_id":")" + doc_ + R"(","height":100.0,"id":"card-a","width":100.0,"x":0.0,"y":0.0},)"
            R"({"document_id":")" + discussion_ + R"(","height":40.0,"id":"run:discussion","width":30.0,"x":10.0,"y":20.0}])");
  EXPECT_EQ(body_of(call("GET", "/canvases/" + canvas_)), canvas);
  // The column keeps object_id first, while the reply sorts its keys, so the stored text is
  // compared separately.
  EXPECT_EQ(rows("SELECT status, placement FROM runs WHERE id='run'"),
            std::vector<std::string>{R"(succeeded|{"object_id":"run:discussion","canvas_revision":3})"});

  // The card and its connectors, as the Yjs peer reads the stored state.
  const json::Value& state = member(canvas, "editor_state");
  // The peer is an outside Yjs reader, so it checks that the stored update can be decoded by
  // something other than this program. It needs node and its modules, and without them this part
  // is skipped, not failed.
  if (yjs::testing::peer_dir()) {
    nlohmann::json input;
    input["roots"] = {"blocks"};
    input["updates"] = {at(state, "update").as_string()};
    nlohmann::json seen = yjs::testing::run_peer("check.mjs", input);
    // The default is true so that a missing field fails the check instead of passing unnoticed.
    EXPECT_FALSE(seen.value("pending_structs", true));
    nlohmann::json blocks = nlohmann::json::parse(seen.value("json", "{}")).value("blocks", nlohmann::json::object());
    EXPECT_EQ(blocks["run:discussion"]["sys:flavour"], "affine:embed-synced-doc");
    EXPECT_EQ(blocks["run:discussion"]["prop:pageId"], discussion_);
    const nlohmann::json& elements = blocks["surface"]["prop:elements"]["value"];
    // A connector's id is the card's id, ":source:" and the source's id, and it runs from the
    // source to the card. The unknown source "missing" gets none.
    EXPECT_EQ(elements["run:discussion:source:card-a"]["source"]["id"], "card-a");
    EXPECT_EQ(elements["run:discussion:source:card-a"]["target"]["id"], "run:discussion");
    EXPECT_EQ(elements["run:discussion:source:shape"]["source"]["id"], "shape");
    EXPECT_FALSE(elements.contains("run:discussion:source:missing"));
  } else {
    GTEST_LOG_(INFO) << "node or tests/peers/yjs/node_modules missing: the peer check is skipped";
  }

  // Placed once: the stored pair again, without any check of the body.
  const std::string after = database_dump();
  // This body has an old revision and no bounds, and would be refused for a run not yet placed.
  // The stored placement is answered instead, byte for byte, so a repeated request adds no second
  // card.
  auto again = place("run", R"({"expected_canvas_revision":1})");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, placed.body);
  EXPECT_EQ(database_dump(), after);
}

TEST_F(PlacementRoutes, RefusalsInOrder) {
  // Has failed as well as lacking an origin, so its answer shows that the origin is checked before
  // the status. The run with the unknown canvas has also failed, which puts the canvas lookup
  // ahead of the status too.
  records::Run no_origin = run_of("no-origin", ws_, "ctx", records::RunStatus::failed);
  store_run(no_origin);
  records::Run gone_canvas = run_on_canvas("gone-canvas", records::RunStatus::failed);
  gone_canvas.origin->canvas_id = "nope";
  store_run(gone_canvas);
  store_run(run_on_canvas("failed", records::RunStatus::failed));
  store_run(run_on_canvas("running", records::RunStatus::running));
  records::Run through_proposal = run_on_canvas("through-proposal");
  // This run succeeded and so gets past the status check; what stops it is having a canvas
  // proposal in place of a document.
  through_proposal.document_id.reset();
  through_proposal.canvas_proposal_id = "cp";
  store_run(through_proposal);
  struct Case {
    std::string id;
    std::string want;
  };
  // Every body is stale and has no bounds: each check comes before the revision and the region.
  const Case cases[] = {
      {"nope", error_body("not_found", "未找到记录")},
      {"no-origin", error_body("invalid_input", kNoOrigin)},
      {"gone-canvas", error_body("not_found", "未找到记录")},
      {"failed", error_body("invalid_input", kNotSucceeded)},
      {"running", error_body("invalid_input", kNotSucceeded)},
      {"through-proposal", error_body("invalid_input", kThroughProposal)},
  };
  const std::string before = database_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(place(c.id, R"({"expected_canvas_revision":7})").body, c.want);
  }
  EXPECT_EQ(database_dump(), before);
}

TEST_F(PlacementRoutes, TheWriteRegionWins) {
  records::Run run = run_on_canvas("run");
  run.origin->write_region = records::Bounds{100, 110, 50, 60};
  store_run(run);
  // The width of -1 is refused when the bounds are used, so the 200 shows that a run with a write
  // region ignores the bounds in the body without checking them. The card lands at 100, 110 with
  // size 50 by 60.
  auto placed = place("run", R"({"expected_canvas_revision":2,"bounds":[0,0,-1,1]})");
  ASSERT_EQ(placed.status, 200) << placed.body;
  json::Value answer = body_of(placed);
  const json::Array& objects = member(member(answer, "canvas"), "objects").as_array();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(json::to_json_text(objects[1]),
            R"({"document_id":")" + discussion_ + R"(","height":60.0,"id":"run:discussion","width":50.0,"x":100.0,"y":110.0})");
}

// A failure of the last write (the run's placement) leaves the canvas as it was.
TEST_F(PlacementRoutes, AFailedPlacementChangesNothing) {
  store_run(run_on_canvas("run"));
  // The trigger aborts updates of runs, so the request gets through its checks and the canvas
  // write before it fails. The equal dumps then prove that the canvas write was rolled back with
  // it.
  run_sql("CREATE TRIGGER fail BEFORE UPDATE ON runs BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  const std::string before = database_dump();
  auto failed = place("run", R"({"expected_canvas_revision":2,"bounds":[0,0,1,1]})");
  EXPECT_EQ(failed.status, 500);
  // The client gets a general message; the database's own text, "injected", must not appear in the
  // reply.
  EXPECT_EQ(failed.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  EXPECT_EQ(database_dump(), before);
}

}  // namespace
}  // namespace qw::api::test
