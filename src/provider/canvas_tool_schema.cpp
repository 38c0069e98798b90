/*
 * Builds the JSON Schema of the canvas tool's output from small functions that return schema
 * values. Leaf schemas start in `typed` and gain keys through `with`; `record` closes a set of
 * fields into an object, and tool_output_schema nests the records under one root. Pieces used in
 * several places, such as the bounds, are written out in full at each place.
 */
#include "provider/canvas_tool_schema.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace qw::provider {

namespace {

using json::Array;
using json::Object;
using json::Value;

// The doubled backslash is C++ escaping; the description itself shows a single one.
constexpr std::string_view kAnswerDescription =
    "Markdown 分析正文。公式字段值中的命令使用单个反斜杠，例如 $A \\leftrightarrow B$；JSON 序列化由工具协议处理。";
constexpr std::string_view kDocumentTextDescription =
    "Markdown 文稿。LaTeX 命令在字段值中保留单个反斜杠，矩阵换行使用两个反斜杠。JSON 传输转义由工具协议完成。";

Value typed(std::string_view type) { return Object{{"type", Value(type)}}; }

// Takes the schema by value, so calls can be nested and a named schema passed in stays unchanged.
// The schema must hold an object, and a key already present is overwritten.
Value with(Value schema, std::string_view key, Value value) {
  schema.as_object().insert_or_assign(std::string(key), std::move(value));
  return schema;
}

Value text() { return typed("string"); }
Value number() { return with(typed("number"), "format", "double"); }
// Gives type integer, format uint and minimum 0. The minimum states the bound for validators that
// treat format as a mere annotation.
Value source_number() { return with(with(typed("integer"), "format", "uint"), "minimum", Value(0)); }
Value list_of(Value items) { return with(typed("array"), "items", std::move(items)); }
// A string limited to the listed values: names({"note", "discussion"}) gives type string with an
// enum of those two.
Value names(std::initializer_list<std::string_view> values) {
  Array list;
  for (std::string_view v : values) list.emplace_back(v);
  return with(text(), "enum", Value(std::move(list)));
}

// A closed object schema; `required` in field order.
Value record(std::initializer_list<std::pair<std::string_view, Value>> properties,
             std::initializer_list<std::string_view> required) {
  Object props;
  // Elements of an initializer list are const, so each schema is copied here.
  for (const auto& [name, schema] : properties) props.emplace(std::string(name), schema);
  // Each required name must also be among the properties: as the object is closed, no value could
  // satisfy a required name outside them.
  Array required_names;
  for (std::string_view name : required) required_names.emplace_back(name);
  return Object{{"additionalProperties", Value(false)},
                {"properties", Value(std::move(props))},
                {"required", Value(std::move(required_names))},
                {"type", Value("object")}};
}

Value bounds() {
  return record({{"x", number()}, {"y", number()}, {"width", number()}, {"height", number()}},
                {"x", "y", "width", "height"});
}

// The two source lists may be left out and default to an empty array; the other five fields are
// required.
Value create_document() {
  return record({{"key", text()},
                 {"title", text()},
                 {"text", with(text(), "description", kDocumentTextDescription)},
                 {"kind", names({"note", "discussion"})},
                 {"bounds", bounds()},
                 {"source_numbers", with(list_of(source_number()), "default", Array{})},
                 {"source_object_ids", with(list_of(text()), "default", Array{})}},
                {"key", "title", "text", "kind", "bounds"});
}

Value move_object() { return record({{"object_id", text()}, {"bounds", bounds()}}, {"object_id", "bounds"}); }

Value replace_excerpt() {
  return record({{"anchor_id", text()},
                 {"expected_version", with(typed("integer"), "format", "int64")},
                 {"replacement", text()}},
                {"anchor_id", "expected_version", "replacement"});
}

// The ids are plain strings for every endpoint kind, so the schema does not tie an id's form to
// its kind. The first six fields are required; the remaining seven default to an empty string or
// array.
Value create_relation() {
  Value endpoint_kind = names({"document", "created", "anchor", "scene"});
  Value empty_text = with(text(), "default", "");
  return record({{"key", text()},
                 {"source_kind", endpoint_kind},
                 {"source_id", text()},
                 {"target_kind", endpoint_kind},
                 {"target_id", text()},
                 {"label", text()},
                 {"mapping", empty_text},
                 {"preserved_operations", with(list_of(text()), "default", Array{})},
                 {"conditions", empty_text},
                 {"counterexamples", empty_text},
                 {"missing_proof", empty_text},
                 {"next_validation", empty_text},
                 {"source_numbers", with(list_of(source_number()), "default", Array{})}},
                {"key", "source_kind", "source_id", "target_kind", "target_id", "label"});
}

}  // namespace

// Only the answer is required. The four operation arrays carry no default, so an output may simply
// omit them. No path here returns an error.
std::expected<json::Value, error::ApiError> tool_output_schema() {
  Value root = record({{"answer", with(text(), "description", kAnswerDescription)},
                       {"create_documents", list_of(create_document())},
                       {"move_objects", list_of(move_object())},
                       {"replace_excerpts", list_of(replace_excerpt())},
                       {"create_relations", list_of(create_relation())}},
                      {"answer"});
  return with(std::move(root), "title", "ToolOutput");
}

}  // namespace qw::provider
