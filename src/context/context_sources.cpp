/*
 * Loads stored documents and anchored excerpts as context sources and admits sources to a numbered
 * list. The two loaders return a source that is not yet numbered; push_context_source then
 * compares it with the list, refreshes its anchor status and gives it the next number. An excerpt
 * keeps the text of the version it was taken from, while its status is judged against the document
 * as it is now, so both an old version and the current document are read for it.
 */
#include "context/context_sources.h"

#include <string>
#include <utility>

#include "db/anchor_statements.h"
#include "db/document_statements.h"
#include "db/storage_api_error.h"
#include "records/block_text.h"
#include "research/anchor_resolution.h"

namespace qw::context {

namespace {

constexpr std::string_view kAnchorOfOtherWorkspaceMessage = "引用片段属于其他工作区";

// A discussion's answer reads with the question it answered, when its metadata still holds it.
std::string document_source_text(const records::Document& document, const records::Content& content) {
  // This plain text is the result for every kind but a discussion, and also for a discussion whose
  // metadata has no text question.
  std::string text = records::blocks_plain_text(content);
  if (document.kind != records::DocumentKind::discussion) return text;
  const json::Value* question = document.metadata.find("question");
  if (question == nullptr || !question->is_string()) return text;
  return "问题：" + question->as_string() + "\n回答：" + text;
}

// Reads the document afresh on each call, because the status depends on its present content and
// not on the version the anchor names.
std::expected<records::AnchorStatus, error::ApiError> current_anchor_status(db::Connection& connection,
                                                                            const records::Anchor& anchor) {
  auto document = db::get_document(connection, anchor.document_id);
  if (!document) return std::unexpected(db::api_error_from_sqlite(document.error()));
  return research::resolve_anchor(anchor, *document).status;
}

}  // namespace

bool same_source(const records::ContextSource& left, const records::ContextSource& right) {
  // Two absent anchors compare equal, so a whole document matches itself. The whole document and
  // an excerpt of the same version differ, and both can stand in one list.
  return left.document_id == right.document_id && left.version == right.version && left.anchor_id == right.anchor_id;
}

std::expected<records::ContextSource, error::ApiError> load_document_source(db::Connection& connection,
                                                                            std::string_view workspace_id,
                                                                            std::string_view document_id,
                                                                            std::optional<std::int64_t> version) {
  auto document = db::get_document_in_workspace(connection, document_id, workspace_id);
  if (!document) return std::unexpected(db::api_error_from_sqlite(document.error()));
  // The document is read first even when a version is given: that read checks the workspace and
  // supplies the default version.
  auto stored = db::get_document_version(connection, document_id, version.value_or(document->current_version));
  if (!stored) return std::unexpected(db::api_error_from_sqlite(stored.error()));
  records::ContextSource source;
  source.document_id = document->id;
  source.version = stored->version;
  source.title = std::move(stored->title);
  // Blocks come from the chosen version, but kind and question come from the document record, so
  // an older version of a discussion is framed with the question the record holds now.
  source.content = document_source_text(*document, stored->content);
  return source;
}

std::expected<records::ContextSource, error::ApiError> load_anchor_material(db::Connection& connection,
                                                                            std::string_view workspace_id,
                                                                            std::string_view anchor_id) {
  auto anchor = db::get_anchor(connection, anchor_id);
  if (!anchor) return std::unexpected(db::api_error_from_sqlite(anchor.error()));
  if (anchor->workspace_id != workspace_id) {
    return std::unexpected(error::api_error_invalid_input(kAnchorOfOtherWorkspaceMessage));
  }
  // Read for its title only; the text of the source is the anchor's own quote.
  auto version = db::get_document_version(connection, anchor->document_id, anchor->version);
  if (!version) return std::unexpected(db::api_error_from_sqlite(version.error()));
  auto status = current_anchor_status(connection, *anchor);
  if (!status) return std::unexpected(status.error());
  records::ContextSource source;
  source.document_id = anchor->document_id;
  source.version = anchor->version;
  source.title = std::move(version->title);
  source.content = std::move(anchor->quote);
  source.anchor_id = std::move(anchor->id);
  source.anchor_status = *status;
  return source;
}

std::expected<void, error::ApiError> push_context_source(db::Connection& connection,
                                                         std::vector<records::ContextSource>& sources,
                                                         records::ContextSource candidate) {
  // The first of two equal sources wins: the later one is dropped with its title and content, even
  // if those differ, and the call still succeeds.
  for (const records::ContextSource& present : sources) {
    if (same_source(present, candidate)) return {};
  }
  // Replaces whatever status the candidate carried, which matters for sources that were stored
  // earlier. An excerpt straight from load_anchor_material is resolved a second time here.
  if (candidate.anchor_id) {
    auto anchor = db::get_anchor(connection, *candidate.anchor_id);
    if (!anchor) return std::unexpected(db::api_error_from_sqlite(anchor.error()));
    auto status = current_anchor_status(connection, *anchor);
    if (!status) return std::unexpected(status.error());
    candidate.anchor_status = *status;
  }
  // Numbers start at 1 and have no gaps as long as the list only grows through this function: with
  // three sources present the next is 4. Assigning it after the lookups means a failure uses up no
  // number.
  candidate.number = sources.size() + 1;
  sources.push_back(std::move(candidate));
  return {};
}

}  // namespace qw::context
