/*
 * Feeds JSON texts through the reader for a tool's output and compares the outcome, good or bad,
 * as one string. A text is first parsed to a JSON value, then model_tool_output_from_value picks
 * one of two shapes: the tool output with its four lists, or a ready proposal when an object holds
 * "actions". Whatever was read is written back as JSON, so a passing row also fixes the defaults,
 * the field order and the spelling of numbers. Two last checks call the reader of each shape
 * directly.
 */
#include "records/run_tool_output.h"

#include <gtest/gtest.h>

#include "json/convert.h"

namespace qw::records {
namespace {

// The tool output always arrives as a parsed JSON value; its failures carry no position.
std::string read_output(std::string_view text) {
  auto value = json::value_from_json_text(text);
  // Text that does not parse gets a prefix of its own, which no row expects, so a slip in a row's
  // input cannot pass for an error of the reader under test.
  if (!value) return "BAD INPUT " + value.error().text();
  auto output = model_tool_output_from_value(*value);
  if (!output) return "ERR " + output.error().text();
  // The result is a variant; the generic lambda writes whichever shape it holds, and the presence
  // of "actions" in the written text tells the two apart.
  return std::visit([](const auto& o) { return "OK " + json::to_json_text(o); }, *output);
}

// Absent and null differ: a list left out becomes [], but null in its place is refused with
// "expected a sequence". A repeated key is already merged by the parse and keeps its last value,
// so "a" then "b" gives the answer "b". A reference's tag may be a number, 2 giving "anchor", but
// an action with tag 0 is refused.
TEST(ToolOutput, ReadFromValues) {
  // The rows also pin number limits. 9223372036854775808 is one more than an i64 can hold and -1
  // is below the range of usize, so both are invalid values, while 2.5 is an invalid type. Whole
  // numbers given as coordinates are accepted and written back as 10.0.
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  // Arrays are read by position and may stop once the required fields are filled. ["a"] is enough
  // for a tool output; a created document needs five elements, up to its bounds, and fails with
  // four; a created relation needs six, up to its label, and fails with five. Enum names are
  // case-sensitive and may also come as a one-key map holding null, so {"discussion":null} works
  // while {"note":1} does not.
  const Case cases[] = {
      {R"({"answer":""})",
       R"(OK {"answer":"","create_documents":[],"move_objects":[],"replace_excerpts":[],"create_relations":[]})"},
      {R"(["a"])",
       R"(OK {"answer":"a","create_documents":[],"move_objects":[],"replace_excerpts":[],"create_relations":[]})"},
      {"{}", "ERR missing field `answer`"},
      {"[]", "ERR invalid length 0, expected struct ToolOutput with 5 elements"},
      {R"(["a",[],[],[],[],1])", "ERR invalid length 6, expected fewer elements in array"},
      {R"(["a",null])", "ERR invalid type: null, expected a sequence"},
      {R"("a")", R"(ERR invalid type: string "a", expected struct ToolOutput)"},
      {R"({"answer":"a","create_documents":null})", "ERR invalid type: null, expected a sequence"},
      {R"({"answer":"a","notes":[]})",
       "ERR unknown field `notes`, expected one of `answer`, `create_documents`, `move_objects`, `replace_excerpts`, "
       "`create_relations`"},
      // Keys are met in byte order: "aa" before "answer", "create_documents" before the missing answer.
      {R"({"answer":1,"aa":0})",
       "ERR unknown field `aa`, expected one of `answer`, `create_documents`, `move_objects`, `replace_excerpts`, "
       "`create_relations`"},
      {R"({"create_documents":1})", "ERR invalid type: integer `1`, expected a sequence"},
      {R"({"answer":"a","answer":"b"})",
       R"(OK {"answer":"b","create_documents":[],"move_objects":[],"replace_excerpts":[],"create_relations":[]})"},
      {R"({"answer":"a","create_documents":[{"key":"k"}]})", "ERR missing field `title`"},
      {R"({"answer":"a","create_documents":[["k","t","x",{"discussion":null},[0,0,10,10]]]})",
       R"(OK {"answer":"a","create_documents":[{"key":"k","title":"t","text":"x","kind":"discussion","bounds":)"
       R"({"x":0.0,"y":0.0,"width":10.0,"height":10.0},"source_numbers":[],"source_object_ids":[]}],)"
       R"("move_objects":[],"replace_excerpts":[],"create_relations":[]})"},
      {R"({"answer":"a","create_documents":[["k","t","x","note"]]})",
       "ERR invalid length 4, expected struct CreateDocument with 7 elements"},
      {R"({"answer":"a","create_documents":[["k","t","x","Note",[0,0,1,1]]]})",
       "ERR unknown variant `Note`, expected `note` or `discussion`"},
      {R"({"answer":"a","create_documents":[["k","t","x",{"note":1},[0,0,1,1]]]})",
       "ERR invalid type: integer `1`, expected unit"},
      {R"({"answer":"a","create_documents":[["k","t","x",{},[0,0,1,1]]]})",
       "ERR invalid value: map, expected map with a single key"},
      {R"({"answer":"a","create_documents":[["k","t","x",0,[0,0,1,1]]]})",
       "ERR invalid type: integer `0`, expected string or map"},
      {R"({"answer":"a","create_documents":[["k","t","x","note",[0,0,1,1],[-1]]]})",
       "ERR invalid value: integer `-1`, expected usize"},
      {R"({"answer":"a","create_documents":[["k","t","x","note",[0,0,1,1],[2.5]]]})",
       "ERR invalid type: floating point `2.5`, expected usize"},
      {R"({"answer":"a","move_objects":[["a",[0,0,10]]]})", "ERR invalid length 3, expected struct Bounds with 4 elements"},
      {R"({"answer":"a","move_objects":[{"object_id":"a","bounds":{"x":0,"y":0,"width":1,"height":1,"z":0}}]})",
       "ERR unknown field `z`, expected one of `x`, `y`, `width`, `height`"},
      {R"({"answer":"a","replace_excerpts":[["a",9223372036854775808,"r"]]})",
       "ERR invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"answer":"a","create_relations":[["k","document","d","created","k2","l"]]})",
       R"(OK {"answer":"a","create_documents":[],"move_objects":[],"replace_excerpts":[],"create_relations":[{"key":"k",)"
       R"("source_kind":"document","source_id":"d","target_kind":"created","target_id":"k2","label":"l","mapping":"",)"
       R"("preserved_operations":[],"conditions":"","counterexamples":"","missing_proof":"","next_validation":"",)"
       R"("source_numbers":[]}]})"},
      {R"({"answer":"a","create_relations":[["k","document","d","created","k2"]]})",
       "ERR invalid length 5, expected struct CreateRelation with 13 elements"},
      {R"({"answer":"a","create_relations":[["k",2,"d","created","k2","l"]]})",
       "ERR invalid type: integer `2`, expected string or map"},
      // An object holding "actions" is a ready proposal.
      {R"({"answer":"a"})",
       R"(OK {"answer":"a","create_documents":[],"move_objects":[],"replace_excerpts":[],"create_relations":[]})"},
      {R"({"answer":"a","actions":[]})", R"(OK {"answer":"a","actions":[]})"},
      {R"({"actions":[]})", "ERR missing field `answer`"},
      {R"({"answer":"a","actions":[],"x":1})", "ERR unknown field `x`, expected `answer` or `actions`"},
      {R"({"answer":"a","actions":[{"type":"move_object","object_id":"o","bounds":[0,0,1,1]},{"type":0}]})",
       "ERR invalid type: integer `0`, expected variant identifier"},
      {R"({"answer":"a","actions":[{"type":"create_relation","key":"k","source":{"type":2,"id":"a"},"target":{"type":"scene","object_id":"o"},"label":"l"}]})",
       R"(OK {"answer":"a","actions":[{"type":"create_relation","key":"k","source":{"type":"anchor","id":"a"},)"
       R"("target":{"type":"scene","object_id":"o"},"label":"l","conditions":"","counterexamples":"","source_numbers":[],)"
       R"("mapping":"","preserved_operations":[],"missing_proof":"","next_validation":""}]})"},
  };
  for (const Case& c : cases) {
    // Names the input in a failure message, since all rows share the one EXPECT below.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_output(c.input), c.want);
  }
  // Called directly, without the choice made on "actions": the proposal reader reports the missing
  // answer for an empty object.
  EXPECT_EQ(generated_proposal_from_value(json::Value(json::Object{})).error().text(), "missing field `answer`");
  // Same wording as the table's row for a bare string, which shows that a value that is not an
  // object is handled as a tool output.
  EXPECT_EQ(tool_output_from_value(json::Value("x")).error().text(), R"(invalid type: string "x", expected struct ToolOutput)");
}

}  // namespace
}  // namespace qw::records
