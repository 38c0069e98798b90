/*
 * Checks the JSON forms of scene records and of a run's origin: what each reader accepts, how it
 * words a refusal, and what is written back. Tables pair a reader with a way of feeding it, since
 * the same text can fail differently as a request body, a buffered value, a parsed value or plain
 * text. Further tests cover writing lists, comparing lists of scene objects, the schema for
 * bounds, and numbers that are not finite. The last of these matters because JSON has no spelling
 * for such numbers, and they turn into null.
 */
#include "records/scene.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "reading.h"
#include "records/run.h"

namespace qw::records {
namespace {

using testing::Form;
using testing::read_as;

// Each constant fixes the record type of the shared reader, so table rows stay short and one table
// can mix types.
constexpr auto kBounds = read_as<Bounds>;
constexpr auto kScope = read_as<WriteScope>;
constexpr auto kPoint = read_as<Point>;
constexpr auto kObject = read_as<SceneObject>;
constexpr auto kSnapshot = read_as<SceneSnapshot>;
constexpr auto kOrigin = read_as<RunOrigin>;

// What an object with only an id and a kind reads as: twenty fields are written, with absent ones
// as null, empty or 0.0, and read_scope as "reference". A change to a default shows up here first.
constexpr std::string_view kBareObject =
    R"(OK {"id":"o","kind":"idea","bounds":null,"rotation":0.0,"parent_id":null,"document_id":null,"version":null,)"
    R"("anchor_id":null,"relation_id":null,"source_id":null,"target_id":null,"text":"","label":"","parent_ids":[],)"
    R"("child_ids":[],"formulas":[],"source_point":null,"target_point":null,"unreadable":null,"read_scope":"reference"})";

// The text [1,2,3,4,5] is refused as bounds in three ways. A body stops after the fourth element
// and reports trailing characters at column 10, where the 5 stands; a buffered value expects "4
// elements in sequence"; a parsed value expects "fewer elements in array". Code that matches on
// these messages has to know which path the input took.
TEST(SceneRecords, BoundsPointsAndWriteScopes) {
  // Every field of a write scope has a default, so {} and [] both give this result, which allows
  // nothing to be created. Bounds have no defaults and need all four numbers.
  const std::string default_scope = R"(OK {"allow_create":false,"object_ids":[],"bounds":null})";
  // The sign of a size is not checked, so a width of -3 is read as it stands. Bounds and write
  // scopes refuse unknown keys. A point is an array only: an object with x and y is refused. 1e400
  // is too large for a double and gives status 400, whereas a string in place of a number gives
  // 422.
  testing::run_cases({
      {kBounds, Form::body, R"({"height":4,"x":1,"y":-2.5,"width":-3})", R"(OK {"x":1.0,"y":-2.5,"width":-3.0,"height":4.0})"},
      {kBounds, Form::body, R"({"x":1,"z":2})",
       "422 z: unknown field `z`, expected one of `x`, `y`, `width`, `height` at line 1 column 10"},
      {kBounds, Form::body, R"({"x":1,"y":2,"width":3})", "422 missing field `height` at line 1 column 23"},
      {kBounds, Form::body, R"({"x":1,"x":2})", "422 duplicate field `x` at line 1 column 10"},
      {kBounds, Form::body, "[1,2,3,4]", R"(OK {"x":1.0,"y":2.0,"width":3.0,"height":4.0})"},
      {kBounds, Form::body, "[1,2,3]", "422 invalid length 3, expected struct Bounds with 4 elements at line 1 column 7"},
      {kBounds, Form::body, "[1,2,3,4,5]", "400 trailing characters at line 1 column 10"},
      {kBounds, Form::buffered, "[1,2,3,4,5]", "ERR invalid length 5, expected 4 elements in sequence"},
      {kBounds, Form::value, "[1,2,3,4,5]", "ERR invalid length 5, expected fewer elements in array"},
      {kBounds, Form::body, R"({"x":"10"})", R"(422 x: invalid type: string "10", expected f64 at line 1 column 9)"},
      {kBounds, Form::body, "null", "422 invalid type: null, expected struct Bounds at line 1 column 4"},
      {kBounds, Form::body, R"({"x":1e400})", "400 x: number out of range at line 1 column 10"},
      {kScope, Form::body, "{}", default_scope},
      {kScope, Form::body, "[]", default_scope},
      {kScope, Form::body, R"([true,["a"],[0,0,1,1]])",
       R"(OK {"allow_create":true,"object_ids":["a"],"bounds":{"x":0.0,"y":0.0,"width":1.0,"height":1.0}})"},
      {kScope, Form::body, R"({"allow_create":null})",
       "422 allow_create: invalid type: null, expected a boolean at line 1 column 20"},
      {kScope, Form::body, R"({"region":{}})",
       "422 region: unknown field `region`, expected one of `allow_create`, `object_ids`, `bounds` at line 1 column 9"},
      {kScope, Form::body, R"({"object_ids":[1]})",
       "422 object_ids[0]: invalid type: integer `1`, expected a string at line 1 column 16"},
      {kScope, Form::buffered, "[false,[],null,1]", "ERR invalid length 4, expected 3 elements in sequence"},
      {kPoint, Form::body, "[3,4]", "OK [3.0,4.0]"},
      {kPoint, Form::body, "[3]", "422 invalid length 1, expected an array of length 2 at line 1 column 3"},
      {kPoint, Form::body, R"({"x":3,"y":4})", "422 invalid type: map, expected an array of length 2 at line 1 column 0"},
      {kPoint, Form::body, "[1,2,3]", "400 trailing characters at line 1 column 6"},
      {kPoint, Form::body, R"(["a",1])", R"(422 [0]: invalid type: string "a", expected f64 at line 1 column 4)"},
      {kPoint, Form::buffered, "[1,2,3]", "ERR invalid length 3, expected 2 elements in sequence"},
      {kPoint, Form::buffered, "[1]", "ERR invalid length 1, expected an array of length 2"},
      {kPoint, Form::value, "true", "ERR invalid type: boolean `true`, expected an array of length 2"},
  });
}

TEST(SceneRecords, SceneObjects) {
  // Several spellings must lead to the same object: absent fields, explicit nulls, a short array,
  // and the kind as a one-key map.
  const std::string bare(kBareObject);
  // In an object the bounds may be left out, but in an array their place must be filled:
  // ["o","idea",null] is read while ["o","idea"] is refused. The places after them may be missing.
  // Null is accepted for optional fields such as version, but not for text, rotation or formulas,
  // which have defaults yet are not optional. A null read_scope gives status 400, not the 422 of
  // an unknown name. The last row has a twenty-first element and fails on it as trailing
  // characters.
  testing::run_cases({
      {kObject, Form::body, R"({"id":"o","kind":"idea"})", bare},
      {kObject, Form::body, R"(["o","idea",null])", bare},
      {kObject, Form::body, R"({"id":"o","kind":{"idea":null},"bounds":null,"version":null})", bare},
      {kObject, Form::buffered, R"({"kind":{"idea":{}},"id":"o"})", bare},
      {kObject, Form::body, R"(["o","idea"])",
       "422 invalid length 2, expected struct SceneObject with 20 elements at line 1 column 12"},
      {kObject, Form::body, R"({"kind":"idea"})", "422 missing field `id` at line 1 column 15"},
      {kObject, Form::body, R"({"id":"o"})", "422 missing field `kind` at line 1 column 10"},
      {kObject, Form::body, R"({"id":"o","kind":"idea","note":1})",
       "422 note: unknown field `note`, expected one of `id`, `kind`, `bounds`, `rotation`, `parent_id`, "
       "`document_id`, `version`, `anchor_id`, `relation_id`, `source_id`, `target_id`, `text`, `label`, "
       "`parent_ids`, `child_ids`, `formulas`, `source_point`, `target_point`, `unreadable`, `read_scope` at line 1 "
       "column 30"},
      {kObject, Form::body, R"({"bounds":null,"bounds":null})", "422 duplicate field `bounds` at line 1 column 23"},
      {kObject, Form::body, R"({"kind":"Idea"})",
       "422 kind: unknown variant `Idea`, expected one of `document`, `fragment`, `idea`, `text`, `shape`, `frame`, "
       "`group`, `drawing`, `connector`, `discussion`, `image` at line 1 column 14"},
      {kObject, Form::body, R"({"read_scope":"Full"})",
       "422 read_scope: unknown variant `Full`, expected one of `reference`, `excerpt`, `full`, `inline` at line 1 "
       "column 20"},
      {kObject, Form::body, R"({"read_scope":null})", "400 read_scope: expected value at line 1 column 15"},
      {kObject, Form::body, R"({"text":null})", "422 text: invalid type: null, expected a string at line 1 column 12"},
      {kObject, Form::body, R"({"rotation":null})", "422 rotation: invalid type: null, expected f64 at line 1 column 16"},
      {kObject, Form::body, R"({"formulas":null})", "422 formulas: invalid type: null, expected a sequence at line 1 column 16"},
      {kObject, Form::body, R"({"version":2.5})", "422 version: invalid type: floating point `2.5`, expected i64 at line 1 column 14"},
      {kObject, Form::body, R"({"source_point":[1]})",
       "422 source_point: invalid length 1, expected an array of length 2 at line 1 column 19"},
      {kObject, Form::body,
       R"(["c","connector",[0,0,1,1],3,"p","d",-2,"a","r","s","t","x","l",["p"],["c"],["f"],[0,1],null,"u","inline"])",
       R"(OK {"id":"c","kind":"connector","bounds":{"x":0.0,"y":0.0,"width":1.0,"height":1.0},"rotation":3.0,)"
       R"("parent_id":"p","document_id":"d","version":-2,"anchor_id":"a","relation_id":"r","source_id":"s",)"
       R"("target_id":"t","text":"x","label":"l","parent_ids":["p"],"child_ids":["c"],"formulas":["f"],)"
       R"("source_point":[0.0,1.0],"target_point":null,"unreadable":"u","read_scope":"inline"})"},
      {kObject, Form::body, R"(["o","idea",null,0,null,null,null,null,null,null,null,"","",[],[],[],null,null,null,"full",1])",
       "400 trailing characters at line 1 column 92"},
  });
}

TEST(SceneRecords, SceneSnapshots) {
  // Shared by rows that leave out viewport and entry and rows that give them as null, and by both
  // spellings of an empty write scope, {} and [].
  const std::string bare =
      R"(OK {"canvas_id":"v","revision":-1,"objects":[],"relations":[],"write_scope":{"allow_create":false,)"
      R"("object_ids":[],"bounds":null},"viewport":null,"entry":null})";
  // Unlike a scene object, a snapshot ignores unknown keys such as "x". As an array it needs five
  // elements, up to the write scope. The viewport is free JSON whose keys come back sorted, so
  // "b","a" is written as "a","b". Errors inside lists carry the index, as in objects[1]. The last
  // row gives a relation of four elements yet reports length 6, so the number in that message is
  // not always the count of elements given.
  testing::run_cases({
      {kSnapshot, Form::body, R"({"canvas_id":"v","revision":-1,"objects":[],"relations":[],"write_scope":{},"x":[1]})", bare},
      {kSnapshot, Form::body, R"(["v",-1,[],[],[]])", bare},
      {kSnapshot, Form::body, R"(["v",-1,[],[],[],null,null])", bare},
      {kSnapshot, Form::body, R"(["v",-1,[],[],[],{"b":1,"a":2},"e"])",
       R"(OK {"canvas_id":"v","revision":-1,"objects":[],"relations":[],"write_scope":{"allow_create":false,)"
       R"("object_ids":[],"bounds":null},"viewport":{"a":2,"b":1},"entry":"e"})"},
      {kSnapshot, Form::body, R"(["v",-1,[],[]])",
       "422 invalid length 4, expected struct SceneSnapshot with 7 elements at line 1 column 14"},
      {kSnapshot, Form::body, R"(["v",-1,[],[],[],null,null,1])", "400 trailing characters at line 1 column 28"},
      {kSnapshot, Form::body, R"({"canvas_id":"v","objects":[],"relations":[]})",
       "422 missing field `revision` at line 1 column 45"},
      {kSnapshot, Form::body, R"({"revision":3.0})", "422 revision: invalid type: floating point `3.0`, expected i64 at line 1 column 15"},
      {kSnapshot, Form::body, R"({"objects":[{"id":"o","kind":"idea"},{"id":"p"}]})",
       "422 objects[1]: missing field `kind` at line 1 column 47"},
      {kSnapshot, Form::body, R"({"relations":[["r","w","s","t"]]})",
       "422 relations[0]: invalid length 6, expected struct Relation with 12 elements at line 1 column 31"},
  });
  // An empty list is still written as a JSON array, never as empty text.
  EXPECT_EQ(scene_snapshots_to_json({}), "[]");
  SceneSnapshot s{"v", 2, {}, {}, {}, std::nullopt, "e"};
  // The same snapshot twice gives two entries: nothing is merged, and fields keep their own order
  // instead of being sorted.
  EXPECT_EQ(scene_snapshots_to_json({s, s}),
            R"([{"canvas_id":"v","revision":2,"objects":[],"relations":[],"write_scope":{"allow_create":false,)"
            R"("object_ids":[],"bounds":null},"viewport":null,"entry":"e"},{"canvas_id":"v","revision":2,"objects":[],)"
            R"("relations":[],"write_scope":{"allow_create":false,"object_ids":[],"bounds":null},"viewport":null,)"
            R"("entry":"e"}])");
}

// An origin read as plain text reports errors with a position but no status. The body row shows
// the same result for good input, with a region given as an array.
TEST(RunRecords, RunOrigin) {
  const std::string bare = R"(OK {"canvas_id":"c","source_ids":[],"write_region":null})";
  // The region may be left out of the object form, but an array must hold all three elements, so
  // ["c",[]] is refused. Unknown keys are skipped whatever they hold, here a nested "note". A
  // repeated write_region is refused even though both are null, so the reader tracks that the key
  // was seen, not just its value.
  testing::run_cases({
      {kOrigin, Form::text, R"({"canvas_id":"c","source_ids":[]})", bare},
      {kOrigin, Form::text, R"(["c",[],null])", bare},
      {kOrigin, Form::text, R"(["c",[]])", "ERR invalid length 2, expected struct RunOrigin with 3 elements at line 1 column 8"},
      {kOrigin, Form::text, R"(["c",[],null,1])", "ERR trailing characters at line 1 column 14"},
      {kOrigin, Form::text, R"({"canvas_id":"c","source_ids":["a"],"note":{"x":[1,2]}})",
       R"(OK {"canvas_id":"c","source_ids":["a"],"write_region":null})"},
      {kOrigin, Form::text, R"({"canvas_id":"c","canvas_id":"d","source_ids":[]})",
       "ERR duplicate field `canvas_id` at line 1 column 28"},
      {kOrigin, Form::text, R"({"source_ids":[]})", "ERR missing field `canvas_id` at line 1 column 17"},
      {kOrigin, Form::text, R"({"canvas_id":"c"})", "ERR missing field `source_ids` at line 1 column 17"},
      {kOrigin, Form::text, R"({"canvas_id":"c","source_ids":[],"write_region":null,"write_region":null})",
       "ERR duplicate field `write_region` at line 1 column 67"},
      {kOrigin, Form::body, R"({"canvas_id":"c","source_ids":[],"write_region":[1,2,3,4]})",
       R"(OK {"canvas_id":"c","source_ids":[],"write_region":{"x":1.0,"y":2.0,"width":3.0,"height":4.0}})"},
      {kOrigin, Form::text, "null", "ERR invalid type: null, expected struct RunOrigin at line 1 column 4"},
  });
  // The four numbers cover the spellings the writer uses: 0 becomes 0.0, 0.5 stays plain, and 1e16
  // and 1e-7 keep an exponent.
  RunOrigin origin{"c", {"a", "b"}, Bounds{0, 0.5, 1e16, 1e-7}};
  std::string text = write_run_origin_json(origin).value();
  EXPECT_EQ(text, R"({"canvas_id":"c","source_ids":["a","b"],"write_region":{"x":0.0,"y":0.5,"width":1e16,"height":1e-7}})");
  // Exact equality, so the written digits must give back the same doubles.
  EXPECT_EQ(deserialize_run_origin_json(text).value(), origin);
  // A region that would be stored as null and never read back is refused instead.
  origin.write_region->width = std::numeric_limits<double>::infinity();
  // Column 84 is the end of the null after "width" in the text that would have been stored, so the
  // refusal reads like the error that a later read would give.
  EXPECT_EQ(write_run_origin_json(origin).error().text(), "invalid type: null, expected f64 at line 1 column 84");
}

TEST(SceneRecords, SceneObjectListsEqual) {
  // The base object; each copy below changes one thing, so a failed check points to a single
  // field.
  SceneObject a{.id = "a", .kind = SceneObjectKind::idea, .bounds = Bounds{0, 0, 1, 1}, .parent_ids = {"p", "q"}};
  SceneObject negative_zero = a;
  negative_zero.bounds->x = -0.0;
  SceneObject reordered = a;
  reordered.parent_ids = {"q", "p"};
  SceneObject nan = a;
  nan.rotation = std::nan("");
  SceneObject other_scope = a;
  other_scope.read_scope = ReadScope::full;
  EXPECT_TRUE(scene_objects_equal({}, {}));
  // 0.0 and -0.0 are equal as doubles although they are written differently, so comparing the JSON
  // texts would give another answer here.
  EXPECT_TRUE(scene_objects_equal({a}, {negative_zero}));
  // The order of ids counts: p,q is not equal to q,p.
  EXPECT_FALSE(scene_objects_equal({a}, {reordered}));
  // NaN is not equal to itself, so an object with a NaN rotation differs even from its own copy.
  EXPECT_FALSE(scene_objects_equal({nan}, {nan}));
  EXPECT_FALSE(scene_objects_equal({a}, {other_scope}));
  // Lists of different lengths are unequal, whichever is longer.
  EXPECT_FALSE(scene_objects_equal({a}, {a, a}));
  // A comparison that stopped at the end of the shorter list would call these equal, which is why
  // both orders are tried.
  EXPECT_FALSE(scene_objects_equal({a, a}, {a}));
}

TEST(SceneRecords, BoundsJsonSchema) {
  // Keys are sorted, but the "required" list keeps the order x, y, width, height. Forbidding
  // additional properties matches the reader, which refuses unknown keys in bounds.
  EXPECT_EQ(json::to_json_text(bounds_json_schema()),
            R"({"additionalProperties":false,"properties":{"height":{"format":"double","type":"number"},)"
            R"("width":{"format":"double","type":"number"},"x":{"format":"double","type":"number"},)"
            R"("y":{"format":"double","type":"number"}},"required":["x","y","width","height"],"type":"object"})");
}

// A non-finite number is written as null, each coordinate by itself.
TEST(SceneRecords, NonFiniteNumbersAreWrittenAsNull) {
  // The kind stays at its default, and its written name counts towards column 57 below; a default
  // with a name of another length would move that column.
  SceneObject o;
  o.id = "o";
  o.rotation = std::numeric_limits<double>::quiet_NaN();
  // Only the second coordinate is infinite, to show that the first survives and the point is not
  // replaced by null as a whole.
  o.source_point = Point{1, std::numeric_limits<double>::infinity()};
  // Plain writing reports no error for such numbers, unlike write_run_origin_json, which refuses
  // them.
  std::string text = json::to_json_text(o);
  EXPECT_NE(text.find(R"("rotation":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("source_point":[1.0,null])"), std::string::npos) << text;
  // The same rule holds on the way through a JSON value, here with the first coordinate.
  EXPECT_EQ(json::to_json_text(json::to_json_value(Point{std::nan(""), 2})), "[null,2.0]");
  // Read back, such a null is refused where a number is required.
  EXPECT_EQ(json::from_json_text<SceneObject>(text).error().text(),
            "invalid type: null, expected f64 at line 1 column 57");
}

}  // namespace
}  // namespace qw::records
