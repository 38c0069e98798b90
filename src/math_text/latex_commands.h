#pragma once

#include <cstdint>
#include <string_view>

// The control words the LaTeX check knows, with what each takes. A word missing here makes a
// formula fail the check, as an undefined control sequence makes a converter fail.
namespace qw::math_text {

enum class ArgumentMode {
  math,  // parsed as a formula
  text,  // parsed as text: no scripts, math only between dollar signs
  raw,   // a colour name: balanced braces, nothing else looked at
};

struct LatexCommand {
  enum class Kind {
    symbol,           // no argument
    large_operator,   // no argument; \limits and \nolimits may follow
    function,         // `arguments` mandatory arguments, maybe one optional [..] before them
    sized_delimiter,  // \big and its family: one delimiter follows
  };
  Kind kind = Kind::symbol;
  std::uint8_t arguments = 0;
  bool optional_argument = false;
  ArgumentMode mode = ArgumentMode::math;
  bool in_math = true;
  bool in_text = false;
  bool display_only = false;
  bool once_per_formula = false;   // \tag
  bool starred = false;              // a trailing * belongs to the name (\operatorname*)
  bool unbraced_argument = false;  // may stand unbraced as another command's argument
  bool unbraced_script = false;    // may stand unbraced after ^ or _, arguments and all (\frac)
  bool script_like_argument = false;  // \sqrt, \not: an unbraced argument as after ^ or _
  bool makes_operator = false;       // \operatorname: the result takes \limits
};

// The command named `name` (without its backslash), or nullptr.
const LatexCommand* find_latex_command(std::string_view name);

// True for the control words that may follow \left, \right, \middle and \big.
bool is_delimiter_word(std::string_view name);

}  // namespace qw::math_text
