/*
 * Checks how a canvas, the objects on it and the body that saves it are read from JSON and written
 * back. The table drives the readers through the shared run_cases helper; the rest follows a list
 * of objects through its stored text and back, and ends with a number that JSON cannot hold. A
 * refused body carries a status as well as a text: in these rows 422 marks valid JSON of the wrong
 * shape and 400 marks text that fails as JSON.
 */
#include "records/scene_canvas.h"

#include <cmath>

#include <gtest/gtest.h>

#include "reading.h"

namespace qw::records {
namespace {

using testing::Form;
using testing::read_as;

TEST(CanvasRecords, CanvasesObjectsAndTheSaveBody) {
  constexpr auto canvas = read_as<Canvas>;
  constexpr auto object = read_as<CanvasObject>;
  constexpr auto update = read_as<CanvasUpdate>;
  // The missing editor_state is filled in as null and the unknown "color" is dropped, so the
  // object form and the seven-element array share this one result.
  const std::string bare = R"(OK {"id":"c","workspace_id":"w","name":"n","revision":-2,"objects":[],"editor_state":null,"updated_at":"u"})";
  // Leaving out editor_state works only in the object form: an update given as [1,"n",[]] is
  // refused for its length. An array with too many elements fails as trailing characters, at the
  // column of the first surplus one. Unlike a parsed value, a body refuses a repeated key even
  // when both values are equal. -0 counts as a floating point number, so it is refused as a
  // revision but kept as the coordinate -0.0.
  testing::run_cases({
      {canvas, Form::body, R"({"id":"c","workspace_id":"w","name":"n","revision":-2,"objects":[],"updated_at":"u","color":1})", bare},
      {canvas, Form::body, R"(["c","w","n",-2,[],null,"u"])", bare},
      {canvas, Form::body, R"(["c","w","n",-2,[],null])", "422 invalid length 6, expected struct Canvas with 7 elements at line 1 column 24"},
      {canvas, Form::body, R"(["c","w","n",-2,[],null,"u",1])", "400 trailing characters at line 1 column 29"},
      {canvas, Form::body, R"({"revision":1.0})", "422 revision: invalid type: floating point `1.0`, expected i64 at line 1 column 15"},
      {canvas, Form::body, R"({"revision":-0})", "422 revision: invalid type: floating point `-0.0`, expected i64 at line 1 column 14"},
      {canvas, Form::body, R"({"name":"a","name":"a"})", "422 duplicate field `name` at line 1 column 18"},
      {canvas, Form::body, R"({"workspace_id":"w"})", "422 missing field `id` at line 1 column 20"},
      {canvas, Form::body, R"({"objects":[{"id":"o","document_id":"d","x":1,"y":2,"width":3}]})",
       "422 objects[0]: missing field `height` at line 1 column 62"},
      {canvas, Form::value, R"({"id":"c","workspace_id":"w","name":"n","revision":1,"objects":[],"editor_state":{"b":[],"a":1},"updated_at":"u"})",
       R"(OK {"id":"c","workspace_id":"w","name":"n","revision":1,"objects":[],"editor_state":{"a":1,"b":[]},"updated_at":"u"})"},
      {object, Form::body, R"(["o","d",10,-0,1e16,1e-7])", R"(OK {"id":"o","document_id":"d","x":10.0,"y":-0.0,"width":1e16,"height":1e-7})"},
      {object, Form::body, R"({"x":true})", "422 x: invalid type: boolean `true`, expected f64 at line 1 column 9"},
      {update, Form::body, R"({"expected_revision":3,"name":"","objects":[],"revision":9})",
       R"(OK {"expected_revision":3,"name":"","objects":[],"editor_state":null})"},
      {update, Form::body, R"({"objects":[]})", "422 missing field `expected_revision` at line 1 column 14"},
      {update, Form::body, R"({"expected_revision":3.0})",
       "422 expected_revision: invalid type: floating point `3.0`, expected i64 at line 1 column 24"},
      {update, Form::body, R"([1,"n",[]])", "422 invalid length 3, expected struct CanvasUpdate with 4 elements at line 1 column 10"},
      {update, Form::body, R"([1,"n",[],null,1])", "400 trailing characters at line 1 column 16"},
      {update, Form::body, "[1,\"n\",[],{\"k\":\"v\"}]\n\n", R"(OK {"expected_revision":1,"name":"n","objects":[],"editor_state":{"k":"v"}})"},
  });
  // Compares the whole refusal, with the leading sentence that the table's rows do not show. An
  // empty body fails at column 0, before any character is read.
  EXPECT_EQ(parse_canvas_update_body("application/json", "").error(),
            (json::Refusal{400, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"}));
  std::vector<CanvasObject> objects{{"o", "d", 100, 0.5, 1, 2}};
  std::string column = write_canvas_objects_json(objects).value();
  EXPECT_EQ(column, R"([{"id":"o","document_id":"d","x":100.0,"y":0.5,"width":1.0,"height":2.0}])");
  // The stored text must give back equal objects, so the writer and this reader have to change
  // together.
  EXPECT_EQ(deserialize_canvas_objects_json(column).value(), objects);
  // Going through a JSON value sorts the keys by bytes, hence "height" before "id", whereas the
  // column text above keeps the order of the fields.
  EXPECT_EQ(json::to_json_text(canvas_to_value(Canvas{"c", "w", "n", 1, objects, std::nullopt, "u"})),
            R"({"editor_state":null,"id":"c","name":"n","objects":[{"document_id":"d","height":2.0,"id":"o",)"
            R"("width":1.0,"x":100.0,"y":0.5}],"revision":1,"updated_at":"u","workspace_id":"w"})");
  // A card that would be stored with null in place of a coordinate is refused instead.
  objects[0].height = std::nan("");
  // The column counts in the text that would have been stored: 72 is the last letter of the null
  // after "height".
  EXPECT_EQ(write_canvas_objects_json(objects).error().text(), "invalid type: null, expected f64 at line 1 column 72");
}

}  // namespace
}  // namespace qw::records
