/*
 * Converts values to and from the text that columns hold. Functions for writing that can fail
 * report a StorageError, whereas those reading a column give a bare message and leave it to the
 * caller to make an error of it. Enums are written by way of their JSON value, from which only the
 * string content is kept.
 */
#include "db/column_encoding.h"

#include <cmath>
#include <vector>

#include "json/convert.h"
#include "json/writer.h"

namespace qw::db {

namespace {

// Walks the value with an explicit stack: a value built in code has no depth limit.
bool holds_non_finite_number(const json::Value& root) {
  // Holds pointers into `root`, so no value is copied. The order of visits does not matter, as one
  // hit settles the answer.
  std::vector<const json::Value*> pending{&root};
  while (!pending.empty()) {
    const json::Value* value = pending.back();
    pending.pop_back();
    switch (value->kind()) {
      case json::ValueKind::floating:
        if (!std::isfinite(value->as_double())) return true;
        break;
      case json::ValueKind::array:
        for (const json::Value& item : value->as_array()) pending.push_back(&item);
        break;
      case json::ValueKind::object:
        for (const auto& [key, member] : value->as_object()) pending.push_back(&member);
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

std::expected<std::string, StorageError> json_value_to_text(const json::Value& value) {
  // JSON has no number form for infinity or NaN, so the whole value is searched before any text is
  // made: an array of 1 and infinity is refused outright.
  if (holds_non_finite_number(value)) {
    return std::unexpected(error_internal_with_text("a JSON value holds a number that is not finite"));
  }
  return json::to_json_text(value);
}

std::string claim_to_json(const records::Claim& claim) { return records::write_claim_json(claim); }

std::string relation_endpoint_to_json(const records::ResearchEndpoint& endpoint) {
  return records::write_research_endpoint_json(endpoint);
}

// Takes the writer's result by value so that the text can be moved out; a failure keeps its
// message but becomes an internal error.
std::expected<std::string, StorageError> stored_text_or_internal(std::expected<std::string, json::JsonError> text) {
  if (!text) return std::unexpected(error_internal_with_text(text.error().text()));
  return std::move(*text);
}

std::expected<std::string, StorageError> enum_value_text(const json::Value& value) {
  // The kind is tested before as_string, so an enum whose JSON value is not a string ends as an
  // internal error.
  if (!value.is_string()) return std::unexpected(error_internal_with_text("枚举的序列化结果无效"));
  return std::string(value.as_string());
}

std::expected<std::string, StorageError> document_kind_text(records::DocumentKind kind) {
  return enum_value_text(records::document_kind_to_value(kind));
}

std::expected<std::string, StorageError> context_mode_text(records::ContextMode mode) {
  return enum_value_text(records::context_mode_to_value(mode));
}

std::expected<json::Value, std::string> json_value_from_column_text(std::string_view text) {
  return with_reader_message(json::stored_value_from_json_text(text, json::Utf8Input::checked));
}

std::expected<records::DocumentKind, std::string> document_kind_from_column_text(std::string_view text) {
  // Matches the bare name, without JSON quotes, which is the form document_kind_text produces.
  return records::match_document_kind_variant(text);
}

}  // namespace qw::db
