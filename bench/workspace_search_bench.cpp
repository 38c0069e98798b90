// The workspace search, in memory and through the whole route over HTTP, on workspaces of 1,000
// and 10,000 documents of about 10 KB each; and documents created then edited over HTTP.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <boost/asio/thread_pool.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/document_statements.h"
#include "db/open_database.h"
#include "db/query.h"
#include "db/transaction.h"
#include "json/convert.h"
#include "main/api_routes.h"
#include "main/app.h"
#include "research/workspace_search.h"
#include "support/http_client.h"
#include "support/test_server.h"
#include "util/time.h"
#include "bench_server.h"

namespace {

// Ten blocks share this size, so each block is filled to at least 1024 bytes.
constexpr std::size_t kDocumentBytes = 10 * 1024;
// Mixed case and multi-byte UTF-8 keep the text from being plain ASCII. No word here contains the
// needle, so matches come only from the planted one.
const char* const kWords[] = {"research", "Anchor", "excerpt", "workspace", "canvas", "context", "proposal",
                              "relation", "claim", "évidence", "版本", "文档", "quote", "Summary", "draft"};

// Deterministic prose of about kDocumentBytes; every tenth document mentions the needle.
std::vector<qw::records::Document> make_documents(std::size_t count) {
  // A fixed seed makes the same count give the same text in every run, which keeps timings
  // comparable.
  std::mt19937 random(42);
  std::vector<qw::records::Document> documents;
  for (std::size_t doc_idx = 0; doc_idx < count; ++doc_idx) {
    qw::records::Document d;
    // The large base keeps ids at one width, doc-1000000 to doc-1009999 for 10,000 documents, so
    // text order is also creation order.
    d.id = "doc-" + std::to_string(1000000 + doc_idx);
    // A placeholder that fill replaces with the real workspace id before storing.
    d.workspace_id = "ws";
    d.title = "Document " + std::to_string(doc_idx);
    d.current_version = 1;
    d.metadata = qw::json::Value(qw::json::Object{});
    d.created_at = d.updated_at = qw::util::now_rfc3339();
    for (int block_idx = 0; block_idx < 10; ++block_idx) {
      std::string text;
      // The size is in bytes, so "版本" counts as 6. The longest word plus its space is 10 bytes, so
      // a block ends at 1024 to 1033 bytes.
      while (text.size() < kDocumentBytes / 10) {
        text += kWords[random() % std::size(kWords)];
        text += ' ';
      }
      // Documents 0, 10, 20 and so on carry it once, which gives 100 matches in 1,000 documents.
      // The queries spell it "NEEDLE" and "needle", so neither finds it without ignoring case.
      if (doc_idx % 10 == 0 && block_idx == 5) text += "Needle ";
      d.content.blocks.push_back({"b" + std::to_string(block_idx), text, std::nullopt});
    }
    documents.push_back(std::move(d));
  }
  return documents;
}

// The library may call a benchmark several times for one size, so each set is built once and then
// shared. Map nodes do not move, so a returned reference stays valid when another size is added.
const std::vector<qw::records::Document>& documents_of(std::size_t count) {
  static std::map<std::size_t, std::vector<qw::records::Document>> cache;
  auto& documents = cache[count];
  if (documents.empty()) documents = make_documents(count);
  return documents;
}

void BM_SearchDocuments(benchmark::State& state) {
  const auto& documents = documents_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto hits = qw::research::search_documents(documents, "NEEDLE", 20);
    benchmark::DoNotOptimize(hits);
  }
  // Counts the nominal size: one pass over 1,000 documents is 10,240,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * documents.size() * kDocumentBytes));
}
BENCHMARK(BM_SearchDocuments)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The application served on loopback, with a workspace filled straight through storage.
class Server : public qw::bench::BenchServer {
 public:
  // A workspace holding `documents`, written straight through the storage functions.
  void fill(const std::vector<qw::records::Document>& documents) {
    if (call("POST", "/workspaces", R"({"name":"bench"})").status != 201) std::abort();
    auto body = [&](qw::db::Connection& c) -> std::expected<bool, qw::db::StorageError> {
      // The query has no filter, so fill expects a server whose only workspace is the one just
      // created.
      auto id = qw::db::query_one_row(c, "SELECT id FROM workspaces", {},
                                      [](const qw::db::Row& row) { return row.text(0); });
      if (!id) return std::unexpected(id.error());
      workspace_id_ = *id;
      // One transaction spans all the inserts, which avoids a commit per document. An error
      // returns before the commit is reached.
      auto transaction = qw::db::Transaction::begin(c);
      if (!transaction) return std::unexpected(transaction.error());
      // Taken by copy because the source is the shared cache, which must keep its placeholder id.
      for (qw::records::Document d : documents) {
        d.workspace_id = workspace_id_;
        if (auto inserted = qw::db::insert_document(c, d, "import"); !inserted) return std::unexpected(inserted.error());
      }
      if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
      return true;
    };
    if (!state().db->run_locked(body)) std::abort();
  }

  const std::string& workspace_id() const { return workspace_id_; }

 private:
  std::string workspace_id_;
};

void BM_SearchRoute(benchmark::State& state) {
  Server server;
  server.fill(documents_of(static_cast<std::size_t>(state.range(0))));
  std::string target = "/workspaces/" + server.workspace_id() + "/search?q=needle";
  for (auto _ : state) {
    auto reply = server.call("GET", target);
    if (reply.status != 200) state.SkipWithError("search failed");
  }
}
// Wall time is used because the calling thread waits for the reply, and its own CPU time would
// leave that wait out.
BENCHMARK(BM_SearchRoute)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_CreateThenEdit(benchmark::State& state) {
  Server server;
  std::string workspace = qw::json::value_from_json_text(server.call("POST", "/workspaces", R"({"name":"w"})").body)
                              ->find("id")
                              ->as_string();
  // Plain letters need no JSON escaping, so the text can be joined straight into the request body.
  const std::string text(1000, 'x');
  for (auto _ : state) {
    auto created = server.call("POST", "/workspaces/" + workspace + "/documents",
                               R"({"title":"t","content":{"blocks":[{"id":"b","text":")" + text + R"("}]}})");
    std::string id = qw::json::value_from_json_text(created.body)->find("id")->as_string();
    // Each iteration edits the document it has just created, so the expected version can stay 1.
    auto edited = server.call("PATCH", "/documents/" + id,
                              R"({"expected_version":1,"content":{"blocks":[{"id":"b","text":"edited"}]}})");
    if (created.status != 201 || edited.status != 200) state.SkipWithError("create or edit failed");
  }
  // One item is a create and edit pair, that is, two requests.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateThenEdit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
