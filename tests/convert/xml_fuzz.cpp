// Tokenizes arbitrary bytes and builds the element tree from them. The tokenizer's events must
// lie inside the input in increasing order, end tags must match the open start tags and all be
// closed at the end, and it must keep answering end_of_input. A tree parses only from input the
// tokenizer reads to its end; it holds no more elements than there were tags, and its texts and
// attribute values are valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert/package/xml_tokenizer.h"
#include "convert/package/xml_tree.h"
#include "util/utf8.h"

namespace {

using namespace qw::convert;

void check(bool ok) {
  if (!ok) std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

struct Tokens {
  bool complete = false;  // end_of_input reached without a failure
  std::size_t tags = 0;   // start and empty tags
};

Tokens tokenize(std::string_view xml) {
  XmlTokenizer tokenizer(xml);
  Tokens tokens;
  std::vector<std::string_view> open;
  std::size_t last_offset = 0;
  bool first = true;
  for (std::size_t events = 0;; ++events) {
    check(events <= xml.size());
    auto event = tokenizer.next();
    if (!event) {
      check(!event.error().text.empty());
      return tokens;
    }
    if (event->kind == XmlEvent::Kind::end_of_input) {
      check(open.empty());
      auto again = tokenizer.next();
      check(again && again->kind == XmlEvent::Kind::end_of_input);
      tokens.complete = true;
      return tokens;
    }
    check(event->offset < xml.size() && (first || event->offset > last_offset));
    first = false;
    last_offset = event->offset;
    check(inside(event->name, xml) && inside(event->text, xml) && inside(event->attributes, xml));
    switch (event->kind) {
      case XmlEvent::Kind::start_tag:
      case XmlEvent::Kind::empty_tag:
        ++tokens.tags;
        check(!event->name.empty());
        for (const XmlAttribute& attribute : xml_attributes(*event)) {
          check(!attribute.name.empty() && inside(attribute.name, event->attributes) &&
                inside(attribute.raw_value, event->attributes));
          if (auto value = xml_unescape(attribute.raw_value)) check(value->size() <= attribute.raw_value.size());
        }
        if (event->kind == XmlEvent::Kind::start_tag) open.push_back(event->name);
        break;
      case XmlEvent::Kind::end_tag:
        check(!open.empty() && open.back() == event->name);
        open.pop_back();
        break;
      case XmlEvent::Kind::reference:
        if (auto resolved = xml_resolve_reference(event->name)) {
          check(!resolved->empty() && resolved->size() <= 4 && qw::util::is_valid_utf8(*resolved));
        }
        break;
      default:
        break;
    }
  }
}

void walk(const XmlTree& tree, std::size_t tags) {
  std::vector<XmlElement> pending{tree.root()};
  std::size_t elements = 0;
  while (!pending.empty()) {
    XmlElement element = pending.back();
    pending.pop_back();
    check(++elements <= tags);
    check(!element.name().empty() && qw::util::is_valid_utf8(element.text()));
    for (std::string_view local : {"id", "val", "name"}) {
      if (auto value = element.attribute(local)) check(qw::util::is_valid_utf8(*value));
    }
    for (const XmlElement& child : element.children()) pending.push_back(child);
  }
  (void)tree.root().descendants("p");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  Tokens tokens = tokenize(xml);
  auto tree = XmlTree::parse(std::string(xml));
  if (tree) {
    check(tokens.complete);
    walk(*tree, tokens.tags);
  }
  return 0;
}
