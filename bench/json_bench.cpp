// Reading a 1 MiB request body (a new document of many text blocks) into its record and writing
// it back, beside a DOM parse of the same text by nlohmann-json: on blocks that repeat one sentence
// and on blocks of mixed Chinese and ASCII text drawn at random. The pairs at the end alternate
// which parser goes first and check what each read.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <random>

#include "alternating.h"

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

// About 1 MiB of blocks whose texts mix Chinese and ASCII words at random, with punctuation of
// both scripts and now and then a line break or a quote to escape.
std::string make_mixed_body() {
  const char* const kWords[] = {"研究", "笔记", "引用", "摘录", "版本", "文档", "证据", "结论", "的", "与",
                                "research", "notes", "quote", "excerpt", "canvas", "claim", "2024", "Fig.", "p.",
                                "，", "。", "；", "(", ")", "\n", "\"", "\t"};
  std::mt19937 random(7);
  NewDocument doc;
  doc.title = "混合文本 mixed text";
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) {
    Block b;
    b.id = "block-" + std::to_string(i);
    const std::size_t words = 20 + random() % 200;
    for (std::size_t word_idx = 0; word_idx < words; ++word_idx) {
      b.text += kWords[random() % std::size(kWords)];
      if (random() % 3 == 0) b.text += ' ';
    }
    text += b.text;
    doc.content.blocks.push_back(std::move(b));
  }
  return to_json_text(doc);
}

const std::string& body() {
  static const std::string kBody = make_body();
  return kBody;
}

const std::string& mixed_body() {
  static const std::string kBody = make_mixed_body();
  return kBody;
}

const std::string& body_of(const benchmark::State& state) { return state.range(0) == 0 ? body() : mixed_body(); }

void read_record(benchmark::State& state) {
  const std::string& text = body_of(state);
  for (auto _ : state) {
    auto doc = read_json_body<NewDocument>("application/json", text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_record)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void read_record_and_write_back(benchmark::State& state) {
  const std::string& text = body_of(state);
  for (auto _ : state) {
    auto doc = read_json_body<NewDocument>("application/json", text);
    std::string out = to_json_text(*doc);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_record_and_write_back)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void nlohmann_dom_parse(benchmark::State& state) {
  const std::string& text = body_of(state);
  for (auto _ : state) {
    auto dom = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(nlohmann_dom_parse)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Our record reader beside the DOM parse, 20 reads a run, alternating which goes first; each side
// checks that it read every block.
void alternating_beside_dom(benchmark::State& state) {
  const std::string& text = body_of(state);
  const std::size_t blocks = read_json_body<NewDocument>("application/json", text)->content.blocks.size();
  constexpr int kReads = 20;
  qw::bench::PairMedians medians;
  for (auto _ : state) {
    medians = qw::bench::alternate(
        std::string("reading the ") + (state.range(0) == 0 ? "repeated-sentence" : "mixed Chinese and ASCII") +
            " body (anchor: nlohmann-json DOM parse), " + std::to_string(kReads) + " reads a run",
        7,
        [&] {
          return qw::bench::timed([&] {
            bool right = true;
            for (int read = 0; read < kReads; ++read) {
              auto doc = read_json_body<NewDocument>("application/json", text);
              right = right && doc && doc->content.blocks.size() == blocks;
            }
            return right;
          });
        },
        [&] {
          return qw::bench::timed([&] {
            bool right = true;
            for (int read = 0; read < kReads; ++read) {
              auto dom = nlohmann::json::parse(text);
              right = right && dom["content"]["blocks"].size() == blocks;
            }
            return right;
          });
        });
  }
  state.counters["ours_over_dom"] = medians.ratio;
}
BENCHMARK(alternating_beside_dom)->ArgName("mixed")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace bench
