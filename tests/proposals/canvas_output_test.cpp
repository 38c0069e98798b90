/*
 * Runs parse_canvas_output over a table of JSON texts and compares each outcome as one string.
 * read() turns either result, the serialised proposal or the error text, into that string, so
 * accepted and refused inputs share one table. Between them the rows fix that both input shapes
 * end in the same form of answer plus actions, which defaults are filled in, and the exact wording
 * of refusals.
 */
#include "proposals/canvas_output.h"

#include <gtest/gtest.h>

#include "json/convert.h"

namespace qw::proposals {
namespace {

// The OK and ERR prefixes keep a refusal from passing for a proposal. Serialising the parsed
// value, and not echoing the input, is what makes filled-in defaults and the order of actions
// visible to the comparison.
std::string read(std::string_view text) {
  auto proposal = parse_canvas_output(text);
  if (!proposal) return "ERR " + proposal.error().text();
  return "OK " + json::to_json_text(*proposal);
}

// The whole numbers here come back as 0.0 and 1.0 in the expected texts, since bounds are written
// out as floating point.
constexpr std::string_view kBounds = R"({"x":0,"y":0,"width":1,"height":1})";

TEST(CanvasOutput, ReadsEitherShape) {
  const std::string bounds(kBounds);
  struct Case {
    std::string input;
    std::string want;
  };
  // Columns count from 1: in the trailing-comma row the closing brace is character 15, and in the
  // trailing-characters row the x is character 16. A repeated answer keeps the last value. An
  // array is read by position, so its first element is the answer. The field names a refusal
  // offers depend on the input: two when actions is present, five in the row without it.
  const Case cases[] = {
      {R"({"answer":"a"})", R"(OK {"answer":"a","actions":[]})"},
      {R"( ["a"] )", R"(OK {"answer":"a","actions":[]})"},
      {"{}", "ERR missing field `answer`"},
      {R"({"answer":"a",})", "ERR trailing comma at line 1 column 15"},
      {R"({"answer":"a"} x)", "ERR trailing characters at line 1 column 16"},
      {R"({"answer":"a","answer":"b"})", R"(OK {"answer":"b","actions":[]})"},
      {R"({"answer":"a","actions":[]})", R"(OK {"answer":"a","actions":[]})"},
      {R"({"answer":"a","actions":[],"create_documents":[]})",
       "ERR unknown field `create_documents`, expected `answer` or `actions`"},
      {R"({"answer":"a","create_documents":[],"extra":1})",
       "ERR unknown field `extra`, expected one of `answer`, `create_documents`, `move_objects`, `replace_excerpts`, "
       "`create_relations`"},
      {R"({"answer":"a","create_documents":[{"key":"k","title":"t","text":"x","kind":"pdf","bounds":)" + bounds + "}]}",
       "ERR unknown variant `pdf`, expected `note` or `discussion`"},
      // Relations listed first still come after documents, moves and rewrites.
      {R"({"answer":"a","create_relations":[{"key":"r","source_kind":"created","source_id":"k1",)"
       R"("target_kind":"scene","target_id":"o","label":"l"},{"key":"r2","source_kind":"anchor","source_id":"n",)"
       R"("target_kind":"document","target_id":"d","label":"m","preserved_operations":["p"]}],)"
       R"("replace_excerpts":[{"anchor_id":"n","expected_version":2,"replacement":"x"}],)"
       R"("move_objects":[{"object_id":"o","bounds":)" + bounds +
           R"(}],"create_documents":[{"key":"k1","title":"t","text":"x","kind":"discussion","bounds":)" + bounds +
           R"(,"source_numbers":[1]}]})",
       R"(OK {"answer":"a","actions":[{"type":"create_document","key":"k1","title":"t","text":"x","kind":"discussion",)"
       R"("bounds":{"x":0.0,"y":0.0,"width":1.0,"height":1.0},"source_numbers":[1],"source_object_ids":[]},)"
       R"({"type":"move_object","object_id":"o","bounds":{"x":0.0,"y":0.0,"width":1.0,"height":1.0}},)"
       R"({"type":"replace_excerpt","anchor_id":"n","expected_version":2,"replacement":"x"},)"
       R"({"type":"create_relation","key":"r","source":{"type":"created","key":"k1"},"target":{"type":"scene",)"
       R"("object_id":"o"},"label":"l","conditions":"","counterexamples":"","source_numbers":[],"mapping":"",)"
       R"("preserved_operations":[],"missing_proof":"","next_validation":""},{"type":"create_relation","key":"r2",)"
       R"("source":{"type":"anchor","id":"n"},"target":{"type":"document","id":"d"},"label":"m","conditions":"",)"
       R"("counterexamples":"","source_numbers":[],"mapping":"","preserved_operations":["p"],"missing_proof":"",)"
       R"("next_validation":""}]})"},
      {R"({"answer":"a","create_documents":[{"key":"k","title":"t","text":"x","kind":"note","bounds":)" + bounds + "}]}",
       R"(OK {"answer":"a","actions":[{"type":"create_document","key":"k","title":"t","text":"x","kind":"note",)"
       R"("bounds":{"x":0.0,"y":0.0,"width":1.0,"height":1.0},"source_numbers":[],"source_object_ids":[]}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read(c.input), c.want);
  }
}

}  // namespace
}  // namespace qw::proposals
