#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// The little XML the relation drawing needs: ordered attributes whose values are numbers or fixed
// words, self-closing elements and escaped text, no declaration and no indentation.
namespace qw::transfer {

using SvgAttribute = std::pair<std::string_view, std::variant<std::uint64_t, std::string_view>>;

class SvgWriter {
 public:
  void start(std::string_view name, std::initializer_list<SvgAttribute> attributes = {});
  void empty(std::string_view name, std::initializer_list<SvgAttribute> attributes);
  void end(std::string_view name);
  // `text` with & < > ' " as entity references and the code points XML 1.0 forbids as U+FFFD.
  // REQUIRES: `text` is UTF-8.
  void text(std::string_view text);

  std::string take() { return std::move(out_); }

 private:
  void open_tag(std::string_view name, std::initializer_list<SvgAttribute> attributes);
  std::string out_;
};

}  // namespace qw::transfer
