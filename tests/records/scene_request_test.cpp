/*
 * Checks the body of a scene request, which may take either of two shapes with no tag to tell them
 * apart: a projection with its materials, or a scene naming a canvas and an expected revision. One
 * test sorts bodies into shape or refusal, one looks at the fields and defaults of each shape, and
 * one reads the nested projection records by themselves. Those records are read alone because a
 * fault inside a whole request is reported only as a general mismatch, which hides its cause.
 */
#include "records/scene_request.h"

#include <gtest/gtest.h>

#include "reading.h"

namespace qw::records {
namespace {

using testing::Form;
using testing::read_as;

// One text answers wrong types, absent keys and bad lengths alike; it names no field and no
// position.
constexpr std::string_view kMismatch = "422 data did not match any variant of untagged enum SceneRequest";

// A full projection that both tests below splice into a request. Its null viewport, numeric
// reference tag and link are each checked later, so a change here can break those expectations.
constexpr std::string_view kProjection =
    R"({"workspace_id":"w","canvas_id":"c","canvas_revision":-1,"entry":"e","viewport":null,"objects":[)"
    R"({"instance_id":"i","kind":"link","ref":{"type":1,"anchor_id":"a","document_id":"d","version":2},)"
    R"("title":"t","text":"x","formulas":[],"parent_ids":[],"child_ids":[],"link":{"label":"l",)"
    R"("source_point":[0,1]}}]})";

// Reduces a parse to a short word for the shape, or to the status and the reason.
std::string scene_request(std::string_view body) {
  auto r = parse_scene_request_body("application/json", body);
  // Cuts the text after its first ": " only, so a path such as "objects: " in the reason survives.
  // This relies on every refusal text having a leading part that ends in ": ".
  if (!r) return std::to_string(r.error().status) + " " + r.error().text.substr(r.error().text.find(": ") + 2);
  return std::holds_alternative<ProjectionInput>(*r) ? "projection" : "scene";
}

TEST(SceneRequestBody, ShapesAndMismatches) {
  const std::string mismatch(kMismatch);
  struct Case {
    std::string body;
    std::string want;
  };
  // A JSON syntax error wins over the mismatch: [1,] is reported as a trailing comma with status
  // 400, at column 68 where the bracket closes. Keys left out take defaults, but null for
  // inherit_discussion_sources is a mismatch, while null for entry is fine. A "projection" key
  // holding {} fits neither shape, even beside a complete scene. The long array ending in a stray
  // 1 gives the mismatch too, not the trailing characters error.
  const Case cases[] = {
      {R"({"question":"q","projection":)" + std::string(kProjection) + R"(,"materials":[]})", "projection"},
      {R"({"question":"q","canvas_id":"c","expected_revision":-1,"objects":[]})", "scene"},
      {R"(["q","discussion","c",3,[]])", "scene"},
      {R"({"question":"q","canvas_id":"c","expected_revision":3,"objects":[],"mode":{"canvas":null},"viewport":{"x":2},"entry":null})", "scene"},
      {R"({"question":"q","canvas_id":"c","expected_revision":3,"objects":[],"inherit_discussion_sources":null})", mismatch},
      {R"({"question":"q","canvas_id":"c","expected_revision":3,"objects":[],"projection":{}})", mismatch},
      {R"({"question":"q","canvas_id":"c","expected_revision":3,"objects":[],"mode":{"canvas":{}}})", mismatch},
      {R"({"question":"q","canvas_id":"c","expected_revision":3,"objects":[],"mode":"Canvas"})", mismatch},
      {R"({"question":"q","canvas_id":"c","expected_revision":3.0,"objects":[]})", mismatch},
      {R"({"question":"q","canvas_id":"c","expected_revision":"3","objects":[]})", mismatch},
      {R"({"question":"q","canvas_id":"c","expected_revision":3,"objects":[{"id":"o"}]})", mismatch},
      {R"(["q"])", mismatch},
      {"[]", mismatch},
      {"{}", mismatch},
      {R"("q")", mismatch},
      {R"(["q","discussion","c",3,[],[],[],[],{},null,null,[],true,[],1])", mismatch},
      {R"({"question":"q","canvas_id":"c","expected_revision":3,"objects":[1,]})", "400 objects: trailing comma at line 1 column 68"},
      {R"({"question":"q","canvas_id":"c","expected_revision":3,"objects":[]} {})", "400 trailing characters at line 1 column 69"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(scene_request(c.body), c.want);
  }
}

TEST(SceneRequestBody, DefaultsOfEachShape) {
  // Gives just the four keys a scene needs, so what is checked below comes from defaults.
  auto scene = parse_scene_request_body(
      "application/json", R"({"question":"q","canvas_id":"c","expected_revision":3,"objects":[]})");
  // Stops the test here on failure, because the next line dereferences the result.
  ASSERT_TRUE(scene.has_value());
  const auto& s = std::get<SceneContextInput>(*scene);
  EXPECT_EQ(s.mode, ContextMode::discussion);
  EXPECT_TRUE(s.inherit_discussion_sources);
  EXPECT_EQ(s.write_scope, WriteScope{});
  EXPECT_FALSE(s.viewport.has_value());
  EXPECT_FALSE(s.entry.has_value());

  // The two materials use the two accepted forms, an object and an array in the order key, group,
  // objectId, include, legacy.
  auto projection = parse_scene_request_body(
      "application/json", R"({"question":"q","projection":)" + std::string(kProjection) +
                              R"(,"materials":[{"key":"k","group":"g","objectId":"i","include":true,"legacy":null},)"
                              R"(["k","g","i",false,{"document_id":"d"}]]})");
  ASSERT_TRUE(projection.has_value());
  const auto& p = std::get<ProjectionInput>(*projection);
  // The null is kept as a JSON value; leaving the key out is an error, as the first row of the
  // next test shows.
  EXPECT_TRUE(p.projection.viewport.is_null());
  ASSERT_EQ(p.projection.objects.size(), 1u);
  // The tag 1 in the text selects the anchor variant, whose fields are the anchor, the document
  // and the version.
  EXPECT_EQ(p.projection.objects[0].ref, Reference(ReferenceAnchor{"a", "d", 2}));
  EXPECT_EQ(p.projection.objects[0].link->source_point, (Point{0, 1}));
  ASSERT_EQ(p.materials.size(), 2u);
  // Here null means no legacy reference at all, unlike the null viewport above.
  EXPECT_FALSE(p.materials[0].legacy.has_value());
  EXPECT_EQ(p.materials[1].legacy, MaterialReference(ObjectOnly<MaterialDocument>{{"d"}}));
}

TEST(SceneRequestBody, ProjectionRecords) {
  constexpr auto projection = read_as<Projection>;
  constexpr auto object = read_as<ProjectedObject>;
  constexpr auto layout = read_as<Layout>;
  constexpr auto material = read_as<Material>;
  // Errors surface as keys are met, before absent fields are looked for: a null entry is reported
  // although "objects" is missing as well. A layout ignores the unknown "z", and its two length
  // errors are worded differently, six elements being too many and four too few. A legacy
  // reference holding both ids is read as the anchor form and loses its document_id; given as an
  // array it matches nothing. A repeated "legacy" is refused even when both are null.
  testing::run_cases({
      {projection, Form::buffered, R"({"workspace_id":"w","canvas_id":"c","canvas_revision":1,"entry":"e","objects":[]})",
       "ERR missing field `viewport`"},
      {projection, Form::buffered, R"({"workspace_id":"w","canvas_id":"c","canvas_revision":1,"entry":null})",
       "ERR invalid type: null, expected a string"},
      {projection, Form::buffered, R"({"canvas_revision":9223372036854775808})",
       "ERR invalid value: integer `9223372036854775808`, expected i64"},
      {object, Form::buffered, R"(["i","text",{"type":"editor"},"t","x",[],null,[],[],null])",
       "ERR invalid length 10, expected struct ProjectedObject with 11 elements"},
      {object, Form::buffered, R"({"instance_id":"i","kind":"k","ref":null})",
       "ERR invalid type: null, expected internally tagged enum Reference"},
      {layout, Form::buffered, R"({"x":1,"y":2,"width":3,"height":4,"rotate":0,"z":[]})",
       R"(OK {"x":1.0,"y":2.0,"width":3.0,"height":4.0,"rotate":0.0})"},
      {layout, Form::buffered, "[1,2,3,4,5,6]", "ERR invalid length 6, expected 5 elements in sequence"},
      {layout, Form::buffered, "[1,2,3,4]", "ERR invalid length 4, expected struct Layout with 5 elements"},
      {material, Form::buffered, R"({"key":"k","group":"g","objectId":"i","include":"true"})",
       R"(ERR invalid type: string "true", expected a boolean)"},
      {material, Form::buffered, R"({"key":"k","group":"g","objectId":"i","include":true,"legacy":["a"]})",
       "ERR data did not match any variant of untagged enum MaterialReference"},
      {material, Form::buffered, R"({"key":"k","group":"g","objectId":"i","include":true,"legacy":{"anchor_id":"a","document_id":"d"}})",
       R"(OK {"key":"k","group":"g","objectId":"i","include":true,"legacy":{"anchor_id":"a"}})"},
      {material, Form::buffered, R"({"legacy":null,"legacy":null})", "ERR duplicate field `legacy`"},
  });
}

}  // namespace
}  // namespace qw::records
