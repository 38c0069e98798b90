/*
 * Checks that a workspace archive survives reading and writing, and pins the exact refusals for
 * archives that do not fit. The first test takes a fixture from disk through the parser, the
 * pretty writer and the compact writer. The second builds records in memory around deeply nested
 * values to find where the reader's depth limit lies. The third runs short bodies against expected
 * answers. Each test builds its own data, so they can run in any order.
 */
#include "records/workspace_archive.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "json/convert.h"
#include "reading.h"

namespace qw::records {
namespace {

using testing::Form;
using testing::read_as;

// Reads a fixture below the directory named by QW_SOURCE_DIR. When the variable is unset the check
// records a failure but goes on with the current directory; ASSERT_NE would not compile here, as
// it needs a function returning void. A file that does not open gives an empty string, so that
// failure shows up later, in the parse.
std::string fixture(const std::string& name) {
  const char* root = std::getenv("QW_SOURCE_DIR");
  EXPECT_NE(root, nullptr);
  std::ifstream in(std::string(root ? root : ".") + "/tests/records/fixtures/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every list of the fixture is filled, each record in object or array form.
TEST(WorkspaceArchive, FullArchiveRoundTrips) {
  auto archive = parse_workspace_archive_body("application/json", fixture("workspace_archive.json"));
  // Stops the test on a refusal, since the lines below dereference the archive.
  ASSERT_TRUE(archive.has_value()) << archive.error().text;
  EXPECT_EQ(archive->format_version, 4u);
  EXPECT_EQ(archive->documents.size(), 1u);
  EXPECT_EQ(archive->versions.size(), 2u);
  EXPECT_EQ(archive->canvas_proposals.at(0).actions.size(), 4u);
  EXPECT_EQ(archive->project_entries.size(), 2u);
  EXPECT_TRUE(archive->canvas_proposals.at(0).application.has_value());

  std::string pretty = write_workspace_archive_pretty(*archive);
  EXPECT_EQ(pretty.substr(0, 30), "{\n  \"format_version\": 4,\n  \"wo");
  EXPECT_NE(pretty.back(), '\n');
  auto again = parse_workspace_archive_body("application/json", pretty);
  ASSERT_TRUE(again.has_value()) << again.error().text;
  EXPECT_EQ(*again, *archive);
  // The compact export reads back too, and both writes say the same.
  auto compact = json::from_json_text<WorkspaceArchive>(json::to_json_text(*archive));
  ASSERT_TRUE(compact.has_value());
  EXPECT_EQ(*compact, *archive);
  // Compares bytes and not records, so a value that reads back equal but is written differently
  // the second time fails here.
  EXPECT_EQ(json::to_json_pretty(*again), pretty);
}

// Builds a value with the given number of arrays open at its deepest point: 1 gives [], 3 gives
// [[[]]]. The loop starts at 1 because the innermost empty array already counts as a level.
json::Value nested_arrays(int levels) {
  json::Value value = json::Array{};
  for (int level = 1; level < levels; ++level) value = json::Array{std::move(value)};
  return value;
}

// The deepest values the routes take sit deeper in a canvas proposal's application, and deeper
// again in the archive: both still read back, and a value nested past the reader's room fails.
TEST(WorkspaceArchive, ValuesWrappedByTheirRecordsReadBack) {
  Document document;
  document.id = "d";
  document.metadata = nested_arrays(126);
  // The content object adds a level of its own, so 125 here reaches as deep as the 126 of the
  // metadata.
  document.content.editor_state = nested_arrays(125);
  CanvasProposal proposal;
  proposal.id = "p";
  proposal.recovered_from = nested_arrays(127);
  proposal.application.emplace();
  proposal.application->before_documents = {document};
  proposal.application->documents = {document};
  proposal.application->before_canvas.editor_state = nested_arrays(126);
  // The deepest point is now 130 levels: proposal, application, before_documents and document make
  // 4, and the metadata adds 126.
  auto stored = write_canvas_proposal_json(proposal);
  ASSERT_TRUE(stored.has_value()) << stored.error().text();
  auto back = deserialize_canvas_proposal_json(*stored);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, proposal);

  WorkspaceArchive archive;
  archive.documents = {document};
  archive.canvas_proposals = {proposal};
  SceneSnapshot scene;
  scene.viewport = nested_arrays(126);
  Context context;
  context.scenes = {scene};
  archive.contexts = {context};
  // The archive object and its canvas_proposals list push that metadata down to 132. The viewport
  // reaches 131: archive, contexts, context, scenes and scene, then 126.
  auto read = parse_workspace_archive_body("application/json", json::to_json_text(archive));
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(*read, archive);

  // The room has an end: 143 levels open at once, the archive's own object the first.
  proposal.application->before_documents[0].metadata = nested_arrays(143 - 6);
  // The 6 levels taken off are the archive, canvas_proposals, the proposal, application,
  // before_documents and the document, which leaves 137 for the metadata. The archive holds a copy
  // of the proposal, so each change must be assigned again before writing.
  archive.canvas_proposals = {proposal};
  EXPECT_TRUE(parse_workspace_archive_body("application/json", json::to_json_text(archive)).has_value());
  proposal.application->before_documents[0].metadata = nested_arrays(143 - 6 + 1);
  archive.canvas_proposals = {proposal};
  auto too_deep = parse_workspace_archive_body("application/json", json::to_json_text(archive));
  ASSERT_FALSE(too_deep.has_value());
  // Level 144 is refused as a parse failure, hence 400 and not the 422 given to well-formed JSON
  // of the wrong shape.
  EXPECT_EQ(too_deep.error().status, 400);
  EXPECT_NE(too_deep.error().text.find("recursion limit exceeded"), std::string::npos) << too_deep.error().text;
}

TEST(WorkspaceArchive, PresenceLengthsAndVersion) {
  constexpr auto archive = read_as<WorkspaceArchive>;
  // The answer for an object without canvas_proposals, projects and project_entries, and for an
  // array that stops after assets: the lists left out are written as [].
  const std::string empty =
      R"(OK {"format_version":0,"workspace":{"id":"w","name":"n","created_at":"c","updated_at":"u"},"documents":[],)"
      R"("versions":[],"canvases":[],"relations":[],"anchors":[],"contexts":[],"runs":[],"proposals":[],)"
      R"("canvas_proposals":[],"assets":[],"projects":[],"project_entries":[]})";
  const std::string ws = R"(["w","n","c","u"])";
  // The length in an array refusal is the index, from 0, of the first required element that is
  // absent, not the number given. Ten elements end before canvas_proposals, which may be left out,
  // so the reader passes it and stops at assets, index 11. Nine end before proposals, which is
  // required, and give 9.
  testing::run_cases({
      {archive, Form::body,
       R"({"format_version":0,"workspace":)" + ws + R"(,"documents":[],"versions":[],"canvases":[],"relations":[],)"
       R"("anchors":[],"contexts":[],"runs":[],"proposals":[],"assets":[],"unknown":{"a":1}})",
       empty},
      {archive, Form::body,
       R"({"format_version":4,"workspace":)" + ws + R"(,"documents":[],"versions":[],"canvases":[],"relations":[],)"
       R"("anchors":[],"contexts":[],"runs":[],"proposals":[]})",
       "422 missing field `assets` at line 1 column 160"},
      {archive, Form::body, "[0," + ws + ",[],[],[],[],[],[],[],[],[],[]]", empty},
      {archive, Form::body, "[0," + ws + ",[],[],[],[],[],[],[],[],[]]",
       "422 invalid length 11, expected struct WorkspaceArchive with 14 elements at line 1 column 48"},
      {archive, Form::body, "[0," + ws + ",[],[],[],[],[],[],[],[]]",
       "422 invalid length 11, expected struct WorkspaceArchive with 14 elements at line 1 column 45"},
      {archive, Form::body, "[0," + ws + ",[],[],[],[],[],[],[]]",
       "422 invalid length 9, expected struct WorkspaceArchive with 14 elements at line 1 column 42"},
      {archive, Form::body, R"({"format_version":-1})",
       "422 format_version: invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {archive, Form::body, R"({"format_version":4294967296})",
       "422 format_version: invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {archive, Form::body, R"({"format_version":4.0})",
       "422 format_version: invalid type: floating point `4.0`, expected u32 at line 1 column 21"},
      {archive, Form::body, R"({"format_version":"4"})",
       R"(422 format_version: invalid type: string "4", expected u32 at line 1 column 21)"},
      {archive, Form::body, R"({"documents":[],"documents":[]})", "422 duplicate field `documents` at line 1 column 27"},
      {archive, Form::body, R"({"anchors":[{},["a","w","d",1,"b","q",-1]]})",
       "422 anchors[0]: missing field `id` at line 1 column 14"},
      {archive, Form::body, R"({"anchors":[["a","w","d",1,"b","q",-1]]})",
       "422 anchors[0][6]: invalid value: integer `-1`, expected usize at line 1 column 37"},
      {archive, Form::body, R"({"contexts":[{"scenes":[{"objects":[{"id":"o","kind":"idea","x":1}]}]}]})",
       "422 contexts[0].scenes[0].objects[0].x: unknown field `x`, expected one of `id`, `kind`, `bounds`, "
       "`rotation`, `parent_id`, `document_id`, `version`, `anchor_id`, `relation_id`, `source_id`, `target_id`, "
       "`text`, `label`, `parent_ids`, `child_ids`, `formulas`, `source_point`, `target_point`, `unreadable`, "
       "`read_scope` at line 1 column 63"},
  });
  WorkspaceArchive nothing;
  nothing.workspace = Workspace{"w", "n", "c", "u"};
  std::string pretty = write_workspace_archive_pretty(nothing);
  EXPECT_NE(pretty.find("\n  \"assets\": [],\n  \"projects\": [],\n  \"project_entries\": []\n}"), std::string::npos)
      << pretty;
  EXPECT_NE(json::to_json_text(nothing).find(R"("canvas_proposals":[],"assets":[],"projects":[])"), std::string::npos);
}

}  // namespace
}  // namespace qw::records
