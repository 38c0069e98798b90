/*
 * Builds one large workspace archive in memory, the same on every call because the random
 * generator has a fixed seed. Documents, relations and assets take the workspace's id, and
 * relations find their documents by computing the same numbered ids again. The parts therefore
 * depend on the number ranges staying as they are.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "records/workspace_archive.h"
#include "sample_files.h"
#include "util/base64.h"

// The large workspace the transfer and memory benchmarks share: 2,000 documents of 150 words,
// 5,000 relations and 200 assets of 250,000 random bytes (50 MB).
namespace qw::bench {

constexpr int kArchiveDocuments = 2000;
constexpr int kArchiveRelations = 5000;
constexpr int kArchiveAssets = 200;
constexpr std::size_t kArchiveAssetBytes = 250'000;

// The id numbered `n` as a UUID text.
inline std::string sample_uuid(int n) {
  // 36 characters and the closing null fit; %012d pads the number with zeros to the last group's
  // 12 digits.
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

inline records::WorkspaceArchive make_sample_archive() {
  using namespace records;
  constexpr const char* kTime = "2026-01-01T00:00:00.000Z";
  std::mt19937 random(11);
  WorkspaceArchive archive;
  archive.workspace = Workspace{sample_uuid(0), "Bench", kTime, kTime};
  for (int d = 0; d < kArchiveDocuments; ++d) {
    Document document;
    document.id = sample_uuid(1 + d);
    document.workspace_id = archive.workspace.id;
    document.title = "Document " + std::to_string(d);
    document.current_version = 1;
    document.metadata = json::Value(json::Object{});
    document.content.blocks = {TextBlock{"b1", words(random, 150), std::nullopt}};
    document.created_at = document.updated_at = kTime;
    // Copies from the document, so it must come before the move below.
    archive.versions.push_back(DocumentVersion{document.id, 1, document.title, document.content, kTime, "create"});
    archive.documents.push_back(std::move(document));
  }
  for (int r = 0; r < kArchiveRelations; ++r) {
    Relation relation;
    // Ids from 100000 for relations and 200000 for assets stay clear of the workspace's 0 and the
    // documents' 1 to 2000.
    relation.id = sample_uuid(100000 + r);
    relation.workspace_id = archive.workspace.id;
    // Every fifth relation a context link from a document to a later one, so the links form no cycle.
    int source = r % kArchiveDocuments;
    // The step of 1 to 7 never links a document to itself, but may wrap: r = 3995 gives source
    // 1995 and target 1, so it stays an association.
    int target = (source + 1 + r % 7) % kArchiveDocuments;
    relation.include_in_context = r % 5 == 0 && target > source;
    relation.source_id = sample_uuid(1 + source);
    relation.target_id = sample_uuid(1 + target);
    relation.kind = relation.include_in_context ? "context" : "association";
    relation.created_at = kTime;
    archive.relations.push_back(std::move(relation));
  }
  for (int a = 0; a < kArchiveAssets; ++a) {
    std::vector<std::uint8_t> bytes(kArchiveAssetBytes);
    // Keeps the low 8 bits of each number.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    archive.assets.push_back(Asset{sample_uuid(200000 + a), archive.workspace.id, "a" + std::to_string(a) + ".bin",
                                   "application/octet-stream", util::encode_base64(bytes), kTime, false});
  }
  return archive;
}

}  // namespace qw::bench
