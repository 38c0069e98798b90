/*
 * Pairs JSON inputs with the exact outcome of reading them into the context records: the compact
 * text of the record, or the refusal with its status, path and position. Table rows go to
 * run_cases, which calls a read_as reader in the given form and compares texts. An accepted record
 * is also written and read back by that reader and must come out equal. The remaining checks call
 * the named readers and writers directly and cover the content type, field numbers and the refusal
 * to store a context that could not be read again.
 */
#include "records/context.h"

#include <cmath>

#include <gtest/gtest.h>

#include "reading.h"

namespace qw::records {
namespace {

using testing::Form;
using testing::read_as;

// Each constant is the read_as instance for one record type, held as a plain function pointer so
// that rows for different types can share one table.
constexpr auto kContext = read_as<Context>;
constexpr auto kSource = read_as<ContextSource>;
constexpr auto kMessage = read_as<Message>;
constexpr auto kFreshness = read_as<Freshness>;
constexpr auto kFrozen = read_as<FrozenSource>;
constexpr auto kVisual = read_as<VisualInput>;
constexpr auto kInput = read_as<ContextInput>;

// The eleven required members, with room for more in front of the closing brace.
std::string context_with(std::string_view extra) {
  // extra has to be empty or start with a comma, since it is pasted in after created_at. Five
  // members are left out: inherited_context_ids, scenes, freshness, visuals and origin.
  return R"({"id":"c","workspace_id":"w","mode":"canvas","question":"q","document_ids":[],"anchor_ids":[],)"
         R"("ordered_document_ids":[],"sources":[],"messages":[],"character_count":0,"created_at":"t")" +
         std::string(extra) + "}";
}

// What the eleven members alone turn into: absent lists become empty, absent freshness and origin
// become null, and the text follows the record's own order, not that of the input.
constexpr std::string_view kBareContext =
    R"(OK {"id":"c","workspace_id":"w","mode":"canvas","question":"q","document_ids":[],"anchor_ids":[],)"
    R"("ordered_document_ids":[],"sources":[],"inherited_context_ids":[],"scenes":[],"messages":[],)"
    R"("character_count":0,"freshness":null,"visuals":[],"origin":null,"created_at":"t"})";

// In object form an unknown member such as note or Mode is skipped, a repeated one is refused even
// if both values are null, and a missing one is noticed only at the closing brace. A wrong value
// is therefore reported ahead of a missing id. The row that repeats sources shows that the key is
// refused before its value is read: the version 1.5 inside goes unmentioned.
TEST(ContextRecords, Context) {
  const std::string bare(kBareContext);
  // In array form the reported length is the index of the first element that is absent and has no
  // default, not the number sent. Eight elements give 10: inherited_context_ids and scenes at 8
  // and 9 fall back to empty, messages at 10 cannot. Twelve give 15, as freshness, visuals and
  // origin may be absent but created_at may not. The largest character_count accepted here,
  // 18446744073709551615, is 2^64 - 1.
  testing::run_cases({
      {kContext, Form::body, context_with(""), bare},
      {kContext, Form::text, context_with(R"(,"freshness":null,"origin":null,"note":{"a":[]},"Mode":"x")"), bare},
      {kContext, Form::body, context_with(R"(,"freshness":null,"freshness":null)"),
       "422 duplicate field `freshness` at line 1 column 212"},
      {kContext, Form::body, context_with(R"(,"scenes":null)"),
       "422 scenes: invalid type: null, expected a sequence at line 1 column 197"},
      {kContext, Form::body, R"({"workspace_id":"w"})", "422 missing field `id` at line 1 column 20"},
      {kContext, Form::body, R"({"id":"c","workspace_id":"w","Mode":"canvas"})", "422 missing field `mode` at line 1 column 45"},
      {kContext, Form::body,
       R"({"id":"c","workspace_id":"w","mode":"canvas","question":"q","document_ids":[],"anchor_ids":[],)"
       R"("ordered_document_ids":[],"character_count":0,"created_at":"t"})",
       "422 missing field `sources` at line 1 column 157"},
      {kContext, Form::body, R"({"mode":{"canvas":1}})", "422 mode.canvas: invalid type: integer `1`, expected unit at line 1 column 19"},
      {kContext, Form::body, R"({"mode":"Canvas"})",
       "422 mode: unknown variant `Canvas`, expected one of `discussion`, `rewrite`, `relation`, `canvas` at line 1 "
       "column 16"},
      // A mode is read by name only.
      {kContext, Form::body, R"({"mode":3})", "400 mode: expected value at line 1 column 9"},
      {kContext, Form::body, R"({"character_count":-1})",
       "422 character_count: invalid value: integer `-1`, expected usize at line 1 column 21"},
      {kContext, Form::body, R"({"character_count":1.0})",
       "422 character_count: invalid type: floating point `1.0`, expected usize at line 1 column 22"},
      {kContext, Form::body, R"(["c","w",{"canvas":null},"q",[],[],[],[],[],[],[],18446744073709551615,null,[],null,"t"])",
       R"(OK {"id":"c","workspace_id":"w","mode":"canvas","question":"q","document_ids":[],"anchor_ids":[],)"
       R"("ordered_document_ids":[],"sources":[],"inherited_context_ids":[],"scenes":[],"messages":[],)"
       R"("character_count":18446744073709551615,"freshness":null,"visuals":[],"origin":null,"created_at":"t"})"},
      {kContext, Form::body, R"(["c","w","canvas"])",
       "422 invalid length 3, expected struct Context with 16 elements at line 1 column 18"},
      {kContext, Form::body, R"(["c","w","canvas","q",[],[],[],[]])",
       "422 invalid length 10, expected struct Context with 16 elements at line 1 column 34"},
      {kContext, Form::body, R"(["c","w","canvas","q",[],[],[],[],[],[],[]])",
       "422 invalid length 11, expected struct Context with 16 elements at line 1 column 43"},
      {kContext, Form::body, R"(["c","w","canvas","q",[],[],[],[],[],[],[],0])",
       "422 invalid length 15, expected struct Context with 16 elements at line 1 column 45"},
      {kContext, Form::body, context_with(R"(,"sources":[{"number":1,"document_id":"d","version":1.5}])"),
       "422 duplicate field `sources` at line 1 column 193"},
      {kContext, Form::body, R"({"sources":[{"number":1,"document_id":"d","version":1.5}]})",
       "422 sources[0].version: invalid type: floating point `1.5`, expected i64 at line 1 column 55"},
      {kContext, Form::body, R"({"origin":{"canvas_id":"c","source_ids":[],"write_region":{"x":1,"q":2}}})",
       "422 origin.write_region.q: unknown field `q`, expected one of `x`, `y`, `width`, `height` at line 1 column 68"},
  });
}

TEST(ContextRecords, SourcesAndMessages) {
  // The two anchor members may be absent from an object and then read as null, but the array form
  // needs them: six elements are refused with length 6 of 7.
  const std::string bare =
      R"(OK {"number":0,"document_id":"d","version":-3,"title":"t","content":"","anchor_id":null,"anchor_status":null})";
  // 18446744073709551616 is one more than an unsigned 64-bit integer can hold, so it is taken as a
  // floating point number and refused by type. An unknown variant name gives 422, but a bare
  // number in its place gives 400, because that failure is not of the data class.
  testing::run_cases({
      {kSource, Form::body, R"({"number":0,"document_id":"d","version":-3,"title":"t","content":"","score":[1]})", bare},
      {kSource, Form::body, R"([0,"d",-3,"t","",null,null])", bare},
      {kSource, Form::body, R"([0,"d",-3,"t","",null])",
       "422 invalid length 6, expected struct ContextSource with 7 elements at line 1 column 22"},
      {kSource, Form::body, R"({"anchor_status":null,"anchor_status":"exact"})",
       "422 duplicate field `anchor_status` at line 1 column 37"},
      {kSource, Form::body, R"({"anchor_status":"Relocated"})",
       "422 anchor_status: unknown variant `Relocated`, expected one of `exact`, `relocated`, `changed`, `missing`, "
       "`ambiguous` at line 1 column 28"},
      {kSource, Form::body, R"({"anchor_status":2})", "400 anchor_status: expected value at line 1 column 18"},
      {kSource, Form::body, R"([18446744073709551615,"d",1,"t","c","a",{"relocated":null}])",
       R"(OK {"number":18446744073709551615,"document_id":"d","version":1,"title":"t","content":"c","anchor_id":"a",)"
       R"("anchor_status":"relocated"})"},
      {kSource, Form::body, R"({"number":18446744073709551616})",
       "422 number: invalid type: floating point `1.8446744073709552e19`, expected usize at line 1 column 30"},
      {kSource, Form::body, R"({"number":0,"document_id":"d","version":1})", "422 missing field `title` at line 1 column 42"},
      {kMessage, Form::body, R"({"role":"","content":"x","score":{}})", R"(OK {"role":"","content":"x"})"},
      {kMessage, Form::body, R"({"content":"x"})", "422 missing field `role` at line 1 column 15"},
      {kMessage, Form::body, R"({"role":null})", "422 role: invalid type: null, expected a string at line 1 column 12"},
      {kMessage, Form::body, R"(["user"])", "422 invalid length 1, expected struct Message with 2 elements at line 1 column 8"},
  });
  // A record written directly keeps its own order, role first; through a JSON value the keys come
  // out sorted, so content is first.
  EXPECT_EQ(json::to_json_text(message_to_value(Message{"system", "s"})), R"({"content":"s","role":"system"})");
}

TEST(ContextRecords, FreshnessFrozenSourcesAndVisuals) {
  // documents and canvases are maps with free keys, so a repeated key is allowed and the last
  // value stays: d ends as -1. FrozenSource and VisualInput refuse unknown members, where
  // Freshness skips tracked. Reading from buffered content gives no line or column, and it reports
  // surplus elements as a wrong length, where body text ends in trailing characters, as a
  // ContextInput row below shows.
  testing::run_cases({
      {kFreshness, Form::body, R"({"documents":{},"canvases":{},"tracked":1})", R"(OK {"documents":{},"canvases":{}})"},
      {kFreshness, Form::body, R"({"documents":{"d":1,"d":-1},"canvases":{"c":2}})",
       R"(OK {"documents":{"d":-1},"canvases":{"c":2}})"},
      {kFreshness, Form::body, R"({"documents":{}})", "422 missing field `canvases` at line 1 column 16"},
      {kFreshness, Form::body, R"({"documents":{"d":1.5}})",
       "422 documents.d: invalid type: floating point `1.5`, expected i64 at line 1 column 21"},
      {kFreshness, Form::body, R"({"documents":null})", "422 documents: invalid type: null, expected a map at line 1 column 17"},
      {kFreshness, Form::body, "[{},{}]", R"(OK {"documents":{},"canvases":{}})"},
      {kFreshness, Form::body, "[{}]", "422 invalid length 1, expected struct Freshness with 2 elements at line 1 column 4"},
      {kFrozen, Form::body, R"({"context_id":"c","title":"t","number":1})",
       "422 title: unknown field `title`, expected `context_id` or `number` at line 1 column 25"},
      {kFrozen, Form::body, R"({"number":-1})", "422 number: invalid value: integer `-1`, expected usize at line 1 column 12"},
      {kFrozen, Form::body, R"(["c",18446744073709551615])", R"(OK {"context_id":"c","number":18446744073709551615})"},
      {kFrozen, Form::body, R"(["c"])", "422 invalid length 1, expected struct FrozenSource with 2 elements at line 1 column 5"},
      {kFrozen, Form::buffered, R"(["c",1,2])", "ERR invalid length 3, expected 2 elements in sequence"},
      {kFrozen, Form::buffered, R"({"context_id":"c","x":1})", "ERR unknown field `x`, expected `context_id` or `number`"},
      {kVisual, Form::body, R"({"asset_id":"a"})", "422 missing field `object_ids` at line 1 column 16"},
      {kVisual, Form::body, R"({"asset_id":"a","object_ids":[]})", R"(OK {"asset_id":"a","object_ids":[]})"},
      {kVisual, Form::text, R"({"asset_id":"a","objects":[]})",
       "ERR unknown field `objects`, expected `asset_id` or `object_ids` at line 1 column 25"},
      {kVisual, Form::buffered, R"(["a",["o"]])", R"(OK {"asset_id":"a","object_ids":["o"]})"},
  });
}

TEST(ContextBodies, ContextInput) {
  // question is the one required member. Of the defaults, mode and inherit_discussion_sources are
  // the two that are not simply empty.
  const std::string question_only =
      R"(OK {"question":"q","mode":"discussion","document_ids":[],"anchor_ids":[],"inherit_context_ids":[],)"
      R"("frozen_sources":[],"inherit_discussion_sources":true})";
  // Here the array form may stop early too: ["q"] equals the object with question alone, and only
  // [] is too short. An explicit null is not the same as absence and is refused for a mode, list
  // or flag. Seven elements fill the record, so an eighth is left over as trailing characters and
  // gives 400.
  testing::run_cases({
      {kInput, Form::body, R"({"question":"q"})", question_only},
      {kInput, Form::body, R"(["q"])", question_only},
      {kInput, Form::body, R"(["","rewrite"])",
       R"(OK {"question":"","mode":"rewrite","document_ids":[],"anchor_ids":[],"inherit_context_ids":[],)"
       R"("frozen_sources":[],"inherit_discussion_sources":true})"},
      {kInput, Form::body, "[]", "422 invalid length 0, expected struct ContextInput with 7 elements at line 1 column 2"},
      {kInput, Form::body, R"(["q","canvas",[],[],[],[],false,1])", "400 trailing characters at line 1 column 33"},
      {kInput, Form::body, R"({"question":"q","inherit_discussion_sources":false})",
       R"(OK {"question":"q","mode":"discussion","document_ids":[],"anchor_ids":[],"inherit_context_ids":[],)"
       R"("frozen_sources":[],"inherit_discussion_sources":false})"},
      {kInput, Form::body, R"({"question":"q","inherit_discussion_sources":null})",
       "422 inherit_discussion_sources: invalid type: null, expected a boolean at line 1 column 49"},
      {kInput, Form::body, R"({"question":"q","mode":null})", "400 mode: expected value at line 1 column 24"},
      {kInput, Form::body, R"({"question":"q","document_ids":null})",
       "422 document_ids: invalid type: null, expected a sequence at line 1 column 35"},
      {kInput, Form::body, R"({"question":"q","question":"r"})", "422 duplicate field `question` at line 1 column 26"},
      {kInput, Form::body, R"({"question":"q","frozen_sources":[{"context_id":"c"}]})",
       "422 frozen_sources[0]: missing field `number` at line 1 column 52"},
      {kInput, Form::body, "", "400 EOF while parsing a value at line 1 column 0"},
  });
  // The body is valid here, so 415 comes from the absent content type alone.
  EXPECT_EQ(parse_context_input_body(std::nullopt, R"({"question":"q"})").error().status, 415);
  EXPECT_EQ(parse_context_input_body("application/json", R"({"question":"q","mode":"relation"})").value().mode,
            ContextMode::relation);
}

TEST(ContextRecords, NamedReadersAndWriters) {
  // Field numbers start at 1 and follow the record's order, which makes created_at the sixteenth.
  // Names match by exact case.
  EXPECT_EQ(match_context_field("id"), 1u);
  EXPECT_EQ(match_context_field("mode"), 3u);
  EXPECT_EQ(match_context_field("created_at"), 16u);
  EXPECT_EQ(match_context_field("Mode"), std::nullopt);
  EXPECT_EQ(match_context_mode_variant("canvas").value(), ContextMode::canvas);
  EXPECT_EQ(match_context_mode_variant("Canvas").error(),
            "unknown variant `Canvas`, expected one of `discussion`, `rewrite`, `relation`, `canvas`");
  EXPECT_EQ(json::to_json_text(context_mode_to_value(ContextMode::rewrite)), R"("rewrite")");

  // Starts from a context that can be written, as the check below proves, so the later refusal can
  // come only from the scene added after it.
  auto context = deserialize_context_json(context_with(R"(,"visuals":[{"asset_id":"a","object_ids":["o"]}])"));
  ASSERT_TRUE(context.has_value());
  // The asset scan looks for "visuals"[*]."asset_id" in the stored text.
  EXPECT_NE(write_context_json(*context).value().find(R"("visuals":[{"asset_id":"a","object_ids":["o"]}])"),
            std::string::npos);
  // A scene object whose rotation is not finite would be stored as null and the payload could
  // never be read again: the writer refuses it.
  SceneObject broken{.id = "o", .kind = SceneObjectKind::idea};
  broken.rotation = std::nan("");
  context->scenes = {SceneSnapshot{"v", 1, {broken}, {}, {}, std::nullopt, std::nullopt}};
  auto refused = write_context_json(*context);
  ASSERT_FALSE(refused.has_value());
  // The refusal is worded like the reader's complaint about a null in a number's place.
  EXPECT_NE(refused.error().message.find("invalid type: null, expected f64"), std::string::npos);
  EXPECT_EQ(deserialize_context_json("{").error().text(), "EOF while parsing an object at line 1 column 1");
}

}  // namespace
}  // namespace qw::records
