/*
 * Translates item contents between the v1 update encoding and the Content variant, and measures,
 * splits and merges them in memory. Functions that take a Content switch on the variant's index,
 * which starts at 0, while the readers switch on the number in the encoding, which is one higher:
 * JSON is case 1 in the former and case 2 in the latter. Reading reports trouble through the
 * reader's failed state, not through a return value. Lengths and offsets count list values,
 * deleted clocks or UTF-16 units, and splitting or merging keeps their total unchanged.
 */
#include "yjs/content_codec.h"

#include <cassert>
#include <utility>

#include "yjs/json_text.h"

namespace qw::yjs {

// Strings count UTF-16 code units, so U+1F600, a surrogate pair, has length 2. Kinds that hold no
// run of values have length 1.
std::uint64_t content_length(const Content& content) {
  switch (content.index()) {
    case 0: return std::get<DeletedContent>(content).length;
    case 1: return std::get<JsonContent>(content).values.size();
    case 3: return std::get<StringContent>(content).text.size();
    case 7: return std::get<AnyContent>(content).values.size();
    default: return 1;
  }
}

namespace detail {
namespace {

// Gives an undefined value on failure, which a valid read can't be told from by the result alone;
// callers have to look at the reader.
Any read_json_value(ByteReader& reader) {
  std::string text = reader.read_string();
  if (reader.failed()) return {};
  auto parsed = parse_json(text);
  if (!parsed) {
    reader.fail("invalid JSON in content: " + parsed.error());
    return {};
  }
  return std::move(*parsed);
}

std::string json_of(const Any& value) {
  std::string out;
  append_json(out, value, 0);
  return out;
}

// Every content but the "any" one, which read_content reads in place.
Content read_other_content(ByteReader& reader, std::uint8_t ref) {
  // These are encoded numbers, not variant indexes. Number 8 would fail here as unknown, but
  // read_content handles it before calling.
  switch (ref) {
    case 1:
      return DeletedContent{reader.read_var_uint()};
    case 2: {
      JsonContent c;
      std::uint64_t n = reader.read_var_uint();
      // The count comes from the input, so nothing is reserved for it. The loop stops at the first
      // failed read: a count of a million over input that holds three values ends at the fourth.
      for (std::uint64_t i = 0; i < n && !reader.failed(); ++i) {
        std::string text = reader.read_string();
        if (reader.failed()) break;
        // JSON has no undefined, so the bare word stands for it and must be caught before the
        // parser sees it. write_content writes the same word.
        if (text == "undefined") {
          c.values.emplace_back();
          continue;
        }
        auto parsed = parse_json(text);
        if (!parsed) {
          reader.fail("invalid JSON in content: " + parsed.error());
          break;
        }
        c.values.push_back(std::move(*parsed));
      }
      return c;
    }
    case 3: {
      auto bytes = reader.read_bytes();
      return BinaryContent{{bytes.begin(), bytes.end()}};
    }
    case 4:
      return StringContent{utf8_to_utf16(reader.read_string())};
    case 5:
      return EmbedContent{read_json_value(reader)};
    case 6: {
      FormatContent c;
      c.key = reader.read_string();
      c.value = read_json_value(reader);
      return Boxed<FormatContent>(std::move(c));
    }
    case 7: {
      TypeContent c;
      std::uint64_t kind = reader.read_var_uint();
      // Checked before the cast, so that a number above xml_text never becomes a TypeKind.
      if (kind > static_cast<std::uint64_t>(TypeKind::xml_text)) {
        reader.fail("unknown type kind");
        return c;
      }
      c.kind = static_cast<TypeKind>(kind);
      // Just these two kinds have a name in the encoding. The condition must match the one in
      // write_content, or the reader would take the bytes that follow for a name.
      if (c.kind == TypeKind::xml_element || c.kind == TypeKind::xml_hook) c.name = reader.read_string();
      return c;
    }
    case 9: {
      DocContent c;
      c.guid = reader.read_string();
      c.options = reader.read_any();
      return Boxed<DocContent>(std::move(c));
    }
    default:
      reader.fail("unknown content kind");
      return DeletedContent{};
  }
}

}  // namespace

// Replaces whatever `out` held, also when reading fails; it may then hold part of the values, so
// check the reader before using it.
void read_content(ByteReader& reader, std::uint8_t ref, Content& out) {
  if (ref != 8) {
    out = read_other_content(reader, ref);
    return;
  }
  // The content of nearly every map entry: its values go straight into the item.
  auto& values = out.emplace<AnyContent>().values;
  std::uint64_t n = reader.read_var_uint();
  for (std::uint64_t i = 0; i < n && !reader.failed(); ++i) values.push_back(reader.read_any());
}

// `offset` must not exceed the length, since the subtractions are unsigned. A deleted range of 5
// written from 2 gives length 3. Binary, embed, format, type and document contents ignore the
// offset and are written whole.
void write_content(ByteWriter& writer, const Content& content, std::uint64_t offset) {
  switch (content.index()) {
    case 0:
      writer.write_var_uint(std::get<DeletedContent>(content).length - offset);
      break;
    case 1: {
      const auto& values = std::get<JsonContent>(content).values;
      writer.write_var_uint(values.size() - offset);
      for (std::size_t i = offset; i < values.size(); ++i) {
        writer.write_string(values[i].is_undefined() ? std::string("undefined") : json_of(values[i]));
      }
      break;
    }
    case 2:
      writer.write_bytes(std::get<BinaryContent>(content).bytes);
      break;
    case 3: {
      std::u16string_view text = std::get<StringContent>(content).text;
      writer.write_string(utf16_to_utf8(text.substr(offset)));
      break;
    }
    case 4:
      writer.write_string(json_of(std::get<EmbedContent>(content).value));
      break;
    case 5: {
      const FormatContent& c = *std::get<Boxed<FormatContent>>(content);
      writer.write_string(c.key);
      writer.write_string(json_of(c.value));
      break;
    }
    case 6: {
      const auto& c = std::get<TypeContent>(content);
      writer.write_var_uint(static_cast<std::uint64_t>(c.kind));
      if (c.kind == TypeKind::xml_element || c.kind == TypeKind::xml_hook) writer.write_string(c.name);
      break;
    }
    case 7: {
      const auto& values = std::get<AnyContent>(content).values;
      writer.write_var_uint(values.size() - offset);
      for (std::size_t i = offset; i < values.size(); ++i) writer.write_any(values[i]);
      break;
    }
    case 8: {
      const DocContent& c = *std::get<Boxed<DocContent>>(content);
      writer.write_string(c.guid);
      writer.write_any(c.options);
      break;
    }
  }
}

Content split_content(Content& content, std::uint64_t offset) {
  switch (content.index()) {
    case 0: {
      auto& c = std::get<DeletedContent>(content);
      DeletedContent right{c.length - offset};
      c.length = offset;
      return right;
    }
    case 1:
      return JsonContent{std::get<JsonContent>(content).values.split_off(offset)};
    case 3: {
      auto& text = std::get<StringContent>(content).text;
      StringContent right{text.substr(offset)};
      text.resize(offset);
      // The offset is above 0, so there is a last unit, and below the length, so the right part
      // isn't empty. Splitting D83D DE00 at 1 leaves a high surrogate here; each half becomes one
      // U+FFFD, which keeps both lengths at 1 and so leaves the offsets of later text as they
      // were.
      char16_t last = text.back();
      if (last >= 0xD800 && last <= 0xDBFF) {
        text.back() = u'\uFFFD';
        right.text[0] = u'\uFFFD';
      }
      return right;
    }
    case 7:
      return AnyContent{std::get<AnyContent>(content).values.split_off(offset)};
    default:
      assert(false && "content of length one cannot be split");
      return DeletedContent{0};
  }
}

// Looks at the contents alone; whether the two items are neighbours is for the caller to check. On
// false neither side has changed. On true `right` may have been moved from and should be dropped:
// deleted ranges of 3 and 4 leave 7 on the left.
bool merge_content(Content& left, Content& right) {
  if (left.index() != right.index()) return false;
  switch (left.index()) {
    case 0:
      std::get<DeletedContent>(left).length += std::get<DeletedContent>(right).length;
      return true;
    case 1: {
      std::get<JsonContent>(left).values.append(std::move(std::get<JsonContent>(right).values));
      return true;
    }
    case 3:
      std::get<StringContent>(left).text += std::get<StringContent>(right).text;
      return true;
    case 7: {
      std::get<AnyContent>(left).values.append(std::move(std::get<AnyContent>(right).values));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace detail
}  // namespace qw::yjs
