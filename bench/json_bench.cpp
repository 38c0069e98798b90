// Reading a 1 MiB request body (a new document of many text blocks) into its record and writing
// it back, beside a DOM parse of the same text by nlohmann-json.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/convert.h"
#include "json/request_body.h"

namespace bench {

using namespace qw::json;

enum class Kind { document, note, discussion, pdf, image };
constexpr auto describe_json(Tag<Kind>) { return unit_enum<Kind>("document", "note", "discussion", "pdf", "image"); }

struct Block {
  std::string id;
  std::string text;
  std::optional<std::uint32_t> page;
};
constexpr auto describe_json(Tag<Block>) {
  return record<Block>("TextBlock", required("id", &Block::id), required("text", &Block::text),
                       optional_defaulted("page", &Block::page));
}

struct Body {
  std::vector<Block> blocks;
  std::optional<std::string> markdown;
  std::optional<Value> editor_state;
};
constexpr auto describe_json(Tag<Body>) {
  return record<Body>("Content", defaulted("blocks", &Body::blocks), optional_defaulted("markdown", &Body::markdown),
                      optional_defaulted("editor_state", &Body::editor_state));
}

struct NewDocument {
  std::string title;
  Kind kind = Kind::document;
  Body content;
  Value metadata = Value(Object{});
};
constexpr auto describe_json(Tag<NewDocument>) {
  return record<NewDocument>("NewDocument", required("title", &NewDocument::title),
                             defaulted("kind", &NewDocument::kind), required("content", &NewDocument::content),
                             defaulted("metadata", &NewDocument::metadata));
}

// About 1 MiB: blocks of mixed Latin and Chinese text with a few escapes, some with a page.
std::string make_body() {
  NewDocument doc;
  doc.title = "Research notes";
  doc.kind = Kind::note;
  doc.metadata = Value(Object{{"source", Value("import")}, {"tags", Value(Array{Value("a"), Value("b")})}});
  const std::string sentence =
      "The quick brown fox jumps over the lazy dog; 研究笔记包含引用与摘录。 \"Quoted\" text,\ttabs and a line\n";
  for (int i = 0; to_json_text(doc).size() < (1u << 20); ++i) {
    Block b;
    b.id = "block-" + std::to_string(100000 + i) + "-4f1c-9a2e-" + std::to_string(i * 7919 % 100000);
    for (int k = 0; k <= i % 3; ++k) b.text += sentence;
    if (i % 4 == 0) b.page = static_cast<std::uint32_t>(i / 4 + 1);
    doc.content.blocks.push_back(std::move(b));
  }
  return to_json_text(doc);
}

const std::string& body() {
  static const std::string kBody = make_body();
  return kBody;
}

void read_record(benchmark::State& state) {
  const std::string& text = body();
  for (auto _ : state) {
    auto doc = read_json_body<NewDocument>("application/json", text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_record)->Unit(benchmark::kMicrosecond);

void read_record_and_write_back(benchmark::State& state) {
  const std::string& text = body();
  for (auto _ : state) {
    auto doc = read_json_body<NewDocument>("application/json", text);
    std::string out = to_json_text(*doc);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_record_and_write_back)->Unit(benchmark::kMicrosecond);

void nlohmann_dom_parse(benchmark::State& state) {
  const std::string& text = body();
  for (auto _ : state) {
    auto dom = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(nlohmann_dom_parse)->Unit(benchmark::kMicrosecond);

}  // namespace bench
