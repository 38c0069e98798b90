// Every writer of the records: compact text, indented text, and the JSON value (keys sorted).

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/convert.h"
#include "json/writer.h"
#include "records/context.h"
#include "records/research.h"
#include "records/run.h"
#include "records/run_canvas_action.h"
#include "records/scene_canvas.h"
#include "records/scene.h"
#include "records/workspace.h"

namespace qw::records {
namespace {

// All three texts are built by written() while the case table is being filled, so a row keeps the
// results and not the record itself.
struct Written {
  std::string compact;
  // Indented by two spaces a level, with one space after each colon. An empty list stays on its
  // line as [], as the "empty content" row shows.
  std::string pretty;
  std::string value;  // the record as a JSON value, written compactly
};

// Sends one record down three paths: straight to compact text, straight to indented text, and
// through a JSON value that is then written compactly. The first two keep the record's own member
// order, while the value sorts its keys. A member lost on one path therefore shows up as a
// mismatch in that column alone. T is deduced from the argument, which is why the endpoint and
// action rows wrap their alternative in ResearchEndpoint or CanvasAction before passing it.
template <class T>
Written written(const T& record) {
  return {json::to_json_text(record), json::to_json_pretty(record), json::to_json_text(json::to_json_value(record))};
}

// One row of the table. The expected texts are views of string literals, which live as long as the
// program, so a row may be copied or moved freely. A view of a temporary std::string would dangle
// by the time the loop reads it.
struct Case {
  std::string_view name;
  Written got;
  // Compared in every row, so unlike the next two it has no way to be skipped.
  std::string_view compact;
  std::string_view pretty;  // empty: not checked
  // Empty means not checked, as for the indented text. The context and anchor resolution rows use
  // this.
  std::string_view value;
};

// Values chosen at the edges. The version is negative, and start_utf16 is 2^64 - 1, which neither
// a signed 64-bit integer nor a double can hold exactly, so a writer going through either would
// print other digits. The missing page must come out as null and not be left out. Members are
// given by position, so a member inserted into Anchor shifts the values after it. The anchor
// resolution row nests this same anchor.
Anchor sample_anchor() { return Anchor{"a", "w", "d", -1, "b", "q", 18446744073709551615u, "", "s", std::nullopt, "c"}; }

// Shared by the table and by the read-back test, so a change here also changes the expected text
// of the "context" row. The four id lists left unset, such as document_ids and
// inherited_context_ids, show that an empty list is written as [] and not dropped.
Context sample_context() {
  Context c;
  c.id = "c";
  c.workspace_id = "w";
  c.mode = ContextMode::canvas;
  c.question = "q";
  // The enum is written as a word: AnchorStatus::relocated becomes "relocated".
  c.sources = {ContextSource{1, "d", 2, "t", "x", "a", AnchorStatus::relocated}};
  // The viewport is free-form JSON and is embedded as it is, giving "viewport":1.5. The two
  // std::nullopt values, the scope's bounds and the entry, become null at different depths of the
  // record.
  c.scenes = {SceneSnapshot{"v", 3, {}, {}, WriteScope{true, {"o"}, std::nullopt}, json::Value(1.5), std::nullopt}};
  c.messages = {Message{"system", "s"}};
  c.character_count = 1;
  // These are maps and not lists, so the filled one becomes {"d":2} and the empty one {} where an
  // empty list would give [].
  c.freshness = Freshness{{{"d", 2}}, {}};
  c.visuals = {VisualInput{"s", {}}};
  c.origin = RunOrigin{"v", {"o"}, std::nullopt};
  c.created_at = "t";
  return c;
}

// Leaves model_used, document_id, proposal_id, canvas_proposal_id and origin unset to show each
// written as null, while the untouched answer is an empty string and not null.
records::Run sample_run() {
  records::Run run;
  run.id = "r";
  run.workspace_id = "w";
  run.context_id = "c";
  run.model = "m";
  run.status = RunStatus::interrupted;
  json::Object usage;
  // "b" goes in before "a", yet even the compact text has {"a":[],"b":1}. Free-form objects are
  // sorted by key on every path. Only the members of the record itself keep their order in the
  // direct writers.
  usage["b"] = json::Value(1);
  usage["a"] = json::Value(json::Array{});
  run.usage = json::Value(usage);
  run.error = "e";
  // The negative revision must keep its sign, and the colon in the object id is written unchanged.
  run.placement = RunPlacement{"r:discussion", -1};
  run.created_at = "t";
  run.updated_at = "u";
  return run;
}

// Builds all rows first and compares them afterwards. The expected texts are exact, so adding,
// renaming or moving a record member means editing the compact text, the sorted text where it is
// given, and the indented text where it is given. In the sorted text a new member belongs at its
// alphabetical place, not beside its neighbours in the record.
TEST(RecordWriters, EveryWriterWritesEveryMember) {
  json::Object metadata;
  metadata["b"] = json::Value(1);
  metadata["a"] = json::Value("\xC3\xA9/\x1f\"");
  // The editor state here is an empty array, written as [], where the "empty content" row has
  // null. The two must stay distinct.
  Document document{"d", "w", "t", DocumentKind::pdf, 3, json::Value(metadata),
                    Content{{TextBlock{"b", "x", 2}}, "m", json::Value(json::Array{})}, "c", "u"};
  // Only sources and reviews are set, so the rest of the expected text pins the defaults of a new
  // claim: status "analogy", revision 1, review_required false and empty texts.
  Claim claim;
  claim.sources = {"s"};
  // The review names claim revision 2 while the claim itself is at 1. The writer copies both
  // numbers and does not compare them.
  claim.reviews = {ClaimReview{2, ClaimStatus::verified, {EvidenceRef{"d", 1, std::nullopt, EvidenceRole::support, ""}},
                               "r", "t", "local_user"}};
  // The filled source_ref is written with a "type" of "canvas_object" ahead of its ids, and the
  // absent target_ref as null. The context order of -4 shows that the sign is kept.
  Relation relation{"r", "w", "s", "t", ResearchCanvasObject{"c", "v", "i"}, std::nullopt, "k", "", false, -4, claim, "c"};

  // Raw literals keep the JSON quotes readable, and adjacent pieces join into one string. The two
  // bounds rows fix how doubles look: 2 becomes 2.0, 0.00001 stays in plain notation while 1e-6
  // takes an exponent, 1e16 has no plus sign, negative zero keeps its sign, and NaN becomes null
  // because JSON has no number for it. The scene object row shows that the written word can differ
  // from the enumerator: ReadScope::inline_text is "inline".
  const Case cases[] = {
      {"empty content", written(Content{}), R"({"blocks":[],"markdown":null,"editor_state":null})",
       "{\n  \"blocks\": [],\n  \"markdown\": null,\n  \"editor_state\": null\n}",
       R"({"blocks":[],"editor_state":null,"markdown":null})"},
      {"workspace", written(Workspace{"w", "n", "c", "u"}), R"({"id":"w","name":"n","created_at":"c","updated_at":"u"})",
       "{\n  \"id\": \"w\",\n  \"name\": \"n\",\n  \"created_at\": \"c\",\n  \"updated_at\": \"u\"\n}",
       R"({"created_at":"c","id":"w","name":"n","updated_at":"u"})"},
      {"document", written(document),
       R"({"id":"d","workspace_id":"w","title":"t","kind":"pdf","current_version":3,)"
       R"("metadata":{"a":"é/\u001f\"","b":1},"content":{"blocks":[{"id":"b","text":"x","page":2}],"markdown":"m",)"
       R"("editor_state":[]},"created_at":"c","updated_at":"u"})",
       "",
       R"({"content":{"blocks":[{"id":"b","page":2,"text":"x"}],"editor_state":[],"markdown":"m"},"created_at":"c",)"
       R"("current_version":3,"id":"d","kind":"pdf","metadata":{"a":"é/\u001f\"","b":1},"title":"t",)"
       R"("updated_at":"u","workspace_id":"w"})"},
      {"anchor", written(sample_anchor()),
       R"({"id":"a","workspace_id":"w","document_id":"d","version":-1,"block_id":"b","quote":"q",)"
       R"("start_utf16":18446744073709551615,"prefix":"","suffix":"s","page":null,"created_at":"c"})",
       "",
       R"({"block_id":"b","created_at":"c","document_id":"d","id":"a","page":null,"prefix":"","quote":"q",)"
       R"("start_utf16":18446744073709551615,"suffix":"s","version":-1,"workspace_id":"w"})"},
      {"asset", written(Asset{"s", "w", "f", "image/png", "QQ==", "c", true}),
       R"({"id":"s","workspace_id":"w","filename":"f","media_type":"image/png","data_base64":"QQ==","created_at":"c",)"
       R"("temporary":true})",
       "", R"({"created_at":"c","data_base64":"QQ==","filename":"f","id":"s","media_type":"image/png","temporary":true,)"
           R"("workspace_id":"w"})"},
      {"directory entry",
       written(ProjectEntry{"p", "a", "", "a", EntryKind::directory, {}, {}, {}, 0, {}, "directory", {}, "u"}),
       R"({"project_id":"p","path":"a","parent_path":"","name":"a","kind":"directory","document_id":null,)"
       R"("asset_id":null,"media_type":null,"byte_length":0,"imported_version":null,"text_status":"directory",)"
       R"("message":null,"updated_at":"u"})",
       "",
       R"({"asset_id":null,"byte_length":0,"document_id":null,"imported_version":null,"kind":"directory",)"
       R"("media_type":null,"message":null,"name":"a","parent_path":"","path":"a","project_id":"p",)"
       R"("text_status":"directory","updated_at":"u"})"},
      {"relation with claim", written(relation),
       R"({"id":"r","workspace_id":"w","source_id":"s","target_id":"t",)"
       R"("source_ref":{"type":"canvas_object","context_id":"c","canvas_id":"v","instance_id":"i"},"target_ref":null,)"
       R"("kind":"k","label":"","include_in_context":false,"context_order":-4,"claim":{"status":"analogy",)"
       R"("conditions":"","counterexamples":"","sources":["s"],"mapping":"","preserved_operations":[],)"
       R"("missing_proof":"","next_validation":"","revision":1,"reviews":[{"claim_revision":2,"status":"verified",)"
       R"("evidence":[{"document_id":"d","version":1,"anchor_id":null,"role":"support","note":""}],"reason":"r",)"
       R"("confirmed_at":"t","confirmed_by":"local_user"}],"review_required":false},"created_at":"c"})",
       "",
       R"({"claim":{"conditions":"","counterexamples":"","mapping":"","missing_proof":"","next_validation":"",)"
       R"("preserved_operations":[],"review_required":false,"reviews":[{"claim_revision":2,"confirmed_at":"t",)"
       R"("confirmed_by":"local_user","evidence":[{"anchor_id":null,"document_id":"d","note":"","role":"support",)"
       R"("version":1}],"reason":"r","status":"verified"}],"revision":1,"sources":["s"],"status":"analogy"},)"
       R"("context_order":-4,"created_at":"c","id":"r","include_in_context":false,"kind":"k","label":"",)"
       R"("source_id":"s","source_ref":{"canvas_id":"v","context_id":"c","instance_id":"i","type":"canvas_object"},)"
       R"("target_id":"t","target_ref":null,"workspace_id":"w"})"},
      {"document endpoint", written(ResearchEndpoint(ResearchDocument{"d"})), R"({"type":"document","id":"d"})",
       "{\n  \"type\": \"document\",\n  \"id\": \"d\"\n}", R"({"id":"d","type":"document"})"},
      {"context", written(sample_context()),
       R"({"id":"c","workspace_id":"w","mode":"canvas","question":"q","document_ids":[],"anchor_ids":[],)"
       R"("ordered_document_ids":[],"sources":[{"number":1,"document_id":"d","version":2,"title":"t","content":"x",)"
       R"("anchor_id":"a","anchor_status":"relocated"}],"inherited_context_ids":[],"scenes":[{"canvas_id":"v",)"
       R"("revision":3,"objects":[],"relations":[],"write_scope":{"allow_create":true,"object_ids":["o"],)"
       R"("bounds":null},"viewport":1.5,"entry":null}],"messages":[{"role":"system","content":"s"}],)"
       R"("character_count":1,"freshness":{"documents":{"d":2},"canvases":{}},"visuals":[{"asset_id":"s",)"
       R"("object_ids":[]}],"origin":{"canvas_id":"v","source_ids":["o"],"write_region":null},"created_at":"t"})",
       "", ""},
      {"anchor resolution without location",
       written(AnchorResolution{sample_anchor(), AnchorStatus::missing, 3, std::nullopt, std::nullopt, std::nullopt}),
       R"({"anchor":{"id":"a","workspace_id":"w","document_id":"d","version":-1,"block_id":"b","quote":"q",)"
       R"("start_utf16":18446744073709551615,"prefix":"","suffix":"s","page":null,"created_at":"c"},)"
       R"("status":"missing","current_version":3,"block_id":null,"start_utf16":null,"end_utf16":null})",
       "", ""},
      {"bounds", written(Bounds{2, 0.5, 1e16, 0.00001}), R"({"x":2.0,"y":0.5,"width":1e16,"height":0.00001})",
       "{\n  \"x\": 2.0,\n  \"y\": 0.5,\n  \"width\": 1e16,\n  \"height\": 0.00001\n}",
       R"({"height":0.00001,"width":1e16,"x":2.0,"y":0.5})"},
      {"bounds not finite", written(Bounds{1e-6, std::numeric_limits<double>::quiet_NaN(), -0.0, 1.5e-7}),
       R"({"x":1e-6,"y":null,"width":-0.0,"height":1.5e-7})", "",
       R"({"height":1.5e-7,"width":-0.0,"x":1e-6,"y":null})"},
      {"scene object", written(SceneObject{.id = "o", .kind = SceneObjectKind::image, .source_point = Point{1, 2},
                                           .read_scope = ReadScope::inline_text}),
       R"({"id":"o","kind":"image","bounds":null,"rotation":0.0,"parent_id":null,"document_id":null,"version":null,)"
       R"("anchor_id":null,"relation_id":null,"source_id":null,"target_id":null,"text":"","label":"","parent_ids":[],)"
       R"("child_ids":[],"formulas":[],"source_point":[1.0,2.0],"target_point":null,"unreadable":null,)"
       R"("read_scope":"inline"})",
       "",
       R"({"anchor_id":null,"bounds":null,"child_ids":[],"document_id":null,"formulas":[],"id":"o","kind":"image",)"
       R"("label":"","parent_id":null,"parent_ids":[],"read_scope":"inline","relation_id":null,"rotation":0.0,)"
       R"("source_id":null,"source_point":[1.0,2.0],"target_id":null,"target_point":null,"text":"","unreadable":null,)"
       R"("version":null})"},
      {"write scope", written(WriteScope{false, {"a"}, Bounds{}}),
       R"({"allow_create":false,"object_ids":["a"],"bounds":{"x":0.0,"y":0.0,"width":0.0,"height":0.0}})",
       "{\n  \"allow_create\": false,\n  \"object_ids\": [\n    \"a\"\n  ],\n  \"bounds\": {\n    \"x\": 0.0,\n"
       "    \"y\": 0.0,\n    \"width\": 0.0,\n    \"height\": 0.0\n  }\n}",
       R"({"allow_create":false,"bounds":{"height":0.0,"width":0.0,"x":0.0,"y":0.0},"object_ids":["a"]})"},
      {"run", written(sample_run()),
       R"({"id":"r","workspace_id":"w","context_id":"c","model":"m","status":"interrupted","answer":"",)"
       R"("model_used":null,"usage":{"a":[],"b":1},"error":"e","document_id":null,"proposal_id":null,)"
       R"("canvas_proposal_id":null,"origin":null,"placement":{"object_id":"r:discussion","canvas_revision":-1},)"
       R"("created_at":"t","updated_at":"u"})",
       "",
       R"({"answer":"","canvas_proposal_id":null,"context_id":"c","created_at":"t","document_id":null,"error":"e",)"
       R"("id":"r","model":"m","model_used":null,"origin":null,"placement":{"canvas_revision":-1,)"
       R"("object_id":"r:discussion"},"proposal_id":null,"status":"interrupted","updated_at":"u","usage":{"a":[],"b":1},)"
       R"("workspace_id":"w"})"},
      {"canvas action", written(CanvasAction(CreateRelationAction{.key = "k", .source = EndpointScene{"o"},
                                                                  .target = EndpointCreated{"d"}, .label = "l"})),
       R"({"type":"create_relation","key":"k","source":{"type":"scene","object_id":"o"},"target":{"type":"created",)"
       R"("key":"d"},"label":"l","conditions":"","counterexamples":"","source_numbers":[],"mapping":"",)"
       R"("preserved_operations":[],"missing_proof":"","next_validation":""})",
       "",
       R"({"conditions":"","counterexamples":"","key":"k","label":"l","mapping":"","missing_proof":"",)"
       R"("next_validation":"","preserved_operations":[],"source":{"object_id":"o","type":"scene"},"source_numbers":[],)"
       R"("target":{"key":"d","type":"created"},"type":"create_relation"})"},
      {"canvas", written(Canvas{"v", "w", "n", 1, {CanvasObject{"o", "d", 100, 0, 1, 1}}, std::nullopt, "u"}),
       R"({"id":"v","workspace_id":"w","name":"n","revision":1,"objects":[{"id":"o","document_id":"d","x":100.0,)"
       R"("y":0.0,"width":1.0,"height":1.0}],"editor_state":null,"updated_at":"u"})",
       "{\n  \"id\": \"v\",\n  \"workspace_id\": \"w\",\n  \"name\": \"n\",\n  \"revision\": 1,\n  \"objects\": [\n"
       "    {\n      \"id\": \"o\",\n      \"document_id\": \"d\",\n      \"x\": 100.0,\n      \"y\": 0.0,\n"
       "      \"width\": 1.0,\n      \"height\": 1.0\n    }\n  ],\n  \"editor_state\": null,\n  \"updated_at\": \"u\"\n}",
       R"({"editor_state":null,"id":"v","name":"n","objects":[{"document_id":"d","height":1.0,"id":"o","width":1.0,)"
       R"("x":100.0,"y":0.0}],"revision":1,"updated_at":"u","workspace_id":"w"})"},
  };
  for (const Case& c : cases) {
    // Adds the row name to each failure message, since the comparisons below share the same lines
    // for all rows.
    SCOPED_TRACE(c.name);
    // EXPECT and not ASSERT, so one wrong text hides neither the other texts of the row nor the
    // later rows.
    EXPECT_EQ(c.got.compact, c.compact);
    if (!c.pretty.empty()) {
      EXPECT_EQ(c.got.pretty, c.pretty);
    }
    if (!c.value.empty()) {
      EXPECT_EQ(c.got.value, c.value);
    }
  }
}

// The indented text of a whole context reads back to the same context.
TEST(RecordWriters, IndentedTextReadsBack) {
  Context c = sample_context();
  std::string pretty = json::to_json_pretty(c);
  // Proves that the text really is indented. Without it the test would also pass on compact text,
  // which reads back just as well. The pattern follows three levels: the member at two spaces, the
  // list element at four and its first member at six.
  EXPECT_NE(pretty.find("\n  \"sources\": [\n    {\n      \"number\": 1,"), std::string::npos) << pretty;
  // Compares the whole record, so each null has to come back as an absent value, each [] as an
  // empty list, and the number 1.5 as the same viewport value.
  EXPECT_EQ(json::from_json_text<Context>(pretty).value(), c);
}

}  // namespace
}  // namespace qw::records
