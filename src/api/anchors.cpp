/*
 * Creates anchors, reads them back and finds where they stand now. Each handler takes what it
 * needs from the request, runs its lambda as database work, then settles the result into a record
 * response or an error. Creation checks the quote against the stored version the client names,
 * while resolution compares the stored anchor with the document as it is at the time of the
 * request. Offsets are UTF-16 units in the records but bytes when the text is sliced, so
 * place_anchor converts between the two.
 */
#include "api/anchors.h"

#include <string>

#include "api/request_input.h"
#include "db/anchor_statements.h"
#include "db/document_statements.h"
#include "http/request_reading.h"
#include "records/workspace_input.h"
#include "research/anchor_resolution.h"
#include "research/excerpt.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::api {

namespace {

// The anchor for `input` on `block`, or the 422 that refuses it.
Outcome<records::Anchor> place_anchor(const records::AnchorInput& input, std::string_view workspace_id,
                                      const records::TextBlock& block) {
  std::string_view text = block.text;
  std::uint64_t start_utf16 = 0;
  if (input.start_utf16) {
    // An offset from the client is checked against the text before use, since the stored anchor
    // must point at its own quote.
    if (!research::quote_matches_at_utf16(text, *input.start_utf16, input.quote)) {
      return std::unexpected(error::api_error_invalid_input("选段与指定版本及偏移处的原文不一致"));
    }
    start_utf16 = *input.start_utf16;
  } else {
    auto occurrences = research::find_quote_occurrences(text, input.quote);
    // None and several are refused alike. The quote "ab" in "ab ab" occurs twice, so only an
    // offset can tell which one is meant.
    if (occurrences.size() != 1) {
      return std::unexpected(error::api_error_invalid_input("请提供选段的 UTF-16 偏移以明确来源位置"));
    }
    // Occurrences are byte offsets. For "a" in "版本 a" the offset is 7, and the 7 bytes before it
    // are 3 UTF-16 units, so 3 is stored.
    start_utf16 = research::utf16_length(text.substr(0, occurrences.front()));
  }
  // Dereferenced without a test because both branches have tied start_utf16 to a real place in
  // this text. In the example above, 3 turns back into byte 7.
  std::size_t start = *research::utf16_to_byte_offset(text, start_utf16);
  records::Anchor anchor;
  anchor.id = util::new_id();
  anchor.workspace_id = std::string(workspace_id);
  anchor.document_id = input.document_id;
  anchor.version = input.version;
  anchor.block_id = input.block_id;
  anchor.quote = input.quote;
  anchor.start_utf16 = start_utf16;
  anchor.prefix = std::string(research::text_before(text, start, research::ANCHOR_CONTEXT_CHARS));
  // The quote's size is in bytes, like start, so the sum is the first byte after the quote: 7 + 1
  // = 8 in the example.
  anchor.suffix = std::string(research::text_after(text, start + input.quote.size(), research::ANCHOR_CONTEXT_CHARS));
  anchor.page = block.page;
  anchor.created_at = util::now_rfc3339();
  return anchor;
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> create_anchor(app::AppState state, db::BlockingExecutor blocking,
                                                          http::Request request) {
  std::string workspace_id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_anchor_input_body);
  if (!input) co_return std::move(input.error());
  // Refused before any database work, as an empty quote marks no particular place.
  if (input->quote.empty()) co_return std::unexpected(error::api_error_invalid_input("引用片段不能为空"));
  // The lambda owns the id and the input, so the work does not depend on the handler's locals.
  // Both are moved from after this point.
  auto body = [workspace_id = std::move(workspace_id),
               input = std::move(*input)](db::Connection& c) -> WorkResult<records::Anchor> {
    // The document is fetched only to prove that it belongs to this workspace. The version lookup
    // below takes no workspace, so this check has to come first.
    auto document = db::get_document_in_workspace(c, input.document_id, workspace_id);
    if (!document) return failed<records::Anchor>(document.error());
    auto version = db::get_document_version(c, input.document_id, input.version);
    if (!version) return failed<records::Anchor>(version.error());
    // Points into version->content, so version must stay alive while block is used. The first
    // block with the id wins.
    const records::TextBlock* block = nullptr;
    for (const records::TextBlock& candidate : version->content.blocks) {
      if (candidate.id == input.block_id) {
        block = &candidate;
        break;
      }
    }
    if (block == nullptr) return failed<records::Anchor>(error::api_error_invalid_input("来源版本中缺少该文本块"));
    auto anchor = place_anchor(input, workspace_id, *block);
    if (!anchor) return failed<records::Anchor>(anchor.error());
    // The insert comes last, so a refused anchor writes nothing.
    if (auto inserted = db::insert_anchor(c, *anchor); !inserted) return failed<records::Anchor>(inserted.error());
    return std::move(*anchor);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto created = settle(std::move(result));
  if (!created) co_return std::unexpected(created.error());
  co_return record_response(201, *created);
}

boost::asio::awaitable<http::HandlerResult> read_anchor(app::AppState state, db::BlockingExecutor blocking,
                                                        http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<records::Anchor> {
    auto anchor = db::get_anchor(c, id);
    if (!anchor) return failed<records::Anchor>(anchor.error());
    return std::move(*anchor);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto anchor = settle(std::move(result));
  if (!anchor) co_return std::unexpected(anchor.error());
  co_return record_response(200, *anchor);
}

boost::asio::awaitable<http::HandlerResult> get_anchor_resolution(app::AppState state, db::BlockingExecutor blocking,
                                                                  http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<records::AnchorResolution> {
    auto anchor = db::get_anchor(c, id);
    if (!anchor) return failed<records::AnchorResolution>(anchor.error());
    // Loads the document itself, not the version named in the anchor. The resolution is worked out
    // anew on each request and is not stored here.
    auto document = db::get_document(c, anchor->document_id);
    if (!document) return failed<records::AnchorResolution>(document.error());
    return research::resolve_anchor(*anchor, *document);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto resolution = settle(std::move(result));
  if (!resolution) co_return std::unexpected(resolution.error());
  co_return record_response(200, *resolution);
}

}  // namespace qw::api
