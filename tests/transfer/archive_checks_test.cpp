/*
 * Checks that check_workspace_archive accepts a valid archive and refuses damaged ones with the
 * right message. Each table row damages a fresh copy of the fixture, and expect_outcome compares
 * the result with the row's message, which shows which rule refused the archive. One table covers
 * the rules one by one, the other breaks two rules at once to pin down their order. The rows reach
 * into the fixture by position, such as relations[0] for the context link and relations[1] for the
 * reference, so they depend on the order in which valid_archive fills its lists.
 */
#include "transfer/archive_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "transfer/archive_fixture.h"

namespace qw::transfer {
namespace {

using records::WorkspaceArchive;
using testing::uuid;
namespace ids = testing::ids;

// One table row: a change to a valid archive and the outcome it must have. The message is compared
// as a whole, so a row also fails when the archive is refused by a rule with another message.
struct Tampering {
  const char* name;
  // Edits the archive in place. std::function accepts the rows' generic lambdas, including those
  // that capture a constant with [=], which a plain function pointer could not hold.
  std::function<void(WorkspaceArchive&)> change;
  std::string_view message;  // empty: the archive still passes
};

// Runs one row. A failed ASSERT in here returns from this function and not from the test, so the
// remaining rows still run.
void expect_outcome(const Tampering& row) {
  // Adds the row's name to failure messages; the rows share these expectations, so their position
  // in the source would not tell which row failed.
  SCOPED_TRACE(row.name);
  // Built anew for each row, so that no change carries over into the next one.
  WorkspaceArchive archive = testing::valid_archive();
  row.change(archive);
  auto checked = check_workspace_archive(archive);
  if (row.message.empty()) {
    // gtest evaluates the streamed part when the expectation fails, so error() is not read on a
    // result that holds a value.
    EXPECT_TRUE(checked.has_value()) << checked.error().message;
    return;
  }
  // Must stop here if the archive passed, because the lines below read error(), which exists just
  // on a refusal.
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().status, 422);
  EXPECT_EQ(checked.error().code, "invalid_input");
  EXPECT_EQ(checked.error().message, row.message);
}

// The parent context, which has the origin and the visual. The child at contexts[1] has both
// removed, so rows that change them must go through this one.
records::Context& context_of(WorkspaceArchive& a) { return a.contexts[0]; }
// The file src/a.txt, which follows its folder in the list. A row that erases the folder moves the
// file to index 0 and must not call this afterwards.
records::ProjectEntry& file_entry(WorkspaceArchive& a) { return a.project_entries[1]; }

// The baseline for the tables below: a refusal there proves something about the change just
// because the unchanged archive is accepted.
TEST(CheckWorkspaceArchive, TheFixturePasses) { EXPECT_TRUE(check_workspace_archive(testing::valid_archive())); }

// One change per rule, in the order the rules run.
TEST(CheckWorkspaceArchive, EachRuleRefusesItsTampering) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // 2^63, or 9223372036854775808, the smallest value that a signed 64-bit integer cannot hold. The
  // rows use it on both sides of the limit: a folder of 1 and a file of 2^63 - 1 bytes add up to
  // 2^63 and are refused, while 1 and 2^63 - 2 add up to 2^63 - 1 and pass.
  constexpr std::uint64_t kPastSigned = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1;
  // An empty message marks a row that must pass. Such rows sit next to refused ones to fix where a
  // limit lies: formats 0 and 5 are refused and 1 passes, a write region of width -1 is refused
  // and one of width 0 passes. A new row needs a change that leaves the earlier rules intact, or
  // their message appears instead of the expected one.
  const std::vector<Tampering> rows = {
      {"format 0", [](auto& a) { a.format_version = 0; }, "归档版本不受支持"},
      {"format 5", [](auto& a) { a.format_version = 5; }, "归档版本不受支持"},
      {"format 1 passes", [](auto& a) { a.format_version = 1; }, ""},
      {"workspace id", [](auto& a) { a.workspace.id = "workspace"; }, "工作区标识无效"},
      {"byte length past the signed 64-bit range", [](auto& a) { file_entry(a).byte_length = kPastSigned; },
       "归档中的整数超出可存储的范围：project_entries[1].byte_length"},
      {"byte length at the top of the signed 64-bit range passes",
       [](auto& a) { file_entry(a).byte_length = kPastSigned - 1; }, ""},
      {"a project's byte lengths adding up past the signed 64-bit range",
       [](auto& a) { a.project_entries[0].byte_length = 1; file_entry(a).byte_length = kPastSigned - 1; },
       "归档中的整数超出可存储的范围：project_entries[1].byte_length"},
      {"a project's byte lengths adding up to the top of the range pass",
       [](auto& a) { a.project_entries[0].byte_length = 1; file_entry(a).byte_length = kPastSigned - 2; }, ""},
      {"anchor offset past the signed 64-bit range", [](auto& a) { a.anchors[0].start_utf16 = kPastSigned; },
       "归档中的整数超出可存储的范围：anchors[0].start_utf16"},
      {"anchor offset at the top of the unsigned range",
       [](auto& a) { a.anchors[0].start_utf16 = std::numeric_limits<std::uint64_t>::max(); },
       "归档中的整数超出可存储的范围：anchors[0].start_utf16"},
      {"document and canvas share an id", [](auto& a) { a.canvases[0].id = ids::alpha; },
       "归档中的对象标识或工作区归属无效"},
      {"asset of another workspace", [](auto& a) { a.assets[0].workspace_id = uuid(99); },
       "归档中的对象标识或工作区归属无效"},
      {"run id no UUID", [](auto& a) { a.runs[0].id = "run-1"; }, "归档中的对象标识或工作区归属无效"},
      {"bare, braced and URN ids pass",
       [](auto& a) {
         // Puts the workspace id in braces and copies that text into the records that name the
         // workspace, so the row tests the spelling of the id and not a record that belongs to
         // another workspace.
         a.workspace.id = "{" + ids::workspace + "}";
         a.documents[0].workspace_id = a.documents[1].workspace_id = a.workspace.id;
         for (auto& x : a.canvases) x.workspace_id = a.workspace.id;
         for (auto& x : a.relations) x.workspace_id = a.workspace.id;
         for (auto& x : a.anchors) x.workspace_id = a.workspace.id;
         for (auto& x : a.contexts) x.workspace_id = a.workspace.id;
         for (auto& x : a.runs) x.workspace_id = a.workspace.id;
         for (auto& x : a.proposals) x.workspace_id = a.workspace.id;
         for (auto& x : a.canvas_proposals) x.workspace_id = a.workspace.id;
         for (auto& x : a.assets) x.workspace_id = a.workspace.id;
         for (auto& x : a.projects) x.workspace_id = a.workspace.id;
         // A second spelling, the URN form, on a record that another one refers to.
         a.proposals[0].id = "urn:uuid:" + ids::proposal;
         // The run names this proposal, so it takes over the new text; otherwise the row would
         // also depend on how two spellings of one id compare.
         a.runs[0].proposal_id = a.proposals[0].id;
       },
       ""},
      {"32 hex digits pass",
       [](auto& a) {
         // The digits of the asset's own id, uuid(11), without the hyphens.
         std::string bare = "00000000000040008000000000000011";
         a.assets[0].id = bare;
         // The first context's visual and the project file both name the asset, so they change
         // along with it and no reference is left on the hyphenated text.
         context_of(a).visuals[0].asset_id = bare;
         file_entry(a).asset_id = bare;
       },
       ""},
      {"project reuses a document id", [](auto& a) { a.projects[0].id = ids::alpha; }, "归档项目的标识或工作区归属无效"},
      {"project of another workspace", [](auto& a) { a.projects[0].workspace_id = uuid(99); },
       "归档项目的标识或工作区归属无效"},
      {"entry of an unknown project", [](auto& a) { file_entry(a).project_id = uuid(99); }, "归档项目路径无效"},
      {"two entries at one path", [](auto& a) { a.project_entries.push_back(a.project_entries[0]); }, "归档项目路径无效"},
      {"path with a dot part", [](auto& a) { file_entry(a).path = "src/./a.txt"; }, "归档项目路径无效"},
      {"path with a backslash", [](auto& a) { file_entry(a).path = "src\\a.txt"; }, "归档项目路径无效"},
      {"path leaving the project", [](auto& a) { file_entry(a).path = "../a.txt"; }, "请使用项目内相对路径"},
      {"parent path differs", [](auto& a) { file_entry(a).parent_path = ""; }, "归档项目目录层级无效"},
      {"name differs", [](auto& a) { file_entry(a).name = "b.txt"; }, "归档项目目录层级无效"},
      {"file imported at version 0", [](auto& a) { file_entry(a).imported_version = 0; },
       "归档项目文件的文稿或原始附件缺失"},
      {"file of an unknown asset", [](auto& a) { file_entry(a).asset_id = uuid(99); }, "归档项目文件的文稿或原始附件缺失"},
      {"folder with a document", [](auto& a) { a.project_entries[0].document_id = ids::beta; },
       "归档项目文件的文稿或原始附件缺失"},
      {"version of an unknown document", [](auto& a) { a.versions[1].document_id = uuid(99); }, "归档中的文稿版本无效"},
      {"version 0", [](auto& a) { a.versions.push_back(a.versions[0]); a.versions.back().version = 0; },
       "归档中的文稿版本无效"},
      {"version twice", [](auto& a) { a.versions.push_back(a.versions[0]); }, "归档中的文稿版本无效"},
      {"version block without id", [](auto& a) { a.versions[0].content.blocks[0].id = ""; }, "文本块需要互不重复的非空标识"},
      {"version block on page 0", [](auto& a) { a.versions[0].content.blocks[0].page = 0; }, "PDF 页码从 1 开始"},
      {"file without its parent folder", [](auto& a) { a.project_entries.erase(a.project_entries.begin()); },
       "归档项目缺少父目录"},
      {"parent that is a file",
       [](auto& a) {
         // Turns the folder "src" into a complete file with a known document, a known asset and an
         // imported version that exists. The rules for files then have nothing to refuse, and what
         // remains is that src/a.txt has a file as its parent.
         auto& folder = a.project_entries[0];
         folder.kind = records::EntryKind::file;
         folder.document_id = ids::alpha;
         folder.asset_id = ids::asset;
         folder.imported_version = 1;
       },
       "归档项目缺少父目录"},
      {"imported version missing", [](auto& a) { file_entry(a).imported_version = 2; }, "归档项目缺少导入版本"},
      {"current version missing", [](auto& a) { a.documents[0].current_version = 2; }, "归档缺少文稿当前版本"},
      {"title differs in case", [](auto& a) { a.documents[0].title = "alpha"; }, "文稿与当前版本内容不一致"},
      {"content differs", [](auto& a) { a.documents[1].content.markdown = ""; }, "文稿与当前版本内容不一致"},
      {"canvas shows an unknown document", [](auto& a) { a.canvases[0].objects[0].document_id = uuid(99); },
       "画布引用了归档之外的文稿"},
      {"side id is not the reference key", [](auto& a) { a.relations[1].source_id = ids::alpha; },
       "归档关系端点标识不一致"},
      {"side names an unknown document", [](auto& a) { a.relations[1].target_id = uuid(99); }, "归档关系引用了缺失的文稿"},
      {"context link to an anchor", [](auto& a) { a.relations[1].include_in_context = true; },
       "旧版上下文连线的端点需要是文稿"},
      {"context links in a cycle",
       [](auto& a) {
         // Copies the context link alpha -> beta, which keeps include_in_context set on the copy.
         a.relations.push_back(a.relations[0]);
         // An id that no fixture record uses, so the copy does not share one with the original.
         a.relations.back().id = uuid(50);
         // Drops the copied review and its evidence, leaving a plain link.
         a.relations.back().claim.reset();
         // The copy now runs beta -> alpha. Together with the original, alpha -> beta, it closes
         // the circle alpha -> beta -> alpha.
         std::swap(a.relations.back().source_id, a.relations.back().target_id);
       },
       "参与上下文的连线形成了循环"},
      {"anchor version missing", [](auto& a) { a.anchors[0].version = 2; }, "锚点来源版本缺失"},
      {"anchor block missing", [](auto& a) { a.anchors[0].block_id = "b9"; }, "锚点来源文本块缺失"},
      {"anchor quote empty", [](auto& a) { a.anchors[0].quote = ""; }, "锚点引用与来源原文不一致"},
      {"anchor quote elsewhere", [](auto& a) { a.anchors[0].start_utf16 = 5; }, "锚点引用与来源原文不一致"},
      {"context origin on an unknown canvas", [](auto& a) { context_of(a).origin->canvas_id = uuid(99); },
       "运行归位画布缺失"},
      {"write region of width 0 passes", [](auto& a) { context_of(a).origin->write_region->width = 0; }, ""},
      {"write region of width -1", [](auto& a) { context_of(a).origin->write_region->width = -1; },
       "画布位置需要有限数值，尺寸应为非负数"},
      {"write region at an infinite x", [=](auto& a) { context_of(a).origin->write_region->x = kInfinity; },
       "画布位置需要有限数值，尺寸应为非负数"},
      {"visual of an unknown asset", [](auto& a) { context_of(a).visuals[0].asset_id = uuid(99); },
       "归档视觉材料的资产或场景对象缺失"},
      {"visual without objects", [](auto& a) { context_of(a).visuals[0].object_ids.clear(); },
       "归档视觉材料的资产或场景对象缺失"},
      {"visual object outside the scenes", [](auto& a) { context_of(a).visuals[0].object_ids.push_back("o9"); },
       "归档视觉材料的资产或场景对象缺失"},
      {"unknown inherited context", [](auto& a) { a.contexts[1].inherited_context_ids = {uuid(99)}; },
       "归档上下文的继承来源缺失"},
      {"source version missing", [](auto& a) { context_of(a).sources[0].version = 2; },
       "归档上下文引用了缺失的文稿版本或片段"},
      {"source anchor missing", [](auto& a) { context_of(a).sources[0].anchor_id = uuid(99); },
       "归档上下文引用了缺失的文稿版本或片段"},
      {"scene of an unknown canvas", [](auto& a) { a.contexts[1].scenes[0].canvas_id = uuid(99); },
       "归档场景的画布或文稿引用缺失"},
      {"scene object of an unknown document",
       [](auto& a) { a.contexts[1].scenes[0].objects[0].document_id = uuid(99); }, "归档场景的画布或文稿引用缺失"},
      {"evidence version missing", [](auto& a) { a.relations[0].claim->reviews[0].evidence[0].version = 2; },
       "归档研究证据的版本缺失"},
      {"evidence anchor unknown", [](auto& a) { a.relations[0].claim->reviews[0].evidence[0].anchor_id = uuid(99); },
       "归档研究证据的锚点与版本不一致"},
      {"evidence anchor on another document",
       [](auto& a) {
         // Beta does have a version 1, so the rule for missing evidence versions is met. The
         // anchor lies in alpha, however, so document and anchor no longer agree.
         auto& evidence = a.relations[0].claim->reviews[0].evidence[0];
         evidence.document_id = ids::beta;
       },
       "归档研究证据的锚点与版本不一致"},
      {"run origin on an unknown canvas", [](auto& a) { a.runs[0].origin->canvas_id = uuid(99); }, "运行归位画布缺失"},
      {"run of an unknown canvas proposal", [](auto& a) { a.runs[0].canvas_proposal_id = uuid(99); },
       "画布提案运行记录引用不完整"},
      {"run of an unknown context", [](auto& a) { a.runs[0].context_id = uuid(99); }, "运行记录引用不完整"},
      {"run of an unknown document", [](auto& a) { a.runs[0].document_id = uuid(99); }, "运行记录引用不完整"},
      {"run of an unknown proposal", [](auto& a) { a.runs[0].proposal_id = uuid(99); }, "运行记录引用不完整"},
      {"proposal of an unknown run", [](auto& a) { a.proposals[0].run_id = uuid(99); }, "修改提案来源不完整"},
      {"proposal of an unknown anchor", [](auto& a) { a.proposals[0].anchor_id = uuid(99); }, "修改提案来源不完整"},
      {"canvas proposal of an unknown run", [](auto& a) { a.canvas_proposals[0].run_id = uuid(99); },
       "画布提案来源不完整"},
      {"canvas proposal of an unknown canvas", [](auto& a) { a.canvas_proposals[0].canvas_id = uuid(99); },
       "画布提案来源不完整"},
      {"canvas proposal of an unknown context", [](auto& a) { a.canvas_proposals[0].context_id = uuid(99); },
       "画布提案来源不完整"},
      {"canvas proposal applied without its application",
       [](auto& a) { a.canvas_proposals[0].status = records::ProposalStatus::applied; }, "归档提案状态与事务记录不一致"},
  };
  // Without rows the loop would check nothing and the test would still pass.
  ASSERT_FALSE(rows.empty());
  for (const Tampering& row : rows) expect_outcome(row);
}

// Two broken rules at once: the one that runs first decides.
TEST(CheckWorkspaceArchive, TheEarlierRuleWins) {
  // 2^63 again, one past the largest signed 64-bit value, used here as the integer fault that
  // competes with another fault.
  constexpr std::uint64_t kPastSigned = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1;
  // The expected message belongs to the rule that runs first, whichever fault the lambda writes
  // first. Project entries are checked in two passes with the versions in between: erasing the
  // folder leaves src/a.txt without a parent, but version 0 is reported, since parents are looked
  // up in the second pass. Contexts are checked one after another: the first context's unknown
  // scene canvas is reported before the second one's unknown parent, although inheritance comes
  // before scenes within a single context.
  const std::vector<Tampering> rows = {
      {"format before workspace id", [](auto& a) { a.format_version = 5; a.workspace.id = "x"; }, "归档版本不受支持"},
      {"workspace id before integers",
       [=](auto& a) { a.workspace.id = "x"; file_entry(a).byte_length = kPastSigned; }, "工作区标识无效"},
      {"integers before record ids",
       [=](auto& a) { a.runs[0].id = "run-1"; file_entry(a).byte_length = kPastSigned; },
       "归档中的整数超出可存储的范围：project_entries[1].byte_length"},
      {"integers in archive order",
       [=](auto& a) { file_entry(a).byte_length = kPastSigned; context_of(a).sources[0].number = kPastSigned; },
       "归档中的整数超出可存储的范围：contexts[0].sources[0].number"},
      {"record ids before project ids",
       [](auto& a) { a.projects[0].id = ids::alpha; a.assets[0].workspace_id = uuid(99); },
       "归档中的对象标识或工作区归属无效"},
      {"entries before versions",
       [](auto& a) { file_entry(a).name = "x"; a.versions[0].content.blocks[0].id = ""; }, "归档项目目录层级无效"},
      {"versions before the second entry pass",
       [](auto& a) { a.project_entries.erase(a.project_entries.begin()); a.versions[0].version = 0; },
       "归档中的文稿版本无效"},
      {"canvases before relations",
       [](auto& a) { a.relations[1].target_id = uuid(99); a.canvases[0].objects[0].document_id = uuid(98); },
       "画布引用了归档之外的文稿"},
      {"relation sides before their context rule",
       [](auto& a) { a.relations[1].include_in_context = true; a.relations[1].target_id = uuid(99); },
       "归档关系引用了缺失的文稿"},
      {"one context's rules before the next context",
       [](auto& a) { a.contexts[0].scenes[0].canvas_id = uuid(99); a.contexts[1].inherited_context_ids = {uuid(98)}; },
       "归档场景的画布或文稿引用缺失"},
      {"origin before visuals within a context",
       [](auto& a) { context_of(a).origin->canvas_id = uuid(99); context_of(a).visuals[0].object_ids.clear(); },
       "运行归位画布缺失"},
      {"contexts before evidence",
       [](auto& a) { a.contexts[1].inherited_context_ids = {uuid(98)}; a.relations[0].claim->reviews[0].evidence[0].version = 2; },
       "归档上下文的继承来源缺失"},
      {"canvas proposal reference of a run before its context",
       [](auto& a) { a.runs[0].canvas_proposal_id = uuid(99); a.runs[0].context_id = uuid(98); },
       "画布提案运行记录引用不完整"},
      {"proposals before canvas proposals",
       [](auto& a) { a.canvas_proposals[0].run_id = uuid(99); a.proposals[0].anchor_id = uuid(98); },
       "修改提案来源不完整"},
  };
  ASSERT_FALSE(rows.empty());
  // The same runner as above, so a row whose faults are reported in the wrong order fails on the
  // message while status and code still match.
  for (const Tampering& row : rows) expect_outcome(row);
}

}  // namespace
}  // namespace qw::transfer
