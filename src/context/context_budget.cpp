/*
 * Measures what a context would send against two optional limits, one on characters and one on
 * image bytes. The character check works on the count already stored in the context, while the
 * image check loads the assets and hands them back, so a caller gets the images and the verdict
 * from one call. Exceeding a limit gives a 422 error whose details carry the measured amount
 * beside the limit.
 */
#include "context/context_budget.h"

#include <limits>
#include <utility>

#include "db/asset_statements.h"
#include "db/storage_api_error.h"
#include "util/unicode_text.h"

namespace qw::context {

namespace {

constexpr std::string_view kContextBudgetCode = "context_budget_exceeded";
constexpr std::string_view kContextBudgetMessage = "所选材料超出本机配置的输入长度，请减少材料或缩小阅读范围";
constexpr std::string_view kImageBudgetCode = "image_budget_exceeded";
constexpr std::string_view kImageBudgetMessage = "选中图像超出本机配置的输入大小，请缩小图像范围";

json::Value source_counts(const std::vector<records::ContextSource>& sources) {
  json::Array counts;
  for (const records::ContextSource& source : sources) {
    json::Object entry;
    // Counts the content alone. The context's own total also covers the prompt, headings, source
    // lines and scenes, so these counts need not add up to it.
    entry.emplace("character_count", static_cast<std::uint64_t>(util::count_scalar_values(source.content)));
    entry.emplace("document_id", source.document_id);
    entry.emplace("number", source.number);
    counts.emplace_back(std::move(entry));
  }
  return counts;
}

// Compares before adding, so the sum cannot wrap round to a small number that would pass the
// limit. With `left` one below the maximum and `right` 2, the room left is 1 and the maximum is
// returned.
std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right) {
  return right > std::numeric_limits<std::uint64_t>::max() - left ? std::numeric_limits<std::uint64_t>::max()
                                                                  : left + right;
}

}  // namespace

std::uint64_t decoded_base64_size(std::string_view base64) {
  std::uint64_t padding = 0;
  for (auto it = base64.rbegin(); it != base64.rend() && *it == '='; ++it) ++padding;
  // The division drops an incomplete group of four. "TQ==" gives 1 × 3 less 2, so 1 byte; "=="
  // gives 0 with padding 2, where the guard below keeps the unsigned subtraction from wrapping.
  std::uint64_t whole = static_cast<std::uint64_t>(base64.size() / 4) * 3;
  return whole > padding ? whole - padding : 0;
}

std::expected<void, error::ApiError> check_context_budget(const records::Context& context,
                                                          std::optional<std::uint64_t> max_input_characters) {
  if (!max_input_characters || context.character_count <= *max_input_characters) return {};
  error::ApiError exceeded = error::api_error_new(422, kContextBudgetCode, kContextBudgetMessage);
  exceeded.details = json::Object{{"character_count", json::Value(context.character_count)},
                                  {"max_input_characters", json::Value(*max_input_characters)},
                                  {"sources", source_counts(context.sources)}};
  return std::unexpected(std::move(exceeded));
}

std::expected<std::vector<records::Asset>, error::ApiError> load_visual_images(
    db::Connection& connection, const records::Context& context, std::optional<std::uint64_t> max_input_image_bytes) {
  std::vector<records::Asset> assets;
  std::uint64_t image_bytes = 0;
  for (const records::VisualInput& visual : context.visuals) {
    auto asset = db::get_asset(connection, visual.asset_id);
    if (!asset) return std::unexpected(db::api_error_from_sqlite(asset.error()));
    image_bytes = saturating_add(image_bytes, decoded_base64_size(asset->data_base64));
    assets.push_back(std::move(*asset));
  }
  // Compared after the loop, so the details report the full total and a missing asset is reported
  // before an exceeded limit. A total equal to the limit passes.
  if (max_input_image_bytes && image_bytes > *max_input_image_bytes) {
    error::ApiError exceeded = error::api_error_new(422, kImageBudgetCode, kImageBudgetMessage);
    exceeded.details = json::Object{{"image_bytes", json::Value(image_bytes)},
                                    {"max_input_image_bytes", json::Value(*max_input_image_bytes)}};
    return std::unexpected(std::move(exceeded));
  }
  return assets;
}

}  // namespace qw::context
