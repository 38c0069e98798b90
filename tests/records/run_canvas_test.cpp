/*
 * Checks the exact outcome of reading canvas actions, endpoints, canvas proposals, applications
 * and run request bodies, for good input and bad. Each table row gives a reader, the form the JSON
 * arrives in, the input and the whole expected result: `OK` with the record written back, `ERR`
 * with a message, or an HTTP status with a message for a body. Shared constants supply the
 * repeated proposal and canvas text, so some expected error columns depend on their length. After
 * each table, direct calls check typed values, errors and statuses, and in places key order and
 * refused writes.
 */
#include "records/run_canvas_action.h"

#include <gtest/gtest.h>

#include "json/convert.h"
#include "reading.h"
#include "records/run_canvas_proposal.h"
#include "records/run_input.h"

namespace qw::records {
namespace {

using testing::Form;
using testing::read_as;

constexpr auto kAction = read_as<CanvasAction>;
// Endpoint rows use the buffered form, so their failures carry no line or column, just like those
// of an endpoint nested in an action that is read alone.
constexpr auto kEndpoint = read_as<Endpoint>;
constexpr auto kProposal = read_as<CanvasProposal>;
constexpr auto kApplication = read_as<Application>;

// Three inputs share this result: an object with its tag last, an array as text and the same array
// as a JSON value. Bounds given as the integers 0 and 1 come back as 0.0 and 1.0 because they are
// held as doubles, and the tag is written first wherever it stood in the input.
constexpr std::string_view kMove = R"(OK {"type":"move_object","object_id":"o","bounds":{"x":0.0,"y":0.0,"width":1.0,"height":1.0}})";

// A variant is an object with `type` at any position, or an array that starts with the tag.
// Lengths in array errors count only what follows the tag: `["move_object","o",[0,0,1,1],1]`
// leaves three elements where two are wanted, so it reports 3, and `["document"]` reports 0.
// Object fields are read as they come and the first failure ends the read, so a row can leave out
// required fields and still reach the bad value it is about.
TEST(CanvasActions, TagsVariantsAndEndpoints) {
  const std::string move(kMove);
  // An endpoint's tag may be a name or an index from 0 to 3: 3 reads as `scene`, 4 is a value out
  // of range, and -1 is refused as the wrong type. A default covers an absent field but not a null
  // one: `source_numbers` left out becomes `[]`, while null fails. In value form `{"b":1,"a":2}`
  // is refused over `a`, since a JSON value hands over its keys in sorted order.
  // 9223372036854775808 is 2^63, one more than i64 can hold.
  testing::run_cases({
      {kAction, Form::text, R"({"object_id":"o","bounds":[0,0,1,1],"type":"move_object"})", move},
      {kAction, Form::text, R"(["move_object","o",[0,0,1,1]])", move},
      {kAction, Form::value, R"(["move_object","o",[0,0,1,1]])", move},
      {kAction, Form::text, R"(["move_object","o",[0,0,1,1],1])", "ERR invalid length 3, expected 2 elements in sequence"},
      {kAction, Form::text, R"(["move_object","o"])",
       "ERR invalid length 1, expected struct variant CanvasAction::MoveObject with 2 elements"},
      // Read alone from text, a failure found in what the tag set aside has no position; the tag's
      // own failures come first, before anything held beside it is read.
      {kAction, Form::text, R"({"type":"move_object","object_id":5,"type":"move_object"})",
       "ERR duplicate field `type` at line 1 column 42"},
      {kAction, Form::text, "{}", "ERR missing field `type` at line 1 column 2"},
      {kAction, Form::text, "[]", "ERR missing field `type` at line 1 column 2"},
      {kAction, Form::text, R"({"type":"delete"})",
       "ERR unknown variant `delete`, expected one of `create_document`, `move_object`, `replace_excerpt`, "
       "`create_relation` at line 1 column 16"},
      // An action's tag is a name only, on every road.
      {kAction, Form::text, R"({"type":0})", "ERR invalid type: integer `0`, expected variant identifier at line 1 column 9"},
      {kAction, Form::value, R"({"type":0})", "ERR invalid type: integer `0`, expected variant identifier"},
      {kAction, Form::text, R"("move_object")",
       R"(ERR invalid type: string "move_object", expected internally tagged enum CanvasAction at line 1 column 13)"},
      {kAction, Form::text, R"({"type":"move_object","object_id":"o","bounds":[0,0,1,1],"z":1})",
       "ERR unknown field `z`, expected `object_id` or `bounds`"},
      {kAction, Form::value, R"({"type":"replace_excerpt","b":1,"a":2})",
       "ERR unknown field `a`, expected one of `anchor_id`, `expected_version`, `replacement`"},
      {kAction, Form::text, R"({"type":"replace_excerpt","anchor_id":"a","expected_version":-1,"replacement":""})",
       R"(OK {"type":"replace_excerpt","anchor_id":"a","expected_version":-1,"replacement":""})"},
      {kAction, Form::text, R"({"type":"replace_excerpt","expected_version":9223372036854775808})",
       "ERR invalid value: integer `9223372036854775808`, expected i64"},
      {kAction, Form::text, R"(["create_document","k","t","x","note",[0,0,1,1]])",
       R"(OK {"type":"create_document","key":"k","title":"t","text":"x","kind":"note","bounds":{"x":0.0,"y":0.0,)"
       R"("width":1.0,"height":1.0},"source_numbers":[],"source_object_ids":[]})"},
      // A stored action keeps every document kind, though the model's tool offers two.
      {kAction, Form::text, R"(["create_document","k","t","x","pdf",[0,0,1,1]])",
       R"(OK {"type":"create_document","key":"k","title":"t","text":"x","kind":"pdf","bounds":{"x":0.0,"y":0.0,)"
       R"("width":1.0,"height":1.0},"source_numbers":[],"source_object_ids":[]})"},
      {kAction, Form::text, R"({"type":"create_document","kind":{"note":{}},"source_numbers":null})",
       "ERR invalid type: null, expected a sequence"},
      {kAction, Form::text, R"({"type":"create_document","source_numbers":[1,-2]})",
       "ERR invalid value: integer `-2`, expected usize"},
      {kAction, Form::text, R"({"type":"create_document","kind":3})",
       "ERR invalid type: integer `3`, expected string or map"},
      {kAction, Form::text, R"({"type":"create_relation","key":"k","source":{"type":3,"object_id":"o"},"target":["created","k2"]})",
       "ERR missing field `label`"},
      {kAction, Form::text,
       R"({"type":"create_relation","key":"k","source":{"type":0,"id":"d"},"target":["created","k2"],"label":"l"})",
       R"(OK {"type":"create_relation","key":"k","source":{"type":"document","id":"d"},"target":{"type":"created",)"
       R"("key":"k2"},"label":"l","conditions":"","counterexamples":"","source_numbers":[],"mapping":"",)"
       R"("preserved_operations":[],"missing_proof":"","next_validation":""})"},
      {kAction, Form::text, R"({"type":"create_relation","source":{"type":4,"id":"d"}})",
       "ERR invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {kAction, Form::text, R"({"type":"create_relation","source":{"type":-1,"id":"d"}})",
       "ERR invalid type: integer `-1`, expected variant identifier"},
      {kAction, Form::text, R"({"type":"create_relation","source":["document"]})",
       "ERR invalid length 0, expected struct variant Endpoint::Document with 1 element"},
      {kAction, Form::text, R"({"type":"create_relation","source":["created","k","x"]})",
       "ERR invalid length 2, expected 1 element in sequence"},
      {kEndpoint, Form::buffered, R"({"type":3,"object_id":"o"})", R"(OK {"type":"scene","object_id":"o"})"},
      {kEndpoint, Form::buffered, R"({"type":"anchor","object_id":"o"})", "ERR unknown field `object_id`, expected `id`"},
      {kEndpoint, Form::buffered, R"("d")", R"(ERR invalid type: string "d", expected internally tagged enum Endpoint)"},
  });
  // Compares the typed action itself, which the table can't do because it sees only the text
  // written back.
  EXPECT_EQ(read_canvas_action(R"(["move_object","o",[0,0,1,1]])").value(),
            CanvasAction(MoveObjectAction{"o", Bounds{0, 0, 1, 1}}));
  // The first action is complete and the second has nothing but its tag, so the list fails on its
  // second element.
  auto list = json::value_from_json_text(R"([["move_object","o",[0,0,1,1]],{"type":"move_object"}])");
  // Must stop the test on failure, because the next line dereferences `list`.
  ASSERT_TRUE(list.has_value());
  // One bad element fails the whole list, and the good action before it is not returned. The
  // message gives neither an index nor a position.
  EXPECT_EQ(canvas_action_list_from_json_array(list->as_array()).error().text(), "missing field `object_id`");
  EXPECT_TRUE(canvas_action_list_from_json_array(json::Array{}).value().empty());
  EXPECT_EQ(endpoint_kind_from_value(json::Value("scene")).value(), EndpointKind::scene);
  // A kind read by itself takes no index, although the same integer is accepted as the `type` of a
  // whole endpoint.
  EXPECT_EQ(endpoint_kind_from_value(json::Value(2)).error().text(), "invalid type: integer `2`, expected string or map");
  // Converting to a JSON value sorts the keys, so `id` comes before `type` here, whereas a record
  // written directly as text starts with its tag.
  EXPECT_EQ(json::to_json_text(endpoint_to_value(EndpointDocument{"d"})), R"({"id":"d","type":"document"})");
  EXPECT_EQ(json::to_json_text(canvas_action_to_value(MoveObjectAction{"o", Bounds{}})),
            R"({"bounds":{"height":0.0,"width":0.0,"x":0.0,"y":0.0},"object_id":"o","type":"move_object"})");
}

// Leaves out `editor_state`, so the expected output has to show it as null. The text is 83
// characters long and the last application row holds it twice: 5 + 83 + 7 + 83 + 4 gives the
// column 182 expected there, and one more character here would move that column by two.
constexpr std::string_view kCanvas = R"({"id":"v","workspace_id":"w","name":"n","revision":2,"objects":[],"updated_at":"u"})";

// Builds a proposal object with `rest` placed before its closing brace, so `rest` must be empty or
// start with a comma. The fixed part is 181 characters, and expected columns build on that:
// `,"application":{}` adds 17 and ends at 198, where the missing field is noticed. With an empty
// `rest` the object ends at 182, so an `x` after one space stands at 184.
std::string proposal_with(std::string_view rest) {
  return R"({"id":"p","workspace_id":"w","run_id":"r","context_id":"c","canvas_id":"v","canvas_revision":1,)"
         R"("revision":1,"status":"pending","answer":"a","actions":[],"id_map":{},"created_at":"t")" +
         std::string(rest) + "}";
}

// Expected result for both the object and the array form of the same proposal. The object input
// has no `raw_response`, which therefore appears as an empty string.
constexpr std::string_view kBareProposal =
    R"(OK {"id":"p","workspace_id":"w","run_id":"r","context_id":"c","canvas_id":"v","canvas_revision":1,)"
    R"("revision":1,"status":"pending","answer":"a","raw_response":"","recovered_from":null,"actions":[],)"
    R"("id_map":{},"created_at":"t","application":null})";

// Unlike actions, a proposal skips keys it does not know, so `note` leaves no trace in the output.
// `application` may be null, but an empty object there is read as a record and fails on its first
// missing field. Inside an application `before_canvas` must be a real canvas, while an absent
// `reverted_canvas` becomes null.
TEST(CanvasProposals, ProposalsAndApplications) {
  const std::string bare(kBareProposal);
  // A std::string is needed because the rows join it to raw literals with `+`, which a literal and
  // a string_view do not support.
  const std::string canvas(kCanvas);
  // The nine-element array reports length 11, not 9: positions 9 and 10, `raw_response` and
  // `recovered_from`, fall back to defaults, and position 11, `actions`, is the first without one.
  // `application` has no such fallback in an array, so 14 elements fail, yet an object may omit
  // it. A key repeated inside `id_map` is let through and the read fails later, at `b`, while a
  // repeated record field fails at once. `-0` counts as a floating point number, so an integer
  // field refuses it.
  testing::run_cases({
      {kProposal, Form::text, proposal_with(R"(,"note":{"x":[1]},"recovered_from":null,"application":null)"), bare},
      {kProposal, Form::text, R"(["p","w","r","c","v",1,1,"pending","a","",null,[],{},"t",null])", bare},
      {kProposal, Form::text, R"(["p","w","r","c","v",1,1,"pending","a","",null,[],{},"t"])",
       "ERR invalid length 14, expected struct CanvasProposal with 15 elements at line 1 column 57"},
      {kProposal, Form::text, R"(["p","w","r","c","v",1,1,"pending","a"])",
       "ERR invalid length 11, expected struct CanvasProposal with 15 elements at line 1 column 39"},
      {kProposal, Form::text, proposal_with(R"(,"recovered_from":{"recovered_at":"t","error":null})"),
       R"(OK {"id":"p","workspace_id":"w","run_id":"r","context_id":"c","canvas_id":"v","canvas_revision":1,)"
       R"("revision":1,"status":"pending","answer":"a","raw_response":"","recovered_from":{"error":null,)"
       R"("recovered_at":"t"},"actions":[],"id_map":{},"created_at":"t","application":null})"},
      {kProposal, Form::text, R"({"revision":1.0})", "ERR invalid type: floating point `1.0`, expected i64 at line 1 column 15"},
      {kProposal, Form::text, R"({"canvas_revision":-0})",
       "ERR invalid type: floating point `-0.0`, expected i64 at line 1 column 21"},
      {kProposal, Form::text, R"({"id_map":{"a":"x","a":"y","b":1}})",
       "ERR invalid type: integer `1`, expected a string at line 1 column 32"},
      {kProposal, Form::text, R"({"id_map":[]})", "ERR invalid type: sequence, expected a map at line 1 column 10"},
      {kProposal, Form::text, R"({"status":"Pending"})",
       "ERR unknown variant `Pending`, expected one of `pending`, `applied`, `reverted`, `rejected` at line 1 column 19"},
      {kProposal, Form::text, R"({"status":"applied","status":"applied"})", "ERR duplicate field `status` at line 1 column 28"},
      {kProposal, Form::text, proposal_with(R"(,"application":{})"),
       "ERR missing field `transaction_id` at line 1 column 198"},
      {kProposal, Form::text, proposal_with("") + " x", "ERR trailing characters at line 1 column 184"},
      {kApplication, Form::text,
       R"({"transaction_id":"x","before_canvas":)" + canvas + R"(,"before_documents":[],"created_document_ids":["d"],)"
       R"("canvas":)" + canvas + R"(,"documents":[],"relations":[]})",
       R"(OK {"transaction_id":"x","before_canvas":{"id":"v","workspace_id":"w","name":"n","revision":2,"objects":[],)"
       R"("editor_state":null,"updated_at":"u"},"before_documents":[],"created_document_ids":["d"],"canvas":{"id":"v",)"
       R"("workspace_id":"w","name":"n","revision":2,"objects":[],"editor_state":null,"updated_at":"u"},"documents":[],)"
       R"("relations":[],"reverted_canvas":null,"reverted_documents":[]})"},
      {kApplication, Form::text, R"({"transaction_id":"x","before_canvas":null})",
       "ERR invalid type: null, expected struct Canvas at line 1 column 42"},
      {kApplication, Form::text, R"(["x",)" + canvas + R"(,[],[],)" + canvas + R"(,[]])",
       "ERR invalid length 6, expected struct Application with 9 elements at line 1 column 182"},
  });
  // `proposal_with` already writes an `id_map`, so this adds a second one. The error lands at the
  // closing quote of the repeated key, 181 + 9 = 190, before its contents matter.
  auto stored = deserialize_canvas_proposal_json(proposal_with(R"(,"id_map":{"a:object":"x"})"));
  EXPECT_EQ(stored.error().text(), "duplicate field `id_map` at line 1 column 190");
  auto proposal = deserialize_canvas_proposal_json(proposal_with(""));
  ASSERT_TRUE(proposal.has_value());
  proposal->actions = {MoveObjectAction{"o", Bounds{0, 0, std::numeric_limits<double>::quiet_NaN(), 1}}};
  // Stored as null, that width could never be read back: the payload is refused instead.
  EXPECT_FALSE(write_canvas_proposal_json(*proposal).has_value());
  // Replaces the list holding the NaN, which would make the next write fail as well. The two kinds
  // of action and the negative version must survive the round trip below.
  proposal->actions = {MoveObjectAction{"o", Bounds{0, 0, 2, 1}}, ReplaceExcerptAction{"a", -1, "r"}};
  proposal->canvas_revision = 0;
  auto text = write_canvas_proposal_json(*proposal);
  // Stops here on a failed write, since `*text` is only valid when there is a value.
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(deserialize_canvas_proposal_json(*text).value(), *proposal);
}

// RunInput skips unknown keys, while PlaceInput and RevertInput refuse them and put the key in
// front of the message. Object and array forms also differ on absent values: EditInput as an
// object may omit `expected_canvas_revision`, but as an array it needs an explicit null, so
// `[1,[]]` fails with length 2. ApplyInput does accept `[1,2]` and fills `editor_state` with null.
TEST(RunBodies, RunPlaceAndCanvasProposalBodies) {
  constexpr auto run = read_as<RunInput>;
  constexpr auto place = read_as<PlaceInput>;
  constexpr auto edit = read_as<EditInput>;
  constexpr auto apply = read_as<ApplyInput>;
  constexpr auto reject = read_as<RejectInput>;
  constexpr auto revert = read_as<RevertInput>;
  // Status 422 means that the JSON was readable but did not fit the record. `[1,2,null,4]` gets
  // 400 instead, because ApplyInput is complete after three elements and the fourth, at column 11,
  // stands where the array should close. An action inside a body gains a position it lacks when
  // read alone: the one without `bounds` ends at column 72 and is reported at 73, under the path
  // `actions[0]`. 4294967296 is 2^32, one more than u32 can hold.
  testing::run_cases({
      {run, Form::body, R"({"context_id":"c","extra":[1,2],"model":null})",
       R"(OK {"context_id":"c","model":null,"max_output_tokens":null})"},
      {run, Form::body, R"(["c"])", "422 invalid length 1, expected struct RunInput with 3 elements at line 1 column 5"},
      {run, Form::body, R"(["c",null,0])", R"(OK {"context_id":"c","model":null,"max_output_tokens":0})"},
      {run, Form::body, R"({"max_output_tokens":4294967296})",
       "422 max_output_tokens: invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
      {run, Form::body, "{}", "422 missing field `context_id` at line 1 column 2"},
      {place, Form::body, R"({"expected_canvas_revision":3})", R"(OK {"expected_canvas_revision":3,"bounds":null})"},
      {place, Form::body, R"({"expected_canvas_revision":3,"x":1})",
       "422 x: unknown field `x`, expected `expected_canvas_revision` or `bounds` at line 1 column 33"},
      {edit, Form::body, R"({"expected_revision":1,"actions":[]})",
       R"(OK {"expected_revision":1,"actions":[],"expected_canvas_revision":null})"},
      {edit, Form::body, "[1,[]]", "422 invalid length 2, expected struct EditInput with 3 elements at line 1 column 6"},
      {edit, Form::body, "[1,[],null]", R"(OK {"expected_revision":1,"actions":[],"expected_canvas_revision":null})"},
      {edit, Form::body, R"({"expected_revision":1,"actions":[{"type":"move_object","object_id":"o"}]})",
       "422 actions[0]: missing field `bounds` at line 1 column 73"},
      {apply, Form::body, R"({"expected_revision":1,"expected_canvas_revision":2,"editor_state":{"any":[true]}})",
       R"(OK {"expected_revision":1,"expected_canvas_revision":2,"editor_state":{"any":[true]}})"},
      {apply, Form::body, "[1,2]", R"(OK {"expected_revision":1,"expected_canvas_revision":2,"editor_state":null})"},
      {apply, Form::body, "[1,2,null,4]", "400 trailing characters at line 1 column 11"},
      {apply, Form::body, R"({"editor_state":1,"editor_state":2})", "422 duplicate field `editor_state` at line 1 column 32"},
      {reject, Form::body, "[]", "422 invalid length 0, expected struct RejectInput with 1 element at line 1 column 2"},
      {reject, Form::body, R"({"expected_revision":-5})", R"(OK {"expected_revision":-5})"},
      {reject, Form::body, R"({"expected_revision":"1"})",
       R"(422 expected_revision: invalid type: string "1", expected i64 at line 1 column 24)"},
      {revert, Form::body, "{}", "422 missing field `expected_revision` at line 1 column 2"},
      {revert, Form::body, R"({"expected_revision":1,"note":1})",
       "422 note: unknown field `note`, expected `expected_revision` or `expected_canvas_revision` at line 1 column 29"},
  });
  EXPECT_EQ(parse_run_input_body("application/json", R"({"context_id":"c"})").value().context_id, "c");
  // The body is well-formed JSON, so 415 comes from the absent content type.
  EXPECT_EQ(parse_place_input_body(std::nullopt, "{}").error().status, 415);
  // Whitespace after the value is accepted; the next call shows that other text there gives 400.
  EXPECT_EQ(parse_edit_input_body("application/json", "[1,[],null] ").value().expected_revision, 1);
  EXPECT_EQ(parse_apply_input_body("application/json", "[1,2] x").error().status, 400);
  EXPECT_EQ(parse_reject_input_body("application/json", "[7]").value().expected_revision, 7);
  // Array elements fill the fields by position, so 1 goes to `expected_revision` and 2 to
  // `expected_canvas_revision`.
  EXPECT_EQ(parse_revert_input_body("application/json", "[1,2]").value().expected_canvas_revision, 2);
}

}  // namespace
}  // namespace qw::records
