/*
 * Drives the canvas proposal routes (read, edit, apply, revert, reject) and checks the reply
 * bodies together with what the database holds afterwards. The fixture builds a workspace, a
 * document, a canvas and a context through routes and direct stores; each test then seeds
 * proposals straight into storage with ids it picks, so replies can be compared exactly. Apply
 * raises the revisions of the proposal and the canvas, and revert takes the raised ones, so later
 * calls in a test depend on the numbers left by earlier ones. Whole-database dumps taken before
 * and after a call show that refusals and repeated calls write nothing.
 */
#include "api/canvas_proposals.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>

#include "canvas_state/state_fixture.h"
#include "json/convert.h"
#include "proposal_store.h"

namespace qw::api::test {
namespace {

using canvas_state::test::DrawingBuilder;

// Sent for an apply on a rejected or reverted proposal. These texts are compared as part of the
// whole reply body, so a changed wording in the routes has to be changed here too.
constexpr std::string_view kCannotApply = "提案当前无法应用";
// Sent for a revert while the proposal is pending or rejected, once its revision has matched.
constexpr std::string_view kNotApplied = "提案当前未应用";
// Sent for an edit of a rejected or applied proposal, and for a reject of an applied one.
constexpr std::string_view kHandled = "提案已处理";
// Goes with the code dependent_changes and status 409, unlike the two status refusals above, which
// use invalid_input.
constexpr std::string_view kDependent = "候选文稿已有后续引用，请先处理引用后再撤销";

// A workspace with a document "Rewritten" at version 2 ("alpha beta gamma" in block b1) and an
// anchor on "beta"; a canvas at revision 2 whose editor state holds the document's card "card-rw"
// and a free shape "shape-1" that only the state knows; a canvas context over both whose sources
// are 1 (the anchor) and 2 (the document).
class CanvasProposalRoutes : public ProposalStore {
 protected:
  // The order matters: anchors need the document version they quote, the canvas save needs the
  // document for its card, and the context needs the ids of all of them.
  void SetUp() override {
    ProposalStore::SetUp();
    ws_ = new_workspace("a");
    doc_ = member(new_document(ws_, R"({"title":"Rewritten","content":{"blocks":[{"id":"b1","text":"alpha beta gamma"}]},)"
                                    R"("metadata":{"m":1}})"),
                  "id")
               .as_string();
    // Raises the document to version 2 with a new title and metadata. A revert must bring back
    // these values, so restoring version 1 by mistake would show up as "Rewritten" and m 1.
    auto edited = call("PATCH", "/documents/" + doc_, R"({"expected_version":1,"title":"Rewritten 2","metadata":{"m":2}})");
    ASSERT_EQ(edited.status, 200) << edited.body;
    anchor_ = anchor_of(ws_, doc_, 2, "b1", "beta");
    // A second workspace exists just to own an anchor that proposals in the first one must not
    // link to.
    std::string other_ws = new_workspace("b");
    std::string foreign = member(new_document(other_ws, R"({"title":"F","content":{"blocks":[{"id":"f1","text":"far"}]}})"),
                                 "id")
                              .as_string();
    foreign_anchor_ = anchor_of(other_ws, foreign, 1, "f1", "far");

    auto canvas = call("POST", "/workspaces/" + ws_ + "/canvases", R"({"name":"Board"})");
    ASSERT_EQ(canvas.status, 201) << canvas.body;
    canvas_ = member(body_of(canvas), "id").as_string();
    // A new canvas is at revision 1; this save installs the drawing and takes it to 2, the
    // revision that seeded proposals and the scene below refer to.
    save_canvas(1);

    records::Context context;
    context.id = "ctx";
    context.workspace_id = ws_;
    context.mode = records::ContextMode::canvas;
    context.question = "Why?";
    // Actions cite sources by these numbers. 1 and 2 are valid in source_numbers; 3 is used later
    // as one the context does not have.
    context.sources = {source(1, doc_, anchor_), source(2, doc_, std::nullopt)};
    records::SceneSnapshot scene;
    scene.canvas_id = canvas_;
    // Must equal the canvas revision after the save above.
    scene.revision = 2;
    records::SceneObject card;
    card.id = "card-rw";
    card.document_id = doc_;
    card.anchor_id = anchor_;
    // The shape has no document id, in contrast to the card, so moving it concerns the editor
    // state and no entry in the canvas's object list.
    records::SceneObject shape;
    shape.id = "shape-1";
    shape.kind = records::SceneObjectKind::idea;
    scene.objects = {card, shape};
    scene.write_scope.allow_create = true;
    // Edited actions are checked against this list: a move of an id outside it is refused when a
    // proposal is edited.
    scene.write_scope.object_ids = {"card-rw", "shape-1"};
    context.scenes = {scene};
    context.created_at = "2025-01-01T00:00:00.000Z";
    store_context(context);
  }

  // The version is fixed at 2, which is the current version of the fixture's document when the
  // context is stored.
  static records::ContextSource source(std::uint64_t number, const std::string& document,
                                       std::optional<std::string> anchor) {
    records::ContextSource s;
    s.number = number;
    s.document_id = document;
    s.version = 2;
    s.anchor_id = std::move(anchor);
    return s;
  }

  // Arguments are spliced into the JSON unescaped, so they must not hold quotes or backslashes.
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  std::string anchor_of(const std::string& ws, const std::string& document, int version, const std::string& block,
                        const std::string& quote) {
    auto reply = call("POST", "/workspaces/" + ws + "/anchors",
                      R"({"document_id":")" + document + R"(","version":)" + std::to_string(version) +
                          R"(,"block_id":")" + block + R"(","quote":")" + quote + R"("})");
    EXPECT_EQ(reply.status, 201) << reply.body;
    return member(body_of(reply), "id").as_string();
  }

  // Serves both as the state that is saved and as the expected state after a revert, so both sides
  // must be built from the same ids and bounds.
  json::Value drawing() const {
    return DrawingBuilder()
        .card("card-rw", doc_, "[0,0,100,100]")
        .element("shape-1", {{"type", "shape"}, {"xywh", "[1,1,1,1]"}, {"id", "shape-1"}})
        .state();
  }

  // Sends an empty object list on purpose: the card still appears among the canvas's objects
  // later, with the bounds 0,0,100,100 from the editor state. A successful save raises the
  // revision from expected to expected + 1.
  void save_canvas(std::int64_t expected) {
    auto saved = call("PUT", "/canvases/" + canvas_,
                      R"({"expected_revision":)" + std::to_string(expected) + R"(,"name":"Board","objects":[],)"
                      R"("editor_state":)" + json::to_json_text(drawing()) + "}");
    ASSERT_EQ(saved.status, 200) << saved.body;
  }

  // Reads the revision through the route, so tests compare against what a client would see.
  std::int64_t canvas_revision() {
    return static_cast<std::int64_t>(member(body_of(call("GET", "/canvases/" + canvas_)), "revision").as_unsigned());
  }

  // A pending proposal of its own run on the canvas at `canvas_revision`.
  void seed(const std::string& id, const std::string& actions, std::map<std::string, std::string> id_map,
            std::int64_t revision = 1, std::int64_t canvas_revision = 2,
            records::ProposalStatus status = records::ProposalStatus::pending) {
    // The run id comes from the proposal id, so ids must differ within one test.
    store_run(run_of("run-" + id, ws_, "ctx", records::RunStatus::succeeded));
    // Goes through the JSON reader for actions but not through the edit route's checks, which lets
    // tests store proposals that an edit would refuse, such as a move of an unknown object.
    auto parsed = json::from_json_text<std::vector<records::CanvasAction>>(actions);
    // A failed ASSERT leaves this helper only; the calling test carries on without the proposal.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    records::CanvasProposal proposal;
    proposal.id = id;
    proposal.workspace_id = ws_;
    proposal.run_id = "run-" + id;
    proposal.context_id = "ctx";
    proposal.canvas_id = canvas_;
    proposal.canvas_revision = canvas_revision;
    proposal.revision = revision;
    proposal.status = status;
    // The C++ literal puts two backslashes before "beta" in storage. The view is expected to show
    // one, while the stored record keeps both.
    proposal.answer = "Over $\\\\beta$.";
    proposal.raw_response = "raw";
    proposal.actions = std::move(*parsed);
    // Maps each action key to the id its result will get. A document key needs a second entry with
    // the suffix ":object" for its card.
    proposal.id_map = std::move(id_map);
    proposal.created_at = "2025-01-02T00:00:00.000Z";
    store_canvas_proposal(proposal);
  }

  // The five kinds of change: a created document with its card, a move of the free shape and of
  // the card, the rewrite of "beta", and a relation from the new document to the anchor.
  void seed_full(const std::string& id, std::int64_t revision = 2) {
    // Ids are built from the proposal id: for "p" the document becomes p-doc, its card p-obj and
    // the relation p-rel. Later assertions rely on this naming. The rewrite expects version 2, the
    // one the anchor was taken from.
    seed(id,
         R"([{"type":"create_document","key":"n1","title":"New","text":"hello","kind":"note","bounds":[10,20,30,40],)"
         R"("source_numbers":[1],"source_object_ids":["card-rw"]},)"
         R"({"type":"move_object","object_id":"shape-1","bounds":[5,6,7,8]},)"
         R"({"type":"move_object","object_id":"card-rw","bounds":[50,60,70,80]},)"
         R"({"type":"replace_excerpt","anchor_id":")" + anchor_ + R"(","expected_version":2,"replacement":"BETA"},)"
         R"({"type":"create_relation","key":"r1","source":{"type":"created","key":"n1"},)"
         R"("target":{"type":"anchor","id":")" + anchor_ + R"("},"label":"supports","conditions":"c",)"
         R"("source_numbers":[1,2],"preserved_operations":["p"]}])",
         {{"n1", id + "-doc"}, {"n1:object", id + "-obj"}, {"r1", id + "-rel"}}, revision);
  }

  // The text in extra is placed just before the closing brace, so it must start with a comma when
  // it is not empty.
  qw::test::Reply apply(const std::string& id, std::int64_t revision, std::int64_t canvas_revision,
                        const std::string& extra = "") {
    return call("POST", "/canvas-proposals/" + id + "/apply",
                R"({"expected_revision":)" + std::to_string(revision) + R"(,"expected_canvas_revision":)" +
                    std::to_string(canvas_revision) + extra + "}");
  }
  // The revisions to pass are the ones after the apply. A proposal seeded at 2 on canvas revision
  // 2 is reverted with 3 and 3.
  qw::test::Reply revert(const std::string& id, std::int64_t revision, std::int64_t canvas_revision) {
    return call("POST", "/canvas-proposals/" + id + "/revert",
                R"({"expected_revision":)" + std::to_string(revision) + R"(,"expected_canvas_revision":)" +
                    std::to_string(canvas_revision) + "}");
  }
  // Takes no canvas revision, since a rejection does not touch the canvas.
  qw::test::Reply reject(const std::string& id, std::int64_t revision) {
    return call("POST", "/canvas-proposals/" + id + "/reject", R"({"expected_revision":)" + std::to_string(revision) + "}");
  }
  qw::test::Reply edit(const std::string& id, const std::string& body) {
    return call("PATCH", "/canvas-proposals/" + id, body);
  }

  // Each row comes back with its columns joined by a bar, as in "2|edit". The explicit order keeps
  // the comparison stable.
  std::vector<std::string> versions_of(const std::string& document) {
    return rows("SELECT version,reason FROM document_versions WHERE document_id='" + document + "' ORDER BY version");
  }

  std::string ws_, doc_, anchor_, foreign_anchor_, canvas_;
};

// Keeps the order in which the object iterates, so comparing with a sorted list checks the names
// and their order at once.
std::vector<std::string> keys_of(const json::Value& value) {
  std::vector<std::string> keys;
  for (const auto& [key, member_value] : value.as_object()) keys.push_back(key);
  return keys;
}

// Before an apply, applied_revision and transaction_id are present as null rather than left out,
// which is why both appear in the key list.
TEST_F(CanvasProposalRoutes, TheViewAndItsRepairedAnswer) {
  seed_full("p");
  auto read = call("GET", "/canvas-proposals/p");
  ASSERT_EQ(read.status, 200) << read.body;
  json::Value view = body_of(read);
  EXPECT_EQ(keys_of(view), (std::vector<std::string>{"actions", "answer", "applied_revision", "canvas_id",
                                                     "canvas_revision", "context_id", "created_at", "id", "id_map",
                                                     "revision", "run_id", "status", "transaction_id",
                                                     "workspace_id"}));
  // Looks at the raw text because parsing could hide the order: "actions" must open the body and
  // "bounds" must come before "type" inside an action.
  EXPECT_EQ(read.body.find(R"({"actions":[{"bounds":)"), 0u) << read.body;  // nested keys sorted too
  EXPECT_EQ(member(view, "answer").as_string(), "Over $\\beta$.");
  EXPECT_TRUE(member(view, "applied_revision").is_null());
  EXPECT_TRUE(member(view, "transaction_id").is_null());
  EXPECT_EQ(member(view, "status").as_string(), "pending");
  // The repair belongs to the view; reading a proposal leaves the stored answer with its two
  // backslashes.
  EXPECT_EQ(stored_canvas_proposal("p").answer, "Over $\\\\beta$.");
  EXPECT_EQ(call("GET", "/canvas-proposals/nope").body, error_body("not_found", "未找到记录"));
}

// Walks one proposal through its whole life, with revisions going 2, 3, 4 for proposal and canvas
// alike and the rewritten document going from version 2 to 3 to 4.
TEST_F(CanvasProposalRoutes, ApplyThenRevert) {
  seed_full("p");
  const std::string before_apply = database_dump();
  // Refusals in order, each writing nothing: the proposal's revision, then the canvas's.
  EXPECT_EQ(apply("p", 1, 1).body, conflict_body(2));
  // The proposal revision is right here, so the refusal comes from the canvas: the client expects
  // 1 and it is at 2.
  EXPECT_EQ(apply("p", 2, 1).body, conflict_body(2));
  EXPECT_EQ(apply("nope", 2, 2).body, error_body("not_found", "未找到记录"));
  EXPECT_EQ(database_dump(), before_apply);

  // An editor_state in the request is accepted and has no effect; the canvas checked below is the
  // stored drawing with the actions worked in.
  auto applied = apply("p", 2, 2, R"(,"editor_state":{"update":"ignored"})");
  ASSERT_EQ(applied.status, 200) << applied.body;
  json::Value outcome = body_of(applied);
  EXPECT_EQ(keys_of(outcome), (std::vector<std::string>{"canvas", "documents", "proposal", "relations",
                                                        "removed_document_ids", "removed_relation_ids",
                                                        "transaction_id"}));
  const json::Value& view = member(outcome, "proposal");
  EXPECT_EQ(member(view, "status").as_string(), "applied");
  EXPECT_EQ(member(view, "revision"), json::Value(3));
  // Records the revision the apply produced, 2 + 1 = 3, and stays there when later steps raise the
  // proposal's own revision.
  EXPECT_EQ(member(view, "applied_revision"), json::Value(3));
  EXPECT_EQ(member(view, "transaction_id"), member(outcome, "transaction_id"));
  EXPECT_TRUE(member(outcome, "transaction_id").is_string());
  EXPECT_EQ(member(outcome, "removed_document_ids"), json::Value(json::Array{}));
  EXPECT_EQ(member(outcome, "removed_relation_ids"), json::Value(json::Array{}));

  // The canvas: the new card, the moved card, the free shape moved in the state only.
  const json::Value& canvas = member(outcome, "canvas");
  EXPECT_EQ(member(canvas, "revision"), json::Value(3));
  // Bounds are x, y, width, height, so [50,60,70,80] gives x 50, y 60, width 70 and height 80. The
  // free shape is absent, as it has no document behind it.
  EXPECT_EQ(json::to_json_text(member(canvas, "objects")),
            R"([{"document_id":")" + doc_ + R"(","height":80.0,"id":"card-rw","width":70.0,"x":50.0,"y":60.0},)"
            R"({"document_id":"p-doc","height":40.0,"id":"p-obj","width":30.0,"x":10.0,"y":20.0}])");
  // Opens the returned state to prove that the new card is there too and points at the created
  // document, not just in the object list.
  json::Value blocks = canvas_state::test::json_of(canvas_state::test::opened(member(canvas, "editor_state")).blocks());
  EXPECT_EQ(canvas_state::test::at(canvas_state::test::at(blocks, "p-obj"), "prop:pageId"), json::Value("p-doc"));
  const json::Value& elements = canvas_state::test::at(
      canvas_state::test::at(canvas_state::test::at(blocks, "surface"), "prop:elements"), "value");
  // In the state, bounds are a string of decimals, so the integers 5,6,7,8 of the move read back
  // as "[5.0,6.0,7.0,8.0]".
  EXPECT_EQ(canvas_state::test::at(canvas_state::test::at(elements, "shape-1"), "xywh"), json::Value("[5.0,6.0,7.0,8.0]"));
  // The canvas in the reply must be the stored one, not a value computed for the reply alone.
  EXPECT_EQ(body_of(call("GET", "/canvases/" + canvas_)), canvas);

  // The documents in action order: the created one, then the rewritten one.
  const json::Array& documents = member(outcome, "documents").as_array();
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(member(documents[0], "id").as_string(), "p-doc");
  EXPECT_EQ(member(documents[0], "current_version"), json::Value(1));
  EXPECT_EQ(member(documents[0], "kind").as_string(), "note");
  // Joins data from three places: ids from the proposal, the question from its context, and source
  // numbers and object ids from the action.
  EXPECT_EQ(json::to_json_text(member(documents[0], "metadata")),
            R"({"canvas_proposal_id":"p","context_id":"ctx","question":"Why?","run_id":"run-p","source_numbers":[1],)"
            R"("source_object_ids":["card-rw"]})");
  // A created document has the plain reason, whereas a rewritten one gets the proposal id after a
  // colon, as in "3|canvas-proposal:p" below.
  EXPECT_EQ(versions_of("p-doc"), std::vector<std::string>{"1|canvas-proposal"});
  EXPECT_EQ(member(documents[1], "id").as_string(), doc_);
  EXPECT_EQ(member(documents[1], "current_version"), json::Value(3));
  EXPECT_TRUE(member(member(documents[1], "content"), "markdown").is_null());
  // The replacement covers just the anchored quote; the words around it stay as they were.
  EXPECT_EQ(member(member(documents[1], "content"), "blocks").as_array()[0].find("text")->as_string(),
            "alpha BETA gamma");
  EXPECT_EQ(versions_of(doc_), (std::vector<std::string>{"1|create", "2|edit", "3|canvas-proposal:p"}));

  // The relation with its candidate claim.
  const json::Array& relations = member(outcome, "relations").as_array();
  ASSERT_EQ(relations.size(), 1u);
  const json::Value& relation = relations[0];
  EXPECT_EQ(member(relation, "id").as_string(), "p-rel");
  EXPECT_EQ(member(relation, "source_id").as_string(), "p-doc");
  EXPECT_EQ(member(relation, "target_id").as_string(), anchor_);
  EXPECT_EQ(member(relation, "kind").as_string(), "research");
  EXPECT_EQ(member(relation, "label").as_string(), "supports");
  // A relation made by a proposal starts outside the context, and its claim starts as a candidate.
  EXPECT_EQ(member(relation, "include_in_context"), json::Value(false));
  EXPECT_EQ(member(relation, "context_order"), json::Value(0));
  const json::Value& claim = member(relation, "claim");
  EXPECT_EQ(member(claim, "status").as_string(), "candidate");
  EXPECT_EQ(member(claim, "revision"), json::Value(1));
  EXPECT_EQ(member(claim, "review_required"), json::Value(false));
  EXPECT_EQ(member(claim, "conditions").as_string(), "c");
  // Source numbers 1 and 2 are written out with the context id, so the claim can still be traced
  // without the proposal at hand.
  EXPECT_EQ(member(claim, "sources"), json::Value(json::Array{"context:ctx#source:1", "context:ctx#source:2"}));
  EXPECT_EQ(body_of(call("GET", "/relations/p-rel")), relation);

  records::CanvasProposal stored = stored_canvas_proposal("p");
  ASSERT_TRUE(stored.application.has_value());
  // One entry, because a created document has no earlier state: the revert restores the documents
  // kept here and deletes those listed by id in created_document_ids.
  ASSERT_EQ(stored.application->before_documents.size(), 1u);
  EXPECT_EQ(stored.application->before_documents[0].current_version, 2);
  EXPECT_EQ(stored.application->before_canvas.revision, 2);
  EXPECT_EQ(stored.application->created_document_ids, std::vector<std::string>{"p-doc"});

  // Applying again answers the same outcome and writes nothing, whatever the revisions.
  const std::string after_apply = database_dump();
  // The status is looked at before the revisions, so 99 and 99 do not cause a conflict. A client
  // that lost the first reply can repeat the call and get the same body, including the transaction
  // id.
  auto again = apply("p", 99, 99);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, applied.body);
  EXPECT_EQ(database_dump(), after_apply);

  // Revert: the proposal's revision, the status, the canvas's revision, in this order.
  EXPECT_EQ(revert("p", 2, 1).body, conflict_body(3));
  // The proposal is at 3 as given, so this conflict is about the canvas, which the apply moved
  // from 2 to 3.
  EXPECT_EQ(revert("p", 3, 2).body, conflict_body(3));
  EXPECT_EQ(database_dump(), after_apply);

  // Takes the revisions left by the apply, 3 and 3.
  auto reverted = revert("p", 3, 3);
  ASSERT_EQ(reverted.status, 200) << reverted.body;
  json::Value undone = body_of(reverted);
  EXPECT_EQ(member(undone, "relations"), json::Value(json::Array{}));
  EXPECT_EQ(member(undone, "removed_document_ids"), json::Value(json::Array{"p-doc"}));
  EXPECT_EQ(member(undone, "removed_relation_ids"), json::Value(json::Array{"p-rel"}));
  // The revert answers with the apply's transaction id instead of a new one.
  EXPECT_EQ(member(undone, "transaction_id"), member(outcome, "transaction_id"));
  EXPECT_EQ(member(member(undone, "proposal"), "status").as_string(), "reverted");
  EXPECT_EQ(member(member(undone, "proposal"), "revision"), json::Value(4));
  EXPECT_EQ(member(member(undone, "proposal"), "applied_revision"), json::Value(3));
  const json::Value& restored_canvas = member(undone, "canvas");
  // Revisions do not go back: the old content returns under revision 4, so a client still holding
  // 3 is seen as stale.
  EXPECT_EQ(member(restored_canvas, "revision"), json::Value(4));
  // Compares the whole state, so the new card, the moved card and the moved shape must all be
  // undone.
  EXPECT_EQ(member(restored_canvas, "editor_state"), drawing());
  EXPECT_EQ(json::to_json_text(member(restored_canvas, "objects")),
            R"([{"document_id":")" + doc_ + R"(","height":100.0,"id":"card-rw","width":100.0,"x":0.0,"y":0.0}])");
  EXPECT_EQ(body_of(call("GET", "/canvases/" + canvas_)), restored_canvas);
  const json::Array& restored = member(undone, "documents").as_array();
  ASSERT_EQ(restored.size(), 1u);
  // Version 4 carries the title, metadata and text of version 2. The version of the rewrite stays
  // in the history instead of being removed.
  EXPECT_EQ(member(restored[0], "current_version"), json::Value(4));
  EXPECT_EQ(member(restored[0], "title").as_string(), "Rewritten 2");
  EXPECT_EQ(member(restored[0], "metadata"), json::Value(json::Object{{"m", 2}}));
  EXPECT_EQ(member(member(restored[0], "content"), "blocks").as_array()[0].find("text")->as_string(),
            "alpha beta gamma");
  EXPECT_EQ(versions_of(doc_),
            (std::vector<std::string>{"1|create", "2|edit", "3|canvas-proposal:p", "4|revert-canvas-proposal:p"}));
  // The created document goes away completely, its version rows included.
  EXPECT_TRUE(rows("SELECT id FROM documents WHERE id='p-doc'").empty());
  EXPECT_TRUE(versions_of("p-doc").empty());
  // The fixture makes no relations of its own, so an empty table means that the proposal's
  // relation is gone.
  EXPECT_TRUE(rows("SELECT id FROM relations").empty());

  // Reverting again answers the same outcome and writes nothing; reverted is final for apply.
  const std::string after_revert = database_dump();
  // As with a repeated apply, the stale revisions 1 and 1 do not matter once the status is
  // reverted.
  auto twice = revert("p", 1, 1);
  EXPECT_EQ(twice.status, 200);
  EXPECT_EQ(twice.body, reverted.body);
  // Both revisions are current, so the refusal can come from the status alone.
  EXPECT_EQ(apply("p", 4, 4).body, error_body("invalid_input", kCannotApply));
  EXPECT_EQ(database_dump(), after_revert);
  json::Value read = body_of(call("GET", "/canvas-proposals/p"));
  EXPECT_EQ(member(read, "applied_revision"), json::Value(3));
  EXPECT_EQ(member(read, "transaction_id"), member(outcome, "transaction_id"));
}

// Tells apart two canvas checks: what the client expects against the canvas, and the revision the
// proposal was made for against the canvas.
TEST_F(CanvasProposalRoutes, ApplyRefusals) {
  const std::string one_document =
      R"([{"type":"create_document","key":"n","title":"t","text":"x","kind":"note","bounds":[0,0,1,1]}])";
  seed("rejected", one_document, {{"n", "d1"}, {"n:object", "o1"}}, 5, 2, records::ProposalStatus::rejected);
  // Made for canvas revision 1 while the fixture's canvas is at 2.
  seed("old-canvas", one_document, {{"n", "d2"}, {"n:object", "o2"}}, 1, 1);
  // The client's expectation agrees with the proposal here, but not with the canvas, and the
  // conflict reports the canvas's 2.
  ASSERT_EQ(apply("old-canvas", 1, 1).body, conflict_body(2));
  struct Case {
    const char* name;
    std::string id;
    std::int64_t revision, canvas_revision;
    std::string want;
  };
  // The two rejected rows must answer alike: status outranks revisions, so stale numbers do not
  // turn the refusal into a conflict.
  const Case cases[] = {
      {"rejected, with stale revisions", "rejected", 1, 1, error_body("invalid_input", kCannotApply)},
      {"rejected, current", "rejected", 5, 2, error_body("invalid_input", kCannotApply)},
      // The canvas is at the expected revision but moved on since the proposal was generated.
      {"canvas saved after generation", "old-canvas", 1, 2, conflict_body(2)},
  };
  const std::string before = database_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply(c.id, c.revision, c.canvas_revision).body, c.want);
  }
  EXPECT_EQ(database_dump(), before);
}

// A failure at any step leaves every table as it was and the proposal pending.
TEST_F(CanvasProposalRoutes, AFailedApplyChangesNothing) {
  // Put first in each list of actions, so that a later failing step comes after work that has to
  // be undone.
  const std::string created =
      R"({"type":"create_document","key":"n","title":"t","text":"x","kind":"note","bounds":[0,0,1,1]})";
  struct Case {
    const char* name;
    std::string actions;
    std::string trigger;
    long status;
    std::string want;
  };
  // The failures come at ever later points: a version check, a relation end, a missing object,
  // then the writes of canvas and proposal. The last two use triggers to make SQLite abort the
  // update, since no request could cause that.
  const std::vector<Case> cases = {
      {"a stale rewrite after a created document",
       "[" + created + R"(,{"type":"replace_excerpt","anchor_id":")" + anchor_ +
           R"(","expected_version":1,"replacement":"x"}])",
       "", 409, conflict_body(2)},
      {"the last relation's end in another workspace",
       "[" + created + R"(,{"type":"create_relation","key":"r","source":{"type":"created","key":"n"},)"
                       R"("target":{"type":"document","id":")" + doc_ + R"("},"label":"l"},)"
                       R"({"type":"create_relation","key":"r2","source":{"type":"created","key":"n"},)"
                       R"("target":{"type":"anchor","id":")" + foreign_anchor_ + R"("},"label":"l"}])",
       "", 422, error_body("invalid_input", "关系端点的片段属于其他工作区")},
      {"a move of an id neither the objects nor the state hold",
       "[" + created + R"(,{"type":"move_object","object_id":"ghost","bounds":[0,0,1,1]}])", "", 422,
       error_body("invalid_input", "画布操作引用的内容缺失")},
      {"the canvas cannot be stored", "[" + created + "]",
       "CREATE TRIGGER fail BEFORE UPDATE ON canvases BEGIN SELECT RAISE(ABORT, 'injected'); END;", 500,
       error_body("internal_error", "服务内部操作失败，详情见服务日志")},
      {"the proposal cannot be stored", "[" + created + "]",
       "CREATE TRIGGER fail BEFORE UPDATE ON canvas_proposals BEGIN SELECT RAISE(ABORT, 'injected'); END;", 500,
       error_body("internal_error", "服务内部操作失败，详情见服务日志")},
  };
  // An empty table would let the loop pass without testing anything.
  ASSERT_FALSE(cases.empty());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = "f" + std::to_string(++n);
    // One id map serves all cases; entries for r and r2 are simply spare where the actions have no
    // relations.
    seed(id, c.actions, {{"n", id + "-doc"}, {"n:object", id + "-obj"}, {"r", id + "-r"}, {"r2", id + "-r2"}});
    // Installed after seeding, so that the injected failure concerns the apply alone.
    if (!c.trigger.empty()) run_sql(c.trigger);
    const std::string before = database_dump();
    auto reply = apply(id, 1, 2);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.want);
    // Dropped at the end of the case because the next trigger has the same name and must not meet
    // this one.
    if (!c.trigger.empty()) run_sql("DROP TRIGGER fail");
    EXPECT_EQ(database_dump(), before);
    EXPECT_EQ(stored_canvas_proposal(id).status, records::ProposalStatus::pending);
  }
  // Still 2 after five failed applies, which is also why each case above can pass the same canvas
  // revision.
  EXPECT_EQ(canvas_revision(), 2);
}

// Anything made after the apply that depends on it blocks the revert, which then writes nothing.
TEST_F(CanvasProposalRoutes, RevertRefusedByLaterChanges) {
  // A change gets the ids of the created document and relation, which differ per case. The
  // expected body is a function so that the shared lambda and the one-off ones fit the same field.
  struct Case {
    const char* name;
    std::function<void(const std::string& document, const std::string& relation)> change;
    long status;
    std::function<std::string()> want;
  };
  auto dependent = [] { return error_body("dependent_changes", kDependent); };
  const std::vector<Case> cases = {
      {"an anchor on the created document",
       [&](const std::string& d, const std::string&) {
         // The action gave no block id, so it is read back from the document before an anchor can
         // name it.
         std::string block = member(member(body_of(call("GET", "/documents/" + d)), "content"), "blocks")
                                 .as_array()[0].find("id")->as_string();
         anchor_of(ws_, d, 1, block, "x");
       },
       409, dependent},
      {"a card of it on another canvas",
       [&](const std::string& d, const std::string&) {
         // The new canvas starts at revision 1, the number the save expects. This canvas is a
         // different one, so the revision of the proposal's canvas is not involved.
         auto other = call("POST", "/workspaces/" + ws_ + "/canvases", R"({"name":"Other"})");
         std::string id = member(body_of(other), "id").as_string();
         auto saved = call("PUT", "/canvases/" + id,
                           R"({"expected_revision":1,"name":"Other","objects":[{"id":"c","document_id":")" + d +
                               R"(","x":0,"y":0,"width":1,"height":1}]})");
         ASSERT_EQ(saved.status, 200) << saved.body;
       },
       409, dependent},
      {"a relation from it made by the user",
       [&](const std::string& d, const std::string&) {
         auto made = call("POST", "/workspaces/" + ws_ + "/relations",
                          R"({"source_id":")" + d + R"(","target_id":")" + doc_ + R"("})");
         ASSERT_EQ(made.status, 201) << made.body;
       },
       409, dependent},
      {"a later context with it as a source",
       [&](const std::string& d, const std::string&) {
         // Stored directly, as the context needs just enough to name the document as a source.
         records::Context later;
         later.id = "later-" + d;
         later.workspace_id = ws_;
         later.sources = {source(1, d, std::nullopt)};
         later.created_at = "2025-02-01T00:00:00.000Z";
         store_context(later);
       },
       409, dependent},
      {"an edit of the created document",
       [&](const std::string& d, const std::string&) {
         // The edit takes the created document from version 1 to 2, so the refusal is a version
         // conflict naming 2 rather than the dependent_changes error.
         ASSERT_EQ(call("PATCH", "/documents/" + d, R"({"expected_version":1,"title":"edited"})").status, 200);
       },
       409, [] { return conflict_body(2); }},
      {"a changed label of the created relation",
       [&](const std::string&, const std::string& r) { run_sql("UPDATE relations SET label='changed' WHERE id='" + r + "'"); },
       422, [] { return error_body("invalid_input", "提案创建的研究关系已有后续修改"); }},
      {"the created relation deleted",
       [&](const std::string&, const std::string& r) { ASSERT_EQ(call("DELETE", "/relations/" + r).status, 204); },
       404, [] { return error_body("not_found", "未找到记录"); }},
  };
  ASSERT_FALSE(cases.empty());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = "d" + std::to_string(++n);
    // Read again for each case, because a refused revert leaves the applied changes in place. The
    // first case starts at 2 and its apply moves the canvas to 3, where the next one begins.
    std::int64_t revision = canvas_revision();
    seed(id,
         R"([{"type":"create_document","key":"n","title":"t","text":"x","kind":"note","bounds":[0,0,1,1]},)"
         R"({"type":"create_relation","key":"r","source":{"type":"created","key":"n"},)"
         R"("target":{"type":"document","id":")" + doc_ + R"("},"label":"l"}])",
         {{"n", id + "-doc"}, {"n:object", id + "-obj"}, {"r", id + "-rel"}}, 1, revision);
    // Must succeed first, since otherwise the revert would be refused for the status and the
    // change under test would not matter.
    ASSERT_EQ(apply(id, 1, revision).status, 200);
    c.change(id + "-doc", id + "-rel");
    const std::string before = database_dump();
    // The numbers are those after the apply: proposal 1 + 1 = 2 and canvas revision + 1. With both
    // current, the refusal must come from the change.
    auto reply = revert(id, 2, revision + 1);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.want());
    EXPECT_EQ(database_dump(), before);
  }

  // A save of the canvas after the apply blocks the revert too, whatever the client expects.
  std::int64_t revision = canvas_revision();
  seed("saved", R"([{"type":"move_object","object_id":"card-rw","bounds":[1,2,3,4]}])", {}, 1, revision);
  ASSERT_EQ(apply("saved", 1, revision).status, 200);
  // Expects the revision left by the apply and produces revision + 2.
  save_canvas(revision + 1);
  // The first value is stale for the canvas. The second is current, yet the canvas is no longer
  // the one the apply produced, so both answer with revision + 2.
  for (std::int64_t expected : {revision + 1, revision + 2}) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(revert("saved", 2, expected).body, conflict_body(revision + 2));
  }
}

// Here the order differs from a repeated call: for a proposal that is neither applied nor
// reverted, the revision is compared before the status is judged.
TEST_F(CanvasProposalRoutes, RevertRefusalsInOrder) {
  seed_full("pending", 2);
  seed("rejected", R"([{"type":"move_object","object_id":"card-rw","bounds":[1,2,3,4]}])", {}, 3, 2,
       records::ProposalStatus::rejected);
  const std::string before = database_dump();
  EXPECT_EQ(revert("pending", 2, 2).body, error_body("invalid_input", kNotApplied));
  EXPECT_EQ(revert("pending", 1, 2).body, conflict_body(2));  // the revision comes first
  EXPECT_EQ(revert("rejected", 3, 2).body, error_body("invalid_input", kNotApplied));
  // The proposal is rejected and the revision is stale as well; the conflict naming 3 wins.
  EXPECT_EQ(revert("rejected", 2, 2).body, conflict_body(3));
  EXPECT_EQ(revert("nope", 1, 2).body, error_body("not_found", "未找到记录"));
  EXPECT_EQ(database_dump(), before);
}

// An edit replaces all actions, and ids already promised to a key survive as long as the key does.
TEST_F(CanvasProposalRoutes, EditKeepsTheIdsOfRemainingKeys) {
  const std::string kept =
      R"({"type":"create_document","key":"k1","title":"t","text":"x","kind":"note","bounds":[0,0,1,1]})";
  seed("p",
       "[" + kept + R"(,{"type":"create_relation","key":"r1","source":{"type":"created","key":"k1"},)"
                    R"("target":{"type":"document","id":")" + doc_ + R"("},"label":"l"}])",
       {{"k1", "doc-k1"}, {"k1:object", "obj-k1"}, {"r1", "rel-r1"}});
  const std::string before = database_dump();
  // Keeps k1, drops r1 and adds k2, which covers the three things that can happen to a key.
  const std::string new_actions =
      "[" + kept + R"(,{"type":"create_document","key":"k2","title":"u","text":"y","kind":"discussion","bounds":[2,2,1,1]}])";
  // The revision first, then the status, the actions and the canvas.
  EXPECT_EQ(edit("p", R"({"expected_revision":0,"actions":[]})").body, conflict_body(1));
  EXPECT_EQ(edit("p", R"({"expected_revision":1,"actions":[]})").body, error_body("invalid_input", "画布提案没有操作"));
  // The actions are valid, so this reaches the canvas check: 1 is expected and the canvas is at 2.
  EXPECT_EQ(edit("p", R"({"expected_revision":1,"actions":)" + new_actions + R"(,"expected_canvas_revision":1})").body,
            conflict_body(2));
  EXPECT_EQ(edit("nope", R"({"expected_revision":1,"actions":[]})").body, error_body("not_found", "未找到记录"));
  EXPECT_EQ(database_dump(), before);

  // The canvas revision is optional in an edit and is left out here.
  auto edited = edit("p", R"({"expected_revision":1,"actions":)" + new_actions + "}");
  ASSERT_EQ(edited.status, 200) << edited.body;
  json::Value view = body_of(edited);
  EXPECT_EQ(member(view, "revision"), json::Value(2));
  EXPECT_EQ(member(view, "canvas_revision"), json::Value(2));
  const json::Value& id_map = member(view, "id_map");
  // r1 has gone with its action, and k2 has received both a document and a card entry.
  EXPECT_EQ(keys_of(id_map), (std::vector<std::string>{"k1", "k1:object", "k2", "k2:object"}));
  EXPECT_EQ(member(id_map, "k1").as_string(), "doc-k1");
  EXPECT_EQ(member(id_map, "k1:object").as_string(), "obj-k1");
  // New ids are made by the server, so the test can just require that document and card do not
  // share one.
  EXPECT_NE(member(id_map, "k2").as_string(), member(id_map, "k2:object").as_string());
  EXPECT_EQ(member(view, "actions").as_array().size(), 2u);
  EXPECT_EQ(body_of(call("GET", "/canvas-proposals/p")), view);

  // With a current canvas revision the edit passes too; the old revision no longer applies.
  auto again = edit("p", R"({"expected_revision":2,"actions":)" + new_actions + R"(,"expected_canvas_revision":2})");
  ASSERT_EQ(again.status, 200) << again.body;
  // Repeating the same actions gives the same map: by now k2 is a known key too and keeps the ids
  // of the first edit.
  EXPECT_EQ(member(body_of(again), "id_map"), id_map);
  // The second edit took the proposal from 2 to 3, so an apply based on what was seen before it is
  // refused.
  EXPECT_EQ(apply("p", 2, 2).body, conflict_body(3));
  EXPECT_EQ(canvas_revision(), 2);
}

// Seeding skips these checks, so the bad actions have to be sent through the edit route to meet
// them.
TEST_F(CanvasProposalRoutes, EditedActionsAreValidatedAgain) {
  seed("p", R"([{"type":"move_object","object_id":"card-rw","bounds":[1,2,3,4]}])", {});
  struct Case {
    const char* name;
    std::string actions;
    std::string want;
  };
  // The first row names an id missing from the scene's write scope; the second cites source 3,
  // where the context has 1 and 2.
  const Case cases[] = {
      {"a move outside the write scope", R"([{"type":"move_object","object_id":"elsewhere","bounds":[1,2,3,4]}])",
       error_body("invalid_input", "移动对象超出写入范围或包含重复操作")},
      {"an unknown source number",
       R"([{"type":"create_document","key":"k","title":"t","text":"x","kind":"note","bounds":[0,0,1,1],"source_numbers":[3]}])",
       error_body("invalid_input", "操作引用了上下文中不存在的来源编号")},
  };
  const std::string before = database_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edit("p", R"({"expected_revision":1,"actions":)" + c.actions + "}").body, c.want);
  }
  // An action the reader refuses never reaches the proposal.
  auto unreadable = edit("p", R"({"expected_revision":1,"actions":[{"type":"move_object","object_id":"x","bounds":[0,0,1,1],"z":1}]})");
  EXPECT_EQ(unreadable.status, 422);
  // Only part of the body is matched, because the rest of the reader's message is not fixed by
  // this test.
  EXPECT_NE(unreadable.body.find("unknown field `z`"), std::string::npos) << unreadable.body;
  EXPECT_EQ(database_dump(), before);
}

// Covers both final states: a proposal that was rejected and one that was applied.
TEST_F(CanvasProposalRoutes, Reject) {
  seed("p", R"([{"type":"move_object","object_id":"card-rw","bounds":[1,2,3,4]}])", {}, 2);
  // A key the record does not know is gone after the next save.
  run_sql("UPDATE canvas_proposals SET payload=json_set(payload,'$.extra',1) WHERE id='p'");
  EXPECT_EQ(reject("p", 1).body, conflict_body(2));
  // Rejecting is a write like the others and raises the revision, from 2 to 3.
  auto rejected = reject("p", 2);
  ASSERT_EQ(rejected.status, 200) << rejected.body;
  EXPECT_EQ(member(body_of(rejected), "status").as_string(), "rejected");
  EXPECT_EQ(member(body_of(rejected), "revision"), json::Value(3));
  // SQLite's json_type gives SQL NULL when the path is absent, while a stored JSON null would give
  // the text 'null'. The result therefore means the key itself is gone.
  EXPECT_EQ(rows("SELECT json_type(payload,'$.extra') FROM canvas_proposals WHERE id='p'"),
            std::vector<std::string>{"NULL"});
  const std::string after = database_dump();
  // Repeating a reject ignores the stale revision and returns the first answer.
  auto again = reject("p", 1);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, rejected.body);
  // The revision is current and the empty list would be refused as well, so this message shows
  // that the status is judged before the actions.
  EXPECT_EQ(edit("p", R"({"expected_revision":3,"actions":[]})").body, error_body("invalid_input", kHandled));
  EXPECT_EQ(database_dump(), after);

  // The canvas is still at revision 2 because the rejection above left it alone.
  seed_full("applied", 1);
  ASSERT_EQ(apply("applied", 1, 2).status, 200);
  const std::string applied = database_dump();
  EXPECT_EQ(reject("applied", 2).body, error_body("invalid_input", kHandled));
  // For an applied proposal the revision is compared first: 1 is stale and gives a conflict, while
  // the current 2 above gets the status refusal.
  EXPECT_EQ(reject("applied", 1).body, conflict_body(2));
  EXPECT_EQ(edit("applied", R"({"expected_revision":2,"actions":[]})").body, error_body("invalid_input", kHandled));
  EXPECT_EQ(edit("applied", R"({"expected_revision":1,"actions":[]})").body, conflict_body(2));
  EXPECT_EQ(database_dump(), applied);
}

// Payloads only an archive or an older build could leave: the outcome follows the status, and a
// status without its application is an internal failure.
TEST_F(CanvasProposalRoutes, OutcomesOfUnusualPayloads) {
  // A real apply comes first, so the payload holds an application record when its status is
  // changed by hand.
  seed_full("p");
  ASSERT_EQ(apply("p", 2, 2).status, 200);
  run_sql("UPDATE canvas_proposals SET payload=json_set(payload,'$.status','reverted') WHERE id='p'");
  // The changed status makes this a repeated revert, so revisions 0 and 0 are not compared.
  auto reverted = revert("p", 0, 0);
  ASSERT_EQ(reverted.status, 200) << reverted.body;
  json::Value outcome = body_of(reverted);
  // No revert ever ran, so there is no restored canvas or document to return, yet the ids of what
  // the apply created are still listed as removed.
  EXPECT_TRUE(member(outcome, "canvas").is_null());
  EXPECT_EQ(member(outcome, "documents"), json::Value(json::Array{}));
  EXPECT_EQ(member(outcome, "relations"), json::Value(json::Array{}));
  EXPECT_EQ(member(outcome, "removed_document_ids"), json::Value(json::Array{"p-doc"}));
  EXPECT_EQ(member(outcome, "removed_relation_ids"), json::Value(json::Array{"p-rel"}));

  seed_full("q");
  // Here the status says applied although no apply ran, so the outcome that a repeated apply would
  // return does not exist.
  run_sql("UPDATE canvas_proposals SET payload=json_set(payload,'$.status','applied') WHERE id='q'");
  const std::string internal = error_body("internal_error", "服务内部操作失败，详情见服务日志");
  const std::string before = database_dump();
  // 3 is the canvas's current revision, since the apply of "p" moved it on from 2.
  EXPECT_EQ(apply("q", 2, 3).body, internal);
  EXPECT_EQ(revert("q", 2, 3).body, internal);
  EXPECT_EQ(database_dump(), before);
}

// A restored archive may carry any revision; one at the top of the range cannot be raised, so
// every write fails as an internal error and leaves everything as it was.
TEST_F(CanvasProposalRoutes, ARevisionThatCannotGrow) {
  // One more than this does not fit a signed 64-bit integer, and overflow there is undefined in
  // C++, so the raise has to be refused rather than computed.
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  seed_full("p", kTop);
  const std::string internal = error_body("internal_error", "服务内部操作失败，详情见服务日志");
  const std::string before = database_dump();
  // The revisions match, so the call gets past the conflict checks and fails where the proposal's
  // revision would grow.
  EXPECT_EQ(apply("p", kTop, 2).body, internal);
  EXPECT_EQ(reject("p", kTop).body, internal);
  // The move is inside the write scope, so the actions pass and the revision is the one reason
  // left to fail.
  EXPECT_EQ(edit("p", R"({"expected_revision":)" + std::to_string(kTop) +
                          R"(,"actions":[{"type":"move_object","object_id":"card-rw","bounds":[1,2,3,4]}]})")
                .body,
            internal);
  EXPECT_EQ(database_dump(), before);
}

}  // namespace
}  // namespace qw::api::test
