// Reading a 1 MiB request body (a new document of many text blocks) into its record and writing
// it back, beside simdjson's on-demand reader filling the same structs and a DOM parse of the same
// text by nlohmann-json: on blocks that repeat one sentence and on blocks of mixed Chinese and
// ASCII text drawn at random. The pairs at the end alternate which parser goes first and check what
// each read.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <random>

#include "alternating.h"

#include "json/convert.h"
#include "json/request_body.h"

namespace bench {

using namespace qw::json;

// The order is a rule: read_kind casts an index in its own name list to this enum, and the names
// given to unit_enum below stand in the same order. Add or move a kind in all three places
// together, or a body would read as a different kind on one side.
enum class Kind { document, note, discussion, pdf, image };
constexpr auto describe_json(Tag<Kind>) { return unit_enum<Kind>("document", "note", "discussion", "pdf", "image"); }

struct Block {
  std::string id;
  std::string text;
  std::optional<std::uint32_t> page;
};
constexpr auto describe_json(Tag<Block>) {
  // These key names must stay equal to the literals that read_block compares with. It skips a key
  // it does not know, so a rename on one side only would leave a field empty instead of failing
  // there.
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
  // Starts as an empty object and not as null, so a body without the key still yields an object
  // when read_new_document leaves the field alone.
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
  // The size is taken from the document written out in full, so keys, ids and escapes count
  // towards the 1,048,576 bytes. The block that crosses the limit is kept, so the body ends a
  // little above it. Writing everything again for each block is slow, but body() pays for it only
  // once.
  for (int i = 0; to_json_text(doc).size() < (1u << 20); ++i) {
    Block b;
    // The running number makes each id unique. For i = 13 the tail is 13 * 7919 % 100000 = 102947
    // % 100000 = 2947, giving "block-100013-4f1c-9a2e-2947"; the tail is not padded, so ids differ
    // in length.
    b.id = "block-" + std::to_string(100000 + i) + "-4f1c-9a2e-" + std::to_string(i * 7919 % 100000);
    // One, two or three copies of the sentence in turn: i = 0 gives one, i = 2 gives three, i = 3
    // one again.
    for (int k = 0; k <= i % 3; ++k) b.text += sentence;
    // Every fourth block has a page, counted from 1: i = 0 gets page 1 and i = 4 page 2. The
    // others leave it empty, so the readers meet both cases.
    if (i % 4 == 0) b.page = static_cast<std::uint32_t>(i / 4 + 1);
    doc.content.blocks.push_back(std::move(b));
  }
  return to_json_text(doc);
}

// About 1 MiB of blocks whose texts mix Chinese and ASCII words at random, with punctuation of
// both scripts and now and then a line break or a quote to escape.
std::string make_mixed_body() {
  // Three of the 27 entries (line break, quote and tab) need an escape in JSON, so about one drawn
  // word in nine interrupts a plain run of characters.
  const char* const kWords[] = {"研究", "笔记", "引用", "摘录", "版本", "文档", "证据", "结论", "的", "与",
                                "research", "notes", "quote", "excerpt", "canvas", "claim", "2024", "Fig.", "p.",
                                "，", "。", "；", "(", ")", "\n", "\"", "\t"};
  // The seed is fixed and the draws are reduced with % instead of a standard distribution, whose
  // results may differ between libraries, so each run reads the same body. Adding, dropping or
  // reordering calls to random() changes the text and makes earlier timings incomparable.
  std::mt19937 random(7);
  NewDocument doc;
  doc.title = "混合文本 mixed text";
  std::string text;
  // Only the raw text is counted here, which spares writing the document out for each block. The
  // finished JSON is larger than 1 MiB by its ids, keys and escapes.
  for (int i = 0; text.size() < (1u << 20); ++i) {
    Block b;
    b.id = "block-" + std::to_string(i);
    // Between 20 and 219 words.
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

// The anchor's reading of the same body into the same structs with simdjson's on-demand API,
// which checks the UTF-8 of the whole input and unescapes each string it is asked for. It skips
// unknown keys and checks no record rule beyond what the structs need.
namespace on_demand {

namespace od = simdjson::ondemand;

bool read_value(od::value v, Value& out);

bool read_number(od::value v, Value& out) {
  od::number_type type;
  if (v.get_number_type().get(type)) return false;
  switch (type) {
    case od::number_type::unsigned_integer: {
      std::uint64_t u;
      if (v.get_uint64().get(u)) return false;
      out = Value(u);
      return true;
    }
    // simdjson reports every integer that fits std::int64_t as signed, so 5 comes here, while
    // 9223372036854775808 takes the unsigned branch above.
    case od::number_type::signed_integer: {
      std::int64_t i;
      if (v.get_int64().get(i)) return false;
      out = Value(i);
      return true;
    }
    default: {
      double d;
      if (v.get_double().get(d)) return false;
      out = Value(d);
      return true;
    }
  }
}

// Recurses once per nesting level. Objects and arrays are built in a local and moved into `out`
// only when complete, so a failure inside one leaves `out` as it was. The input is walked forwards
// once, so each value has to be read when it is met.
bool read_value(od::value v, Value& out) {
  od::json_type type;
  if (v.type().get(type)) return false;
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (v.get_object().get(object)) return false;
      Object members;
      for (auto field : object) {
        std::string_view key;
        // An error from the iteration itself also shows up here, so the value of the field is
        // asked for only once the field is known to be good.
        if (field.unescaped_key().get(key)) return false;
        std::string name(key);
        Value member;
        if (!read_value(field.value(), member)) return false;
        // A repeated key keeps its last value: {"a":1,"a":2} reads as a = 2.
        members.insert_or_assign(std::move(name), std::move(member));
      }
      out = Value(std::move(members));
      return true;
    }
    case od::json_type::array: {
      od::array array;
      if (v.get_array().get(array)) return false;
      Array elements;
      for (auto element : array) {
        od::value item;
        if (element.get(item)) return false;
        Value read;
        if (!read_value(item, read)) return false;
        elements.push_back(std::move(read));
      }
      out = Value(std::move(elements));
      return true;
    }
    case od::json_type::number: return read_number(v, out);
    case od::json_type::string: {
      std::string_view s;
      if (v.get_string().get(s)) return false;
      out = Value(s);
      return true;
    }
    case od::json_type::boolean: {
      bool b;
      if (v.get_bool().get(b)) return false;
      out = Value(b);
      return true;
    }
    // type() judges by the first character alone, so the result of is_null() decides whether the
    // token really is null.
    case od::json_type::null: out = Value(); return v.is_null().value_unsafe();
  }
  return false;
}

bool read_optional_string(od::value v, std::optional<std::string>& out) {
  // A null leaves `out` untouched, which is empty in a fresh struct. When the value is something
  // else, is_null() does not consume it, so the string can still be read below.
  if (v.is_null().value_unsafe()) return true;
  std::string_view s;
  if (v.get_string().get(s)) return false;
  out = std::string(s);
  return true;
}

bool read_block(od::value v, Block& out) {
  od::object object;
  if (v.get_object().get(object)) return false;
  // Keys may come in any order. A value that no branch reads is passed over when the loop moves to
  // the next field.
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    std::string_view s;
    if (key == "id") {
      if (field.value().get_string().get(s)) return false;
      // The view points into the parser's buffer, which the next iterate() reuses, so the text
      // must be copied for the block to outlive this read.
      out.id = std::string(s);
    } else if (key == "text") {
      if (field.value().get_string().get(s)) return false;
      out.text = std::string(s);
    } else if (key == "page") {
      od::value page = field.value();
      if (page.is_null().value_unsafe()) continue;
      std::uint64_t number;
      // Negative numbers and fractions already fail in get_uint64. The range test stops the cast
      // below from wrapping: 4294967296 would become page 0. The order matters too, as `number` is
      // set only when the read succeeded.
      if (page.get_uint64().get(number) || number > UINT32_MAX) return false;
      out.page = static_cast<std::uint32_t>(number);
    }
  }
  return true;
}

bool read_content(od::value v, Body& out) {
  od::object object;
  if (v.get_object().get(object)) return false;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    if (key == "blocks") {
      od::array blocks;
      if (field.value().get_array().get(blocks)) return false;
      for (auto element : blocks) {
        od::value item;
        if (element.get(item)) return false;
        // A new Block for each element, so a page from the previous one cannot carry over to a
        // block that has none.
        Block block;
        if (!read_block(item, block)) return false;
        out.blocks.push_back(std::move(block));
      }
    } else if (key == "markdown") {
      if (!read_optional_string(field.value(), out.markdown)) return false;
    } else if (key == "editor_state") {
      od::value state = field.value();
      // Null means absent here: the optional stays empty instead of holding a null Value.
      if (state.is_null().value_unsafe()) continue;
      Value read;
      if (!read_value(state, read)) return false;
      out.editor_state = std::move(read);
    }
  }
  return true;
}

// The position of the match is the enum value: "pdf" is at index 3, which is Kind::pdf. An unknown
// name leaves `out` alone and returns false, which makes read_new_document reject the whole body.
bool read_kind(std::string_view name, Kind& out) {
  constexpr std::string_view kNames[] = {"document", "note", "discussion", "pdf", "image"};
  for (std::size_t k = 0; k < std::size(kNames); ++k) {
    if (name == kNames[k]) {
      out = static_cast<Kind>(k);
      return true;
    }
  }
  return false;
}

// REQUIRES: `text` carries simdjson's padding after its end.
std::optional<NewDocument> read_new_document(od::parser& parser, const simdjson::padded_string& text) {
  // The objects, fields and values below are views that work through this document and the parser,
  // so it must stay alive until the last field is read. What is returned owns its data, so the
  // parser may be used again at once.
  od::document document;
  if (parser.iterate(text).get(document)) return std::nullopt;
  od::object object;
  if (document.get_object().get(object)) return std::nullopt;
  NewDocument out;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return std::nullopt;
    std::string_view s;
    if (key == "title") {
      if (field.value().get_string().get(s)) return std::nullopt;
      out.title = std::string(s);
    } else if (key == "kind") {
      // read_kind runs only after the string was read, since `s` is not set otherwise.
      if (field.value().get_string().get(s) || !read_kind(s, out.kind)) return std::nullopt;
    } else if (key == "content") {
      if (!read_content(field.value(), out.content)) return std::nullopt;
    } else if (key == "metadata") {
      if (!read_value(field.value(), out.metadata)) return std::nullopt;
    }
  }
  return out;
}

}  // namespace on_demand

const std::string& body() {
  // Built on first use and kept until the program ends, so the benchmarks can hold references to
  // it and none pays for building it inside its timed loop.
  static const std::string kBody = make_body();
  return kBody;
}

const std::string& mixed_body() {
  static const std::string kBody = make_mixed_body();
  return kBody;
}

// Argument 0 picks the repeated sentence and 1 the mixed text; the benchmarks show it under the
// name "mixed".
const std::string& body_of(const benchmark::State& state) { return state.range(0) == 0 ? body() : mixed_body(); }

void read_record(benchmark::State& state) {
  const std::string& text = body_of(state);
  for (auto _ : state) {
    auto doc = read_json_body<NewDocument>("application/json", text);
    // Keeps the compiler from dropping a read whose result nothing else uses.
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
  // Counts the input once per iteration although the body is both read and written, so this rate
  // is not the rate of either half.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_record_and_write_back)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void simdjson_on_demand_read(benchmark::State& state) {
  // The padded copy and the parser are made before the loop: the copy is not timed, and the parser
  // keeps its buffers from one iteration to the next.
  const simdjson::padded_string text(body_of(state));
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    auto doc = on_demand::read_new_document(parser, text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(simdjson_on_demand_read)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void nlohmann_dom_parse(benchmark::State& state) {
  const std::string& text = body_of(state);
  for (auto _ : state) {
    // Builds a generic tree and stops there; no NewDocument is filled from it, unlike in the two
    // readers above.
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
  // The expected count is read once, outside the timed runs.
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
              // `doc` is tested before it is used, and one bad read keeps `right` false for the
              // rest of the run. Using the result in this check also keeps the reads from being
              // optimised away.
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
              // On this non-const value, operator[] adds a null for a missing key, and a null has
              // size 0, so a missing list shows up as a wrong count.
              right = right && dom["content"]["blocks"].size() == blocks;
            }
            return right;
          });
        });
  }
  state.counters["ours_over_dom"] = medians.ratio;
}
// One iteration already holds the whole alternating series, so the library must not choose a count
// of its own and repeat it.
BENCHMARK(alternating_beside_dom)->ArgName("mixed")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Our record reader beside simdjson's on-demand reader filling the same structs, 20 reads a run,
// alternating which goes first. The anchor's padded copy of the body is made once, outside the
// runs; each side checks that it read every block and the same last block.
void alternating_beside_on_demand(benchmark::State& state) {
  const std::string& text = body_of(state);
  const simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  const auto expected = read_json_body<NewDocument>("application/json", text);
  const auto anchor_read = on_demand::read_new_document(parser, padded);
  // The order protects the later terms: both reads must have succeeded before they are compared,
  // and the counts must match before the last blocks are. This runs before any timing, so two
  // readers that disagree give an error and no ratio.
  if (!expected || !anchor_read || anchor_read->content.blocks.size() != expected->content.blocks.size() ||
      anchor_read->content.blocks.back().text != expected->content.blocks.back().text ||
      anchor_read->metadata != expected->metadata) {
    state.SkipWithError("the two readers disagree");
    // SkipWithError only marks the benchmark as failed and does not leave the function, so the
    // return is needed.
    return;
  }
  const std::size_t blocks = expected->content.blocks.size();
  // Refers into `expected`, which therefore has to live as long as the runs below.
  const std::string& last_text = expected->content.blocks.back().text;
  constexpr int kReads = 20;
  qw::bench::PairMedians medians;
  for (auto _ : state) {
    medians = qw::bench::alternate(
        std::string("reading the ") + (state.range(0) == 0 ? "repeated-sentence" : "mixed Chinese and ASCII") +
            " body (anchor: simdjson on-demand into the same structs), " + std::to_string(kReads) + " reads a run",
        9,
        [&] {
          return qw::bench::timed([&] {
            bool right = true;
            for (int read = 0; read < kReads; ++read) {
              auto doc = read_json_body<NewDocument>("application/json", text);
              // Comparing the last text shows that the reader got to the end of the list and
              // unescaped it correctly. The anchor makes the same comparison, so its cost falls on
              // both sides.
              right = right && doc && doc->content.blocks.size() == blocks && doc->content.blocks.back().text == last_text;
            }
            return right;
          });
        },
        [&] {
          return qw::bench::timed([&] {
            bool right = true;
            for (int read = 0; read < kReads; ++read) {
              auto doc = on_demand::read_new_document(parser, padded);
              right = right && doc && doc->content.blocks.size() == blocks && doc->content.blocks.back().text == last_text;
            }
            return right;
          });
        });
  }
  state.counters["ours_over_on_demand"] = medians.ratio;
}
BENCHMARK(alternating_beside_on_demand)
    ->ArgName("mixed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace bench
