/*
 * Exports workspaces as JSON or zip, restores them through the import route and checks that the
 * text survives the trip or that a refused archive leaves nothing behind. Data comes either from
 * the routes, through populated_workspace(), or from the ready archive of transfer::testing, which
 * a test changes before sending. Round trips that start in one server are restored into a second
 * one with its own database, since a workspace id that is already taken is refused. Most
 * comparisons are on whole JSON texts, so a change in key order or number format fails them as
 * well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "json/convert.h"
#include "records/workspace_archive.h"
#include "transfer/archive_fixture.h"

namespace qw::api::test {
namespace {

namespace ids = transfer::testing::ids;

// A second application on a database of its own, for restores into a fresh database.
class FreshServer : public ApiFixture {
 public:
  // GoogleTest leaves TestBody pure virtual. This empty one makes the class concrete, so it can be
  // a plain member of another fixture, where it is never run as a test.
  void TestBody() override {}
  // GoogleTest calls SetUp and TearDown for the running test alone, not for a fixture held as a
  // member. The owner has to call start() and stop() itself.
  void start() { SetUp(); }
  void stop() { TearDown(); }
  using ApiFixture::call;
};

// Runs two servers for each test: the inherited one, reached by call(), and fresh_, which starts
// without any workspace of the first.
class TransferTest : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    fresh_.start();
  }
  // Takes things down in the reverse order of SetUp.
  void TearDown() override {
    fresh_.stop();
    ApiFixture::TearDown();
  }

  // Imports into the given server. The overload below uses the test's own one, for archives that
  // were not exported from it.
  qw::test::Reply restore(FreshServer& server, const std::string& archive) {
    return server.call("POST", "/workspaces/import", archive);
  }
  qw::test::Reply restore(const std::string& archive) { return call("POST", "/workspaces/import", archive); }

  // A workspace with documents, an anchor and relations made through the routes.
  std::string populated_workspace() {
    // Gives the exports something in documents, versions, anchors and relations. The first
    // document has nested metadata and the second has none, so both shapes make the trip.
    std::string workspace = new_workspace("Moved");
    std::string first = new_block_document(workspace, "First", "alpha beta", "document", R"({"k":[1,2]})");
    std::string second = new_block_document(workspace, "Second", "gamma");
    // The quote "beta" has to occur in the text of the first document.
    std::string anchor = new_block_anchor(workspace, first, "beta");
    // One relation names its source by document id and sets the optional members. The other starts
    // at the anchor through source_ref and leaves them out.
    for (const std::string& body :
         {R"({"source_id":")" + first + R"(","target_id":")" + second + R"(","kind":"context","include_in_context":true})",
          R"({"source_ref":{"type":"anchor","id":")" + anchor + R"("},"target_id":")" + second + R"("})"}) {
      auto reply = call("POST", "/workspaces/" + workspace + "/relations", body);
      EXPECT_EQ(reply.status, 201) << reply.body;
    }
    return workspace;
  }

  // Constructed with the fixture but not usable until SetUp has called start().
  FreshServer fresh_;
};

// The export route writes an archive the same way, so this text can be compared directly with the
// body of an export.
std::string fixture_text(const records::WorkspaceArchive& archive) { return json::to_json_text(archive); }

// An empty workspace makes the whole export predictable, which fixes the format version, the order
// of the lists and the headers.
TEST_F(TransferTest, JsonExportIsTheArchiveAsDownload) {
  std::string workspace = new_workspace("Empty");
  auto reply = call("GET", "/workspaces/" + workspace + "/export");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("content-type"), "application/json");
  EXPECT_EQ(reply.header("content-disposition"), "attachment; filename=\"quillweave-" + workspace + ".json\"");
  // The lists in the order the export writes them. An empty one is written as [] and not left out.
  std::string lists;
  for (const char* key : {"documents", "versions", "canvases", "relations", "anchors", "contexts", "runs", "proposals",
                          "canvas_proposals", "assets", "projects", "project_entries"}) {
    lists += std::string(",\"") + key + "\":[]";
  }
  // The id and the times are made by the server. They are read back from the reply, put into the
  // expected text, and the id is then checked against the workspace that was asked for.
  auto archive = json::from_json_text<records::WorkspaceArchive>(reply.body);
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(reply.body, "{\"format_version\":4,\"workspace\":" + json::to_json_text(archive->workspace) + lists + "}");
  EXPECT_EQ(archive->workspace.id, workspace);
}

// Both download routes answer 404 with the usual error body, without the header that would make a
// browser save that body as a file.
TEST_F(TransferTest, UnknownWorkspaceExportsNothing) {
  for (const char* route : {"/export", "/export.zip"}) {
    SCOPED_TRACE(route);
    auto reply = call("GET", "/workspaces/" + transfer::testing::uuid(77) + route);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, error_body("not_found", "未找到记录"));
    EXPECT_FALSE(reply.header("content-disposition").has_value());
  }
}

// Checks the headers and that the body is a zip with the expected entries, without unpacking it.
TEST_F(TransferTest, ZipExportIsADownload) {
  std::string workspace = populated_workspace();
  auto reply = call("GET", "/workspaces/" + workspace + "/export.zip");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("content-type"), "application/zip");
  EXPECT_EQ(reply.header("content-disposition"), "attachment; filename=\"quillweave-" + workspace + ".zip\"");
  // A zip file with entries begins with these four bytes, the signature of its first local file
  // header.
  EXPECT_EQ(reply.body.substr(0, 4), std::string("PK\x03\x04", 4));
  auto json_export = call("GET", "/workspaces/" + workspace + "/export");
  // The zip is not parsed here, so the JSON export supplies the document id that the entry name is
  // built from.
  auto archive = json::from_json_text<records::WorkspaceArchive>(json_export.body);
  ASSERT_TRUE(archive.has_value());
  // Entry names are stored uncompressed; the entry contents are tested on the zip builder itself.
  EXPECT_NE(reply.body.find("workspace.json"), std::string::npos);
  EXPECT_NE(reply.body.find("documents/" + archive->documents[0].id + ".md"), std::string::npos);
}

// The zip describes relations in words and so needs both documents of each. The JSON export just
// writes the rows out.
TEST_F(TransferTest, UndescribableRelationMakesTheZipA422) {
  ASSERT_EQ(restore(fixture_text(transfer::testing::valid_archive())).status, 201);
  // Changed directly in the database, after the import. No document has the id uuid(99), so the
  // relation now points to nothing.
  run_sql("UPDATE relations SET target_id='" + transfer::testing::uuid(99) + "' WHERE id='" + ids::reference + "'");
  auto reply = call("GET", "/workspaces/" + ids::workspace + "/export.zip");
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body, error_body("invalid_input", "关系文稿缺失"));
  EXPECT_FALSE(reply.header("content-disposition").has_value());
  // The same rows still export as JSON, so a workspace in this state can be taken out.
  EXPECT_EQ(call("GET", "/workspaces/" + ids::workspace + "/export").status, 200);
}

// A stored id that cannot stand in a header value ends both downloads with the logged 500.
TEST_F(TransferTest, InvalidHeaderValueIsAnInternalError) {
  // char(1) appends a control character to the id. The id would become part of the file name in
  // content-disposition, where such a character is not allowed.
  run_sql("INSERT INTO workspaces VALUES ('w' || char(1), 'n', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
  for (const char* route : {"/export", "/export.zip"}) {
    SCOPED_TRACE(route);
    // %01 is the percent-encoded form of that character, so the request finds the row and fails
    // later, when the header is built.
    auto reply = call("GET", std::string("/workspaces/w%01") + route);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
    EXPECT_FALSE(reply.header("content-disposition").has_value());
  }
}

// The main promise of the pair of routes: export, restore elsewhere, export again, and the two
// texts are the same.
TEST_F(TransferTest, ExportRestoresIntoAFreshDatabaseByteForByte) {
  std::string workspace = populated_workspace();
  auto exported = call("GET", "/workspaces/" + workspace + "/export");
  ASSERT_EQ(exported.status, 200);
  auto restored = restore(fresh_, exported.body);
  ASSERT_EQ(restored.status, 201) << restored.body;
  auto archive = json::from_json_text<records::WorkspaceArchive>(exported.body);
  ASSERT_TRUE(archive.has_value());
  // The import answers with the workspace record alone, not with the archive.
  EXPECT_EQ(restored.body, json::to_json_text(archive->workspace));
  auto again = fresh_.call("GET", "/workspaces/" + workspace + "/export");
  EXPECT_EQ(again.body, exported.body);
}

// `levels` arrays, one inside the other.
std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The deepest values the routes take (their bodies at the reader's limit of 127 levels) are stored,
// exported and restored: the archive wraps them deeper than the bodies did.
TEST_F(TransferTest, DeepestValuesTheRoutesTakeRestoreFromTheExport) {
  std::string workspace = new_workspace("Deep");
  // The levels count from the outermost object. Metadata sits in the body, so 1 + 126 arrays reach
  // 127. The editor state sits in content in the body, so 2 + 125 reach 127 as well.
  const std::string document_body = R"({"title":"Deep","metadata":)" + nested_arrays(126) +
                                    R"(,"content":{"blocks":[],"editor_state":)" + nested_arrays(125) + "}}";
  std::string document = member(new_document(workspace, document_body), "id").as_string();
  // One array more makes 1 + 127 = 128 levels, which is over the limit.
  auto deeper = call("POST", "/workspaces/" + workspace + "/documents",
                     R"({"title":"Deeper","metadata":)" + nested_arrays(127) + R"(,"content":{"blocks":[]}})");
  EXPECT_EQ(deeper.status, 400) << "the request limit stays";
  // Edits the document with values of the same depth, so that the stored versions hold them as
  // well as the current document.
  auto edited = call("PATCH", "/documents/" + document,
                     R"({"expected_version":1,"metadata":)" + nested_arrays(126) +
                         R"(,"content":{"blocks":[],"editor_state":)" + nested_arrays(125) + "}}");
  ASSERT_EQ(edited.status, 200) << edited.body;
  auto canvas = call("POST", "/workspaces/" + workspace + "/canvases", R"({"name":"Board"})");
  ASSERT_EQ(canvas.status, 201) << canvas.body;
  const std::string canvas_id = member(body_of(canvas), "id").as_string();
  // The viewport is a member of the body: 1 + 125 is just under the limit and 1 + 126 = 127 is
  // right at it.
  for (int levels : {125, 126}) {
    SCOPED_TRACE(levels);
    auto scene = call("POST", "/workspaces/" + workspace + "/scene-contexts",
                      R"({"question":"q","canvas_id":")" + canvas_id + R"(","expected_revision":1,"objects":[],)"
                      R"("viewport":)" + nested_arrays(levels) + "}");
    ASSERT_EQ(scene.status, 201) << scene.body;
    // The answer itself nests deeper than a request may: read it with the room of stored text.
    auto answer = json::from_stored_json_text<json::Value>(scene.body);
    // Stops when the answer cannot be read, since the id for the next request is taken from it.
    ASSERT_TRUE(answer.has_value()) << answer.error().text();
    auto context = call("GET", "/contexts/" + member(*answer, "id").as_string());
    EXPECT_EQ(context.status, 200) << context.body;
    // A stored context is sent back as the same text that its creation returned.
    EXPECT_EQ(context.body, scene.body);
  }
  auto exported = call("GET", "/workspaces/" + workspace + "/export");
  ASSERT_EQ(exported.status, 200);
  auto restored = restore(fresh_, exported.body);
  // Shows just the start of the reply, because the texts here can hold long runs of brackets.
  ASSERT_EQ(restored.status, 201) << restored.body.substr(0, 300);
  EXPECT_EQ(fresh_.call("GET", "/workspaces/" + workspace + "/export").body, exported.body);
}

// A run that was queued or running in the archive has nothing working on it after a restore, so it
// must come back as interrupted.
TEST_F(TransferTest, QueuedAndRunningRunsComeBackInterrupted) {
  records::WorkspaceArchive archive = transfer::testing::valid_archive();
  // A copy of the fixture's running run, so both unfinished states go through one import.
  records::Run queued = archive.runs[0];
  // Needs an id of its own, since the original run stays in the archive next to it.
  queued.id = transfer::testing::uuid(31);
  queued.status = records::RunStatus::queued;
  // The copy drops its links to a document and to proposals. Those stay with the original run.
  queued.document_id.reset();
  queued.proposal_id.reset();
  queued.canvas_proposal_id.reset();
  archive.runs.push_back(queued);
  auto restored = restore(fixture_text(archive));
  ASSERT_EQ(restored.status, 201) << restored.body;
  auto exported = call("GET", "/workspaces/" + ids::workspace + "/export");
  auto back = json::from_json_text<records::WorkspaceArchive>(exported.body);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->runs.size(), 2u);
  for (std::size_t run_idx = 0; run_idx < 2; ++run_idx) {
    const records::Run& run = back->runs[run_idx];
    // Matches the runs by id, so the test does not depend on the order in which the export lists
    // them.
    const records::Run& sent = run.id == queued.id ? queued : archive.runs[0];
    SCOPED_TRACE(sent.status == records::RunStatus::queued ? "queued" : "running");
    EXPECT_EQ(run.status, records::RunStatus::interrupted);
    EXPECT_EQ(run.error, "从归档恢复的未完成运行");
    // The restore counts as a change to the run and gives it a new updated_at, while created_at
    // stays as sent.
    EXPECT_NE(run.updated_at, sent.updated_at);
    EXPECT_EQ(run.created_at, sent.created_at);
  }
  // Apart from the runs, the re-export is the archive as sent.
  back->runs = archive.runs;
  // With the runs put back as they were sent, the rest of the archive must match to the byte.
  EXPECT_EQ(json::to_json_text(*back), fixture_text(archive));
}

// The counterpart of the test above: a finished run keeps its status, its error text and its
// times.
TEST_F(TransferTest, FinishedRunsKeepTheirState) {
  records::WorkspaceArchive archive = transfer::testing::valid_archive();
  archive.runs[0].status = records::RunStatus::succeeded;
  archive.runs[0].error = "kept";
  ASSERT_EQ(restore(fixture_text(archive)).status, 201);
  auto back = json::from_json_text<records::WorkspaceArchive>(call("GET", "/workspaces/" + ids::workspace + "/export").body);
  ASSERT_TRUE(back.has_value());
  // Compares whole records, so a new updated_at would fail here too.
  EXPECT_EQ(back->runs, archive.runs);
}

// An import never merges into a workspace or replaces it. The second try answers 409.
TEST_F(TransferTest, RestoringTwiceIsAConflict) {
  std::string text = fixture_text(transfer::testing::valid_archive());
  ASSERT_EQ(restore(text).status, 201);
  // Taken between the two imports, so it shows whether the refused one changed anything in the
  // existing workspace.
  std::string before = call("GET", "/workspaces/" + ids::workspace + "/export").body;
  auto second = restore(text);
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.body, error_body("workspace_exists", "目标工作区已经存在，归档恢复需要空缺的工作区标识"));
  EXPECT_EQ(call("GET", "/workspaces/" + ids::workspace + "/export").body, before);
}

// Everything inserted before the assets is rolled back with them.
TEST_F(TransferTest, BadBase64InTheLastAssetStoresNothing) {
  records::WorkspaceArchive archive = transfer::testing::valid_archive();
  records::Asset broken = archive.assets[0];
  broken.id = transfer::testing::uuid(30);
  // Seven characters, while padded Base64 comes in groups of four, so the decoder refuses it.
  broken.data_base64 = "aGVsbG8";
  // Added at the end of the list, so the valid asset comes before it and has to be undone too.
  archive.assets.push_back(broken);
  auto reply = restore(fixture_text(archive));
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body, error_body("invalid_input", "资产的 Base64 数据无效"));
  EXPECT_EQ(call("GET", "/workspaces/" + ids::workspace).status, 404);
  EXPECT_EQ(call("GET", "/documents/" + ids::alpha).status, 404);
  EXPECT_EQ(call("GET", "/workspaces").body, "[]");
  // The good archive uses the same ids. It could not be stored if the failed import had left any
  // of its records.
  EXPECT_EQ(restore(fixture_text(transfer::testing::valid_archive())).status, 201);
}

TEST_F(TransferTest, FailedCheckStoresNothing) {
  records::WorkspaceArchive archive = transfer::testing::valid_archive();
  // An empty quote does not match the text that the anchor points to in its source.
  archive.anchors[0].quote = "";
  auto reply = restore(fixture_text(archive));
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body, error_body("invalid_input", "锚点引用与来源原文不一致"));
  EXPECT_EQ(call("GET", "/workspaces").body, "[]");
}

// Records whose ids another workspace holds pass the check and fail at their insert.
TEST_F(TransferTest, IdsOfAnotherWorkspaceRollBack) {
  // Stores the original first, so that the ids of its records are taken.
  ASSERT_EQ(restore(fixture_text(transfer::testing::valid_archive())).status, 201);
  records::WorkspaceArchive archive = transfer::testing::valid_archive();
  // The new id is free, so the answer is not the 409 for an existing workspace.
  archive.workspace.id = transfer::testing::uuid(40);
  // Generic over the record type, since each list holds another one. Only workspace_id changes;
  // the record ids stay the same and collide with the stored ones.
  auto retarget = [&](auto& list) {
    for (auto& record : list) record.workspace_id = archive.workspace.id;
  };
  retarget(archive.documents), retarget(archive.canvases), retarget(archive.relations), retarget(archive.anchors);
  retarget(archive.contexts), retarget(archive.runs), retarget(archive.proposals), retarget(archive.canvas_proposals);
  retarget(archive.assets), retarget(archive.projects);
  auto reply = restore(fixture_text(archive));
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  // The new workspace must be gone as well, although its own id did not collide with anything.
  EXPECT_EQ(call("GET", "/workspaces/" + archive.workspace.id).status, 404);
}

TEST_F(TransferTest, OptionalListsMayBeLeftOutButAssetsMayNot) {
  records::WorkspaceArchive archive;
  archive.workspace = records::Workspace{ids::workspace, "Bare", "2026-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z"};
  // Members are erased on the JSON value, because a record always writes all its lists.
  auto value = json::to_json_value(archive);
  for (const char* key : {"canvas_proposals", "projects", "project_entries"}) value.as_object().erase(key);
  // A copy, so that the second archive lacks the assets while the first one keeps them for the
  // import that must succeed.
  auto without_assets = value;
  without_assets.as_object().erase("assets");
  auto refused = restore(json::to_json_text(without_assets));
  EXPECT_EQ(refused.status, 422);
  // Plain text shows that the reader of the body refused it. The checks of an archive answer in
  // JSON.
  EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
  auto reply = restore(json::to_json_text(value));
  ASSERT_EQ(reply.status, 201) << reply.body;
}

// The member at `path` ("contexts[0].sources[0].number"); a missing last key is added.
json::Value& member_at(json::Value& root, std::string_view path) {
  // Walks down from `root` one step at a time and returns a reference into it, so an assignment
  // changes `root` itself. For "contexts[0].sources[0].number" the steps are contexts, 0, sources,
  // 0 and number.
  json::Value* at = &root;
  while (!path.empty()) {
    if (path.front() == '[') {
      std::size_t close = path.find(']');
      // Takes the digits between the brackets. The element must already exist; an index does not
      // add one.
      at = &at->as_array().at(std::stoul(std::string(path.substr(1, close - 1))));
      path.remove_prefix(close + 1);
      continue;
    }
    // A dot stands before each key but the first, and also after a closing bracket.
    if (path.front() == '.') path.remove_prefix(1);
    // Without a further dot or bracket the search gives npos, and min turns that into the rest of
    // the path. A key that contains a dot or a bracket cannot be named this way.
    std::size_t end = std::min(path.find_first_of(".["), path.size());
    // operator[] adds a missing key, so a misspelt path makes a new member instead of failing
    // here.
    at = &at->as_object()[path.substr(0, end)];
    path.remove_prefix(end);
  }
  return *at;
}

// The type of the member decides who refuses the number. A u32 or i64 fails in the reader, while a
// u64 can hold it and is left to the archive check.
enum class IntegerKind { u32, i64, u64 };

// One member to overwrite, and what the test needs to know to predict the refusal.
struct IntegerField {
  std::string path;
  IntegerKind kind;
  // Fills optional parts that the fixture archive lacks, so that the path leads somewhere. The
  // default changes nothing.
  std::function<void(records::WorkspaceArchive&)> prepare = [](records::WorkspaceArchive&) {};
  // Where the reader's failure points, when not at the member: inside a record chosen by "type"
  // the reader names the whole value.
  std::string reader_path = "";
};

// The archive with the member at `path` set to `number`, as JSON text.
std::string with_integer(const IntegerField& field, std::uint64_t number) {
  // `prepare` works on the records, so it has to run before they become JSON. The number is set
  // afterwards on the JSON value, because a signed or 32-bit member of a record could not hold it.
  records::WorkspaceArchive archive = transfer::testing::valid_archive();
  field.prepare(archive);
  json::Value value = json::to_json_value(archive);
  member_at(value, field.path) = json::Value(number);
  return json::to_json_text(value);
}

// Every integer member of the records an archive carries, each set one past the signed 64-bit
// range: the readers refuse it for signed and 32-bit members, the archive check for unsigned ones,
// and either way the answer names the member and nothing is stored.
TEST_F(TransferTest, EveryIntegerPastTheSigned64BitRangeIsRefusedByName) {
  using records::WorkspaceArchive;
  const std::string alpha = ids::alpha;
  const std::string canvas = ids::canvas;
  // The keys of the two maps are ids, which is why the matching paths below are put together with
  // `alpha` and `canvas`.
  auto with_freshness = [](WorkspaceArchive& a) {
    a.contexts[0].freshness = records::Freshness{{{ids::alpha, 1}}, {{ids::canvas, 1}}};
  };
  auto with_placement = [](WorkspaceArchive& a) { a.runs[0].placement = records::RunPlacement{"o1", 1}; };
  // Appends three actions behind the one in the fixture archive, which is why the paths use the
  // indexes 1 to 3.
  auto with_actions = [](WorkspaceArchive& a) {
    records::CreateDocumentAction created;
    created.key = "k";
    created.source_numbers = {1};
    records::CreateRelationAction related;
    related.key = "r";
    related.source = records::Endpoint{records::EndpointDocument{ids::alpha}};
    // Refers to the document made by the first action through its key "k", not through a stored
    // id.
    related.target = records::Endpoint{records::EndpointCreated{"k"}};
    related.source_numbers = {1};
    auto& actions = a.canvas_proposals[0].actions;
    actions.push_back(records::CanvasAction{created});
    actions.push_back(records::CanvasAction{related});
    actions.push_back(records::CanvasAction{records::ReplaceExcerptAction{ids::anchor, 1, "globe"}});
  };
  // Both canvases are copies of the same record. The path below changes the revision of `canvas`
  // and leaves `before_canvas` as it was.
  auto with_application = [](WorkspaceArchive& a) {
    records::Application application;
    application.before_canvas = application.canvas = a.canvases[0];
    application.documents = {a.documents[0]};
    a.canvas_proposals[0].application = application;
  };
  // A new integer member in the archive's records needs a row here, with its type and, if it is
  // optional, a function that fills it in.
  const std::vector<IntegerField> fields = {
      {"format_version", IntegerKind::u32},
      {"documents[0].current_version", IntegerKind::i64},
      {"documents[0].content.blocks[0].page", IntegerKind::u32},
      {"versions[0].version", IntegerKind::i64},
      {"versions[0].content.blocks[0].page", IntegerKind::u32},
      {"canvases[0].revision", IntegerKind::i64},
      {"relations[0].context_order", IntegerKind::i64},
      {"relations[0].claim.revision", IntegerKind::i64},
      {"relations[0].claim.reviews[0].claim_revision", IntegerKind::i64},
      {"relations[0].claim.reviews[0].evidence[0].version", IntegerKind::i64},
      {"anchors[0].version", IntegerKind::i64},
      {"anchors[0].start_utf16", IntegerKind::u64},
      {"anchors[0].page", IntegerKind::u32},
      {"contexts[0].sources[0].number", IntegerKind::u64},
      {"contexts[0].sources[0].version", IntegerKind::i64},
      {"contexts[0].scenes[0].revision", IntegerKind::i64},
      {"contexts[0].scenes[0].objects[0].version", IntegerKind::i64},
      {"contexts[0].character_count", IntegerKind::u64},
      {"contexts[1].character_count", IntegerKind::u64},
      {"contexts[0].freshness.documents." + alpha, IntegerKind::i64, with_freshness},
      {"contexts[0].freshness.canvases." + canvas, IntegerKind::i64, with_freshness},
      {"runs[0].placement.canvas_revision", IntegerKind::i64, with_placement},
      {"proposals[0].applied_version", IntegerKind::i64},
      {"proposals[0].previous_version", IntegerKind::i64},
      {"canvas_proposals[0].canvas_revision", IntegerKind::i64},
      {"canvas_proposals[0].revision", IntegerKind::i64},
      {"canvas_proposals[0].actions[1].source_numbers[0]", IntegerKind::u64, with_actions},
      {"canvas_proposals[0].actions[2].source_numbers[0]", IntegerKind::u64, with_actions},
      {"canvas_proposals[0].actions[3].expected_version", IntegerKind::i64, with_actions,
       "canvas_proposals[0].actions[3]"},
      {"canvas_proposals[0].application.canvas.revision", IntegerKind::i64, with_application},
      {"canvas_proposals[0].application.documents[0].current_version", IntegerKind::i64, with_application},
      {"project_entries[1].byte_length", IntegerKind::u64},
      {"project_entries[1].imported_version", IntegerKind::i64},
  };
  // 2 to the power of 63, or 9223372036854775808: the smallest number that a signed 64-bit integer
  // cannot hold. The sum is made in the unsigned type, where it does not overflow.
  const std::uint64_t past = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1;
  // Compared again after each refused import, so a change anywhere in the database is seen, not
  // just in the list of workspaces.
  const std::string before = database_image();
  for (const IntegerField& field : fields) {
    SCOPED_TRACE(field.path);
    auto reply = restore(with_integer(field, past));
    EXPECT_EQ(reply.status, 422);
    // The number is valid for the reader here, so the answer is the JSON error of the archive
    // check, with the path at its end.
    if (field.kind == IntegerKind::u64) {
      EXPECT_EQ(reply.body, error_body("invalid_input", "归档中的整数超出可存储的范围：" + field.path));
    } else {
      const std::string expected = field.kind == IntegerKind::u32 ? "u32" : "i64";
      // The expected action version is reported at the whole action,
      // "canvas_proposals[0].actions[3]". The other rows leave reader_path empty and use their own
      // path.
      const std::string& named = field.reader_path.empty() ? field.path : field.reader_path;
      // Compares just the beginning, so the reader may add more after the expected type.
      EXPECT_TRUE(reply.body.starts_with("Failed to deserialize the JSON body into the target type: " + named +
                                         ": invalid value: integer `9223372036854775808`, expected " + expected))
          << reply.body;
    }
    EXPECT_EQ(database_image(), before);
  }
}

// The largest integers the storage keeps restore and come back in the export.
TEST_F(TransferTest, LargestStorableIntegersRestore) {
  // One less than the number refused above, so the two tests meet at the exact limit.
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  records::WorkspaceArchive archive = transfer::testing::valid_archive();
  // Takes in byte_length, character_count and number, which are unsigned in the records but still
  // have to fit the signed range of the storage.
  archive.project_entries[1].byte_length = kLargest;
  archive.contexts[0].character_count = kLargest;
  archive.contexts[0].sources[0].number = kLargest;
  archive.canvases[0].revision = kLargest;
  archive.relations[0].context_order = kLargest;
  archive.runs[0].status = records::RunStatus::succeeded;  // a running one would come back interrupted
  auto reply = restore(fixture_text(archive));
  ASSERT_EQ(reply.status, 201) << reply.body;
  // Comparing the text also shows that no number lost digits on the way, as it would through a
  // floating-point value.
  EXPECT_EQ(call("GET", "/workspaces/" + ids::workspace + "/export").body, fixture_text(archive));
}

// The restore reads its body under max_archive_bytes, not under the general request limit.
TEST_F(TransferTest, ArchiveLargerThanTheRequestLimitIsRead) {
  records::WorkspaceArchive archive = transfer::testing::valid_archive();
  // 2 << 20 is 2,097,152 characters. The count is a multiple of four and A is a Base64 character,
  // so this is valid data without padding.
  archive.assets[0].data_base64 = std::string(2 << 20, 'A');
  auto reply = restore(fixture_text(archive));
  EXPECT_EQ(reply.status, 201) << reply.body.substr(0, 200);
  // A body of the same length on an ordinary route gets 413, which shows that the larger limit
  // belongs to the import.
  auto other = call("POST", "/workspaces/" + ids::workspace + "/documents", std::string(2 << 20, ' '));
  EXPECT_EQ(other.status, 413);
}

// Lowers the archive limit to 1000 bytes, so that the normal fixture archive is already too large
// for it.
class SmallArchiveLimitTest : public ApiFixture {
 protected:
  void configure(app::Config& config) override { config.max_archive_bytes = 1000; }
};

TEST_F(SmallArchiveLimitTest, ArchiveOverTheLimitIsRefused) {
  auto reply = call("POST", "/workspaces/import", fixture_text(transfer::testing::valid_archive()));
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
  // The refused body must not leave a workspace behind.
  EXPECT_EQ(call("GET", "/workspaces").body, "[]");
}

}  // namespace
}  // namespace qw::api::test
