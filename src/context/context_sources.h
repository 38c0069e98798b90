#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/context.h"

// The sources of a context: loading whole documents and anchored excerpts as sources, and the
// one way a source enters a context's numbered list. All of them only read the database.
namespace qw::context {

// True when both name one source: the same document and version, and either neither has an
// anchor or both have the same anchor. Numbers, titles, contents and statuses do not count.
bool same_source(const records::ContextSource& left, const records::ContextSource& right);

// The whole document `document_id` of `workspace_id` at `version` (its current version when none
// is given), with number 0 and no anchor. The title is that version's; the content is the plain
// text of its blocks, framed as "问题：" + question + "\n回答：" + text for a discussion whose
// metadata holds a text "question". Fails with 404 for a missing document or version and 422
// "文稿属于其他工作区" for a document of another workspace.
std::expected<records::ContextSource, error::ApiError> load_document_source(db::Connection& connection,
                                                                            std::string_view workspace_id,
                                                                            std::string_view document_id,
                                                                            std::optional<std::int64_t> version);

// The anchored excerpt `anchor_id` as a source: the anchor's document and version, that version's
// title, the quote, the anchor's id and its status against the document's current content, with
// number 0. Fails with 404 for a missing anchor, version or document and 422 "引用片段属于其他工作区"
// for an anchor of another workspace (checked before the document is read).
std::expected<records::ContextSource, error::ApiError> load_anchor_material(db::Connection& connection,
                                                                            std::string_view workspace_id,
                                                                            std::string_view anchor_id);

// Appends `candidate` to `sources` under the next number, unless a source with its identity is
// already there (then nothing happens and nothing is read). A candidate with an anchor gets the
// anchor's status resolved again against its document's current content; one without is added
// as it is. Fails with 404 when that anchor or its document is gone, leaving `sources` unchanged.
std::expected<void, error::ApiError> push_context_source(db::Connection& connection,
                                                         std::vector<records::ContextSource>& sources,
                                                         records::ContextSource candidate);

}  // namespace qw::context
