/*
 * Compares the version numbers stored with a context against the numbers the database holds now.
 * The baseline's documents and then its canvases are looked up one by one, and each difference
 * becomes an entry in a JSON report. The second entry point runs the same comparison and turns a
 * report that is not fresh into a conflict error, so both answers rest on one computation. A
 * failed lookup ends the comparison at once and no partial report is returned.
 */
#include "context/freshness.h"

#include <cstdint>
#include <string>
#include <utility>

#include "db/context_lookup_statements.h"
#include "db/storage_api_error.h"

namespace qw::context {

namespace {

constexpr std::string_view kStaleContextCode = "stale_context";
constexpr std::string_view kStaleContextMessage = "所选材料在预览后已有更新，请保存当前编辑并重新预览";

// The number name forms both keys: "version" gives "current_version" and "expected_version", while
// "revision" gives the canvas pair.
json::Value change_entry(std::string_view type, std::string_view number_name, const std::string& id,
                         std::int64_t expected, std::int64_t current) {
  return json::Object{{"current_" + std::string(number_name), json::Value(current)},
                      {"expected_" + std::string(number_name), json::Value(expected)},
                      {"id", json::Value(id)},
                      {"type", json::Value(type)}};
}

}  // namespace

std::expected<json::Value, error::ApiError> compute_context_freshness(db::Connection& connection,
                                                                      const records::Context& context) {
  json::Array changes;
  // Without a baseline the list stays empty, which is what makes an untracked context count as
  // fresh below.
  if (context.freshness) {
    for (const auto& [document_id, expected] : context.freshness->documents) {
      auto current = db::get_document_current_version(connection, document_id);
      if (!current) return std::unexpected(db::api_error_from_sqlite(current.error()));
      // The test is for inequality, so a lower number is reported as well: expected 5 and current
      // 4 give an entry just as 6 would.
      if (*current != expected) changes.push_back(change_entry("document", "version", document_id, expected, *current));
    }
    for (const auto& [canvas_id, expected] : context.freshness->canvases) {
      auto current = db::get_canvas_revision(connection, canvas_id);
      if (!current) return std::unexpected(db::api_error_from_sqlite(current.error()));
      if (*current != expected) changes.push_back(change_entry("canvas", "revision", canvas_id, expected, *current));
    }
  }
  // Must be read before the list is moved into the report on the next statement.
  bool fresh = changes.empty();
  return json::Value(json::Object{{"changes", json::Value(std::move(changes))},
                                  {"context_id", json::Value(context.id)},
                                  {"fresh", json::Value(fresh)},
                                  {"tracked", json::Value(context.freshness.has_value())}});
}

std::expected<void, error::ApiError> ensure_context_fresh(db::Connection& connection, const records::Context& context) {
  auto report = compute_context_freshness(connection, context);
  if (!report) return std::unexpected(report.error());
  // The lookup result is dereferenced without a null test because the computation above puts
  // "fresh" into each report it returns.
  if (report->find("fresh")->as_bool()) return {};
  error::ApiError stale = error::api_error_new(409, kStaleContextCode, kStaleContextMessage);
  stale.details = std::move(*report);
  return std::unexpected(std::move(stale));
}

}  // namespace qw::context
