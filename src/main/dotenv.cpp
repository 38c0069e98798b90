/*
 * Reads a file of KEY=value lines into the process environment, without replacing readable values
 * already there. load_dotenv cuts the text into lines and gives each to a LineParser, whose
 * position moves forward through the line and doubles as the error index. Each assignment is set
 * before the next line is parsed, so later lines can refer to earlier keys. Since this changes the
 * environment, it belongs before the start of threads that read it.
 */
#include "main/dotenv.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "util/os_error.h"
#include "util/utf8.h"

namespace qw::main {
namespace {

struct Assignment {
  std::string key;
  std::string value;
};

// Reads one line; gives nothing for a blank or comment line, the index of the first offending
// byte when the line cannot be read.
class LineParser {
 public:
  explicit LineParser(std::string_view line) : line_(line) {}

  std::expected<std::optional<Assignment>, std::size_t> parse() {
    skip_blanks();
    if (at_end() || peek() == '#') return std::nullopt;
    // The blank is part of the test, so that export=1 and exported=1 are still read as keys.
    if (line_.substr(pos_).starts_with("export ") || line_.substr(pos_).starts_with("export\t")) {
      pos_ += 6;
      skip_blanks();
    }
    std::size_t key_start = pos_;
    while (!at_end() && is_key_char(peek())) ++pos_;
    if (pos_ == key_start) return std::unexpected(pos_);
    Assignment assignment{std::string(line_.substr(key_start, pos_ - key_start)), {}};
    skip_blanks();
    if (at_end() || peek() != '=') return std::unexpected(pos_);
    ++pos_;
    skip_blanks();
    auto value = parse_value();
    if (!value) return std::unexpected(value.error());
    assignment.value = std::move(*value);
    return assignment;
  }

 private:
  static bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  }
  bool at_end() const { return pos_ >= line_.size(); }
  char peek() const { return line_[pos_]; }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }

  // After a quoted value only blanks and a comment may follow.
  std::expected<void, std::size_t> expect_line_end() {
    skip_blanks();
    if (!at_end() && peek() != '#') return std::unexpected(pos_);
    return {};
  }

  // $NAME or ${NAME}: the variable's current value, empty when unset.
  std::expected<void, std::size_t> substitute(std::string& out) {
    std::size_t dollar = pos_++;
    bool braced = !at_end() && peek() == '{';
    if (braced) ++pos_;
    // A point ends the name, though keys may contain one: $A.b gives the value of A followed by
    // ".b".
    std::size_t name_start = pos_;
    while (!at_end() && (is_key_char(peek()) && peek() != '.')) ++pos_;
    std::string name(line_.substr(name_start, pos_ - name_start));
    if (braced) {
      if (at_end() || peek() != '}') return std::unexpected(dollar);
      ++pos_;
    }
    // A dollar sign without a name stays as text, and ${} also gives a single "$".
    if (name.empty()) {
      out += '$';
      return {};
    }
    if (const char* value = std::getenv(name.c_str())) out += value;
    return {};
  }

  // The first byte picks the form: single quotes take the text literally, double quotes allow
  // escapes and variables, and a bare value allows variables only. An unclosed quote is reported
  // at its opening position.
  std::expected<std::string, std::size_t> parse_value() {
    std::string out;
    if (!at_end() && peek() == '\'') {
      std::size_t close = line_.find('\'', pos_ + 1);
      if (close == std::string_view::npos) return std::unexpected(pos_);
      out = line_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      if (auto end = expect_line_end(); !end) return std::unexpected(end.error());
      return out;
    }
    if (!at_end() && peek() == '"') {
      std::size_t open = pos_++;
      while (true) {
        if (at_end()) return std::unexpected(open);
        char c = peek();
        if (c == '"') break;
        if (c == '$') {
          if (auto done = substitute(out); !done) return std::unexpected(done.error());
          // substitute has already moved past the name, so the step at the loop's end must not
          // run.
          continue;
        }
        if (c == '\\') {
          if (pos_ + 1 >= line_.size()) return std::unexpected(pos_);
          char escaped = line_[pos_ + 1];
          switch (escaped) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '\\': case '"': case '\'': case '$': out += escaped; break;
            default: return std::unexpected(pos_);
          }
          pos_ += 2;
          continue;
        }
        out += c;
        ++pos_;
      }
      ++pos_;
      if (auto end = expect_line_end(); !end) return std::unexpected(end.error());
      return out;
    }
    while (!at_end()) {
      char c = peek();
      // Blanks count only when more text follows: "a b  # c" gives "a b", while "a#b" keeps its
      // "#".
      if ((c == ' ' || c == '\t')) {
        std::size_t blanks = pos_;
        skip_blanks();
        if (at_end() || peek() == '#') break;
        out.append(line_.substr(blanks, pos_ - blanks));
        continue;
      }
      if (c == '$') {
        if (auto done = substitute(out); !done) return std::unexpected(done.error());
        continue;
      }
      // A quote opens a quoted value only at the start; within bare text it is refused. A
      // backslash is an ordinary character here.
      if (c == '\'' || c == '"') return std::unexpected(pos_);
      out += c;
      ++pos_;
    }
    return out;
  }

  std::string_view line_;
  std::size_t pos_ = 0;
};

// A variable whose value is not valid UTF-8 counts as unset, so the file may replace it.
bool set_with_unicode_value(const std::string& key) {
  const char* present = std::getenv(key.c_str());
  return present != nullptr && util::is_valid_utf8(present);
}

}  // namespace

std::expected<void, std::string> load_dotenv(const std::string& path) {
  std::error_code probe_error;
  // A missing file is no error, and neither is a path that cannot be probed.
  if (!std::filesystem::exists(path, probe_error) || probe_error) return {};

  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(util::os_error_text(errno));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::unexpected(util::os_error_text(errno));

  std::string_view rest = text;
  // Left in place, the byte order mark would fail as a key character at index 0 of the first line.
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty()) {
    std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    auto parsed = LineParser(line).parse();
    if (!parsed) {
      // Assignments from the lines before this one stay in force.
      return std::unexpected("Error parsing line: '" + std::string(line) +
                             "', error at line index: " + std::to_string(parsed.error()));
    }
    if (!*parsed) continue;
    const Assignment& assignment = **parsed;
    // The first value wins within the file too: A=1 followed by A=2 leaves 1. The overwrite flag
    // is needed for present values that are not valid UTF-8.
    if (!set_with_unicode_value(assignment.key)) setenv(assignment.key.c_str(), assignment.value.c_str(), 1);
  }
  return {};
}

}  // namespace qw::main
