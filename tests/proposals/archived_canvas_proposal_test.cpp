/*
 * Checks which archived canvas proposals are accepted and which message a refused one gives. Each
 * row takes a consistent applied proposal, makes one edit to it and runs the check against a fixed
 * context and a set of archived document ids. The rows cover the actions, the allocated ids, the
 * agreement of status and application, the ownership of canvases, documents and relations, and the
 * presence of documents. Some rows break two rules at once to pin the order of the checks.
 */
#include "proposals/archived_canvas_proposal.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/convert.h"

namespace qw::proposals {
namespace {

using namespace records;

constexpr std::string_view kDoc = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view kCard = "22222222-2222-4222-8222-222222222222";

// The scene allows creation, so the create action of applied() passes action validation and the
// archive checks are reached.
Context context_with_scene() {
  Context c;
  c.id = "ctx";
  SceneSnapshot s;
  s.canvas_id = "canvas";
  s.write_scope.allow_create = true;
  c.scenes = {s};
  return c;
}

// The defaults match the proposal's own workspace and canvas; a row overrides one of them to break
// ownership.
Canvas canvas(std::string workspace = "w", std::string id = "canvas") {
  Canvas c;
  c.id = std::move(id);
  c.workspace_id = std::move(workspace);
  return c;
}

Document document(std::string id, std::string workspace = "w") {
  Document d;
  d.id = std::move(id);
  d.workspace_id = std::move(workspace);
  return d;
}

// An applied proposal that created document "k" with its card, and the application it left.
CanvasProposal applied() {
  CanvasProposal p;
  p.workspace_id = "w";
  p.canvas_id = "canvas";
  p.status = ProposalStatus::applied;
  p.actions = {CreateDocumentAction{"k", "t", "x", DocumentKind::note, Bounds{0, 0, 1, 1}, {}, {}}};
  // One create action needs two entries: its key for the document, and the key with ":object" for
  // the card.
  p.id_map = {{"k", std::string(kDoc)}, {"k:object", std::string(kCard)}};
  Application a;
  a.before_canvas = canvas();
  a.canvas = canvas();
  a.documents = {document(std::string(kDoc))};
  // An id listed here needs a record in documents: one row adds "gone", which has none, and is
  // refused.
  a.created_document_ids = {std::string(kDoc)};
  p.application = a;
  return p;
}

struct Case {
  std::string name;
  // Edits the good proposal in place, so want names the rule that the edit breaks first.
  std::function<void(CanvasProposal&)> change;
  std::string want;  // "OK" or the message
};

TEST(CheckArchivedCanvasProposal, OneRowPerRule) {
  // The row without actions is also pending beside an application, and the message about actions
  // wins. UUIDs are compared regardless of case: the two ids that differ only in a final "A" and
  // "a" count as duplicates.
  const Case cases[] = {
      {"an applied proposal as it was left", [](CanvasProposal&) {}, "OK"},
      {"actions validated first", [](CanvasProposal& p) { p.actions.clear(); p.status = ProposalStatus::pending; },
       "画布提案没有操作"},
      {"card entry missing", [](CanvasProposal& p) { p.id_map.erase("k:object"); }, "归档提案缺少分配的对象标识"},
      {"names checked in order: a bad entry before a later missing one", [](CanvasProposal& p) { p.id_map = {{"k", "nope"}}; }, "归档提案的对象标识无效或重复"},
      {"entry not a UUID", [](CanvasProposal& p) { p.id_map["k:object"] = "card"; }, "归档提案的对象标识无效或重复"},
      {"the same UUID twice, in another case",
       [](CanvasProposal& p) { p.id_map["k:object"] = "11111111-1111-4111-8111-11111111111A"; p.id_map["k"] = "11111111-1111-4111-8111-11111111111a"; },
       "归档提案的对象标识无效或重复"},
      {"an entry no action needs is ignored", [](CanvasProposal& p) { p.id_map["x"] = "x"; }, "OK"},
      {"pending with an application", [](CanvasProposal& p) { p.status = ProposalStatus::pending; },
       "归档提案状态与事务记录不一致"},
      {"reverted without one", [](CanvasProposal& p) { p.status = ProposalStatus::reverted; p.application.reset(); },
       "归档提案状态与事务记录不一致"},
      {"rejected without one", [](CanvasProposal& p) { p.status = ProposalStatus::rejected; p.application.reset(); }, "OK"},
      {"another canvas before", [](CanvasProposal& p) { p.application->before_canvas = canvas("w", "other"); },
       "归档事务的画布归属无效"},
      {"a reverted canvas of another workspace", [](CanvasProposal& p) { p.application->reverted_canvas = canvas("v"); },
       "归档事务的画布归属无效"},
      {"canvas before documents", [](CanvasProposal& p) {
         // The canvas and a document both belong to workspace "v"; the canvas message shows which
         // check comes first.
         p.application->canvas = canvas("v");
         p.application->before_documents = {document("d", "v")};
       }, "归档事务的画布归属无效"},
      {"a reverted document of another workspace",
       [](CanvasProposal& p) { p.application->reverted_documents = {document("d", "v")}; }, "归档事务的文稿归属无效"},
      {"a relation of another workspace", [](CanvasProposal& p) {
         Relation r;
         r.workspace_id = "v";
         p.application->relations = {r};
       }, "归档事务的研究关系归属无效"},
      {"a created document missing", [](CanvasProposal& p) { p.application->created_document_ids.push_back("gone"); },
       "归档事务缺少新建文稿记录"},
      {"an applied proposal's document missing from the archive",
       [](CanvasProposal& p) { p.application->documents.push_back(document("elsewhere")); }, "已应用的归档事务缺少当前文稿"},
      {"a reverted proposal's document may be missing", [](CanvasProposal& p) {
         // Under status applied the same extra document is refused, as the row before shows; after
         // a revert it need not be in the archive.
         p.status = ProposalStatus::reverted;
         p.application->documents.push_back(document("elsewhere"));
       }, "OK"},
  };
  // Holds the one document the proposal created, so "elsewhere" is absent from it.
  const std::set<std::string, std::less<>> archive{std::string(kDoc)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so no edit leaks into the next.
    CanvasProposal p = applied();
    c.change(p);
    auto result = check_archived_canvas_proposal(p, context_with_scene(), archive);
    EXPECT_EQ(result ? "OK" : result.error().message, c.want);
    if (!result) {
      EXPECT_EQ(result.error().status, 422);
    }
  }
}

}  // namespace
}  // namespace qw::proposals
