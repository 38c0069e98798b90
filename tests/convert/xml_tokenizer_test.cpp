/*
 * Runs short XML inputs through XmlTokenizer and compares the events, or the failure that ends
 * them, with expected text. The tokenizer reports references by name and attributes as raw text;
 * separate functions split the attributes, unescape their values and resolve references, and each
 * is tested on its own. Names and texts are compared as the tokenizer cuts them from the input, so
 * nothing in an event is decoded yet.
 */
#include "convert/package/xml_tokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace qw::convert {
namespace {

// The events as a line of short tokens, or "error: " + the failure.
std::string tokens(std::string_view xml) {
  XmlTokenizer tokenizer(xml);
  std::string out;
  // The loop ends only at end_of_input or a failure. Events read before a failure stay in the
  // result, so a case also shows how far the tokenizer got.
  while (true) {
    auto event = tokenizer.next();
    if (!event) return out + "error: " + event.error().text;
    switch (event->kind) {
      case XmlEvent::Kind::start_tag: out += "<" + std::string(event->name) + ">"; break;
      case XmlEvent::Kind::end_tag: out += "</" + std::string(event->name) + ">"; break;
      case XmlEvent::Kind::empty_tag: out += "<" + std::string(event->name) + "/>"; break;
      case XmlEvent::Kind::text: out += "T(" + std::string(event->text) + ")"; break;
      case XmlEvent::Kind::reference: out += "&" + std::string(event->name) + ";"; break;
      case XmlEvent::Kind::cdata: out += "CDATA(" + std::string(event->text) + ")"; break;
      case XmlEvent::Kind::comment: out += "C(" + std::string(event->text) + ")"; break;
      case XmlEvent::Kind::processing_instruction: out += "PI(" + std::string(event->name) + ")"; break;
      case XmlEvent::Kind::doctype: out += "DOCTYPE"; break;
      case XmlEvent::Kind::end_of_input: return out;
    }
  }
}

TEST(XmlTokenizer, Events) {
  struct Case {
    std::string_view xml, want;
  };
  // A quoted ">" or "]>" ends neither a tag nor the DOCTYPE. Offsets name the start of the
  // offending markup: in "<a>x & y</a>" the "&" is byte 5, after the text "x " was reported, while
  // a bad attribute is reported at its tag's byte 0. An element left open is reported at the end
  // of the input, byte 3 for "<a>". In the case with three quotes, the last one opens a value that
  // swallows the ">".
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><a x='1' y = \"2>\"><b/>t&amp;u&#65;<![CDATA[<c>]]><!--n--></a>",
       "PI(xml)<a><b/>T(t)&amp;T(u)&#65;CDATA(<c>)C(n)</a>"},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"x]>\"> <!ELEMENT a ANY>]><a>&e;</a>", "DOCTYPE<a>&e;</a>"},
      {"<a ></a >", "<a></a>"},
      {"<a><b></a>", "<a><b>error: mismatched end tag: expected </b>, found </a> at byte 6"},
      {"</a>", "error: end tag </a> without a start tag at byte 0"},
      {"<a>", "<a>error: unexpected end of input: element <a> is not closed at byte 3"},
      {"<a>x & y</a>", "<a>T(x )error: malformed reference at byte 5"},
      {"<a x=1/>", "error: malformed attribute in <a> at byte 0"},
      {"<a x=\"1\"y=\"2\"/>", "error: malformed attribute in <a> at byte 0"},
      {"<a", "error: unexpected end of input inside a tag at byte 0"},
      {"<a x=\"1\"\">t</a>", "error: unexpected end of input inside a tag at byte 0"},
      {"<!-- open", "error: unexpected end of input inside markup at byte 0"},
      {"<!DOCTYPE a [", "error: unexpected end of input inside DOCTYPE at byte 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.xml), c.want) << c.xml;
}

TEST(XmlTokenizer, AttributesAndNames) {
  XmlTokenizer tokenizer("<w:c r=\"A1\" t='s&amp;'/>");
  auto tag = tokenizer.next();
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(xml_local_name(tag->name), "c");
  // Only the part before the first colon is dropped.
  EXPECT_EQ(xml_local_name("a:b:c"), "b:c");
  auto attributes = xml_attributes(*tag);
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0].name, "r");
  EXPECT_EQ(attributes[0].raw_value, "A1");
  EXPECT_EQ(xml_unescape(attributes[1].raw_value).value(), "s&");
}

// Attribute text cut short (a value without its closing quote, a name without a value) ends the
// attributes instead of starting the scan again.
TEST(XmlTokenizer, AttributeTextCutShortEndsTheAttributes) {
  for (std::string_view raw : {" a=\"1\" b=\"2", " a=\"1\" b=", " a=\"1\" b"}) {
    SCOPED_TRACE(raw);
    // The position carries the scan from one call to the next. If a cut attribute reset it, the
    // second call would return a="1" again and a caller's loop would never end.
    std::size_t position = 0;
    auto first = xml_next_attribute(raw, position);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->raw_value, "1");
    EXPECT_FALSE(xml_next_attribute(raw, position).has_value());
  }
}

TEST(XmlTokenizer, References) {
  struct Case {
    std::string_view name, want;
  };
  // Names arrive without "&" and ";" and are case-sensitive. 128512 is 0x1F600, four bytes in
  // UTF-8. Zero, surrogates and values above 0x10FFFF are refused, as is a number with no digits
  // or with a hex digit in decimal form.
  const Case cases[] = {
      {"lt", "<"},     {"gt", ">"},      {"amp", "&"},          {"apos", "'"},
      {"quot", "\""},  {"#x4E2D", "中"}, {"#128512", "\xF0\x9F\x98\x80"},
      {"nbsp", "error: unrecognized entity `nbsp`"},
      {"AMP", "error: unrecognized entity `AMP`"},
      {"#0", "error: invalid character reference `#0`"},
      {"#xD800", "error: invalid character reference `#xD800`"},
      {"#x110000", "error: invalid character reference `#x110000`"},
      {"#", "error: invalid character reference `#`"},
      {"#12a", "error: invalid character reference `#12a`"},
  };
  for (const Case& c : cases) {
    auto resolved = xml_resolve_reference(c.name);
    EXPECT_EQ(resolved ? *resolved : "error: " + resolved.error().text, c.want) << c.name;
  }
}

}  // namespace
}  // namespace qw::convert
