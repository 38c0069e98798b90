#pragma once

#include <cstdint>
#include <string_view>

#include "api/request_input.h"
#include "db/connection.h"
#include "records/workspace.h"

namespace qw::api {

// Stores `document` (title, content and metadata already replaced) as the version after
// `expected_version` with `reason`: its blocks are checked first (422), a stale version answers
// 409 "version_conflict" with the stored version. Gives the document as stored.
// REQUIRES: an open transaction on `c`, which the caller commits.
WorkResult<records::Document> save_document_change(db::Connection& c, records::Document document,
                                                   std::int64_t expected_version, std::string_view reason);

}  // namespace qw::api
