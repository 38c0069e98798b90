/*
 * Compares the tool's JSON schema with a text assembled by hand, so a change to a field, default,
 * description or key order fails. expected_schema() builds the record schemas first and splices
 * them into the root object. One test compares that whole text, another checks a few properties of
 * the generated value on their own, and the last fixes the descriptions used by the two protocols.
 */
#include "provider/canvas_tool_schema.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"

namespace qw::provider {
namespace {

// The schema as the model sees it, written out by hand from the tool's record descriptions.
constexpr std::string_view kBounds =
    R"({"additionalProperties":false,"properties":{"height":{"format":"double","type":"number"},)"
    R"("width":{"format":"double","type":"number"},"x":{"format":"double","type":"number"},)"
    R"("y":{"format":"double","type":"number"}},"required":["x","y","width","height"],"type":"object"})";

// Keys of an object stand in alphabetical order, whereas each required list has its own order,
// such as key, title, text, kind, bounds. Both orders matter, because the comparison is on bytes.
std::string expected_schema() {
  std::string bounds(kBounds);
  std::string uint_items = R"({"format":"uint","minimum":0,"type":"integer"})";
  std::string create_document =
      R"({"additionalProperties":false,"properties":{"bounds":)" + bounds +
      R"(,"key":{"type":"string"},"kind":{"enum":["note","discussion"],"type":"string"},)"
      R"("source_numbers":{"default":[],"items":)" + uint_items + R"(,"type":"array"},)"
      R"("source_object_ids":{"default":[],"items":{"type":"string"},"type":"array"},)"
      R"("text":{"description":"Markdown 文稿。LaTeX 命令在字段值中保留单个反斜杠，矩阵换行使用两个反斜杠。JSON 传输转义由工具协议完成。","type":"string"},)"
      R"("title":{"type":"string"}},"required":["key","title","text","kind","bounds"],"type":"object"})";
  std::string move_object = R"({"additionalProperties":false,"properties":{"bounds":)" + bounds +
                            R"(,"object_id":{"type":"string"}},"required":["object_id","bounds"],"type":"object"})";
  std::string replace_excerpt =
      R"({"additionalProperties":false,"properties":{"anchor_id":{"type":"string"},)"
      R"("expected_version":{"format":"int64","type":"integer"},"replacement":{"type":"string"}},)"
      R"("required":["anchor_id","expected_version","replacement"],"type":"object"})";
  std::string kind = R"({"enum":["document","created","anchor","scene"],"type":"string"})";
  // Five text fields of a relation share this fragment. Having a default goes with being absent
  // from the required list below.
  std::string empty_text = R"({"default":"","type":"string"})";
  std::string create_relation =
      R"({"additionalProperties":false,"properties":{"conditions":)" + empty_text + R"(,"counterexamples":)" + empty_text +
      R"(,"key":{"type":"string"},"label":{"type":"string"},"mapping":)" + empty_text + R"(,"missing_proof":)" + empty_text +
      R"(,"next_validation":)" + empty_text +
      R"(,"preserved_operations":{"default":[],"items":{"type":"string"},"type":"array"},"source_id":{"type":"string"},)"
      R"("source_kind":)" + kind + R"(,"source_numbers":{"default":[],"items":)" + uint_items +
      R"(,"type":"array"},"target_id":{"type":"string"},"target_kind":)" + kind +
      R"(},"required":["key","source_kind","source_id","target_kind","target_id","label"],"type":"object"})";
  // A raw string keeps both backslashes, so the formula holds the JSON escape of a single one. The
  // four arrays are optional by their absence from required, with no default written for them.
  return R"({"additionalProperties":false,"properties":{"answer":{"description":"Markdown 分析正文。公式字段值中的命令使用单个反斜杠，例如 $A \\leftrightarrow B$；JSON 序列化由工具协议处理。","type":"string"},)"
         R"("create_documents":{"items":)" + create_document + R"(,"type":"array"},"create_relations":{"items":)" +
         create_relation + R"(,"type":"array"},"move_objects":{"items":)" + move_object +
         R"(,"type":"array"},"replace_excerpts":{"items":)" + replace_excerpt +
         R"(,"type":"array"}},"required":["answer"],"title":"ToolOutput","type":"object"})";
}

TEST(CanvasToolSchema, IsTheFixedTextByteForByte) {
  auto schema = tool_output_schema();
  ASSERT_TRUE(schema.has_value());
  EXPECT_EQ(json::to_json_text(*schema), expected_schema());
}

TEST(CanvasToolSchema, RootKeysAndNoReferences) {
  auto schema = tool_output_schema();
  ASSERT_TRUE(schema.has_value());
  std::string keys;
  // The names are joined in the object's iteration order, so an added root key would show up as an
  // extra name and fail the comparison.
  for (const auto& [key, value] : schema->as_object()) keys += key + ",";
  EXPECT_EQ(keys, "additionalProperties,properties,required,title,type,");
  std::string text = json::to_json_text(*schema);
  for (std::string_view banned : {"$ref", "definitions", "$schema"}) EXPECT_EQ(text.find(banned), std::string::npos);
  EXPECT_NE(text.find(R"($A \\leftrightarrow B$)"), std::string::npos);
  // Unlike source_numbers inside a record, this array carries no default key; find gives a null
  // pointer for a key that is absent.
  const json::Value* documents = schema->find("properties")->find("create_documents");
  EXPECT_EQ(documents->find("default"), nullptr);
}

TEST(CanvasToolSchema, DescriptionsOfTheTwoProtocols) {
  // The second text is the first plus a sentence naming the source and target pairs, so a change
  // to the shared opening has to be made in both.
  EXPECT_EQ(kCanvasToolDescriptionChat, "提交 answer 及按需填写的操作数组。");
  EXPECT_EQ(kCanvasToolDescriptionMessages,
            "提交 answer 及按需填写的操作数组。关系使用 source_kind/source_id 和 target_kind/target_id。");
}

}  // namespace
}  // namespace qw::provider
