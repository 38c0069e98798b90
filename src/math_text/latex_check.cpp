/*
 * Answers whether a formula can be converted, without building any result. The formula is split
 * into tokens, and a recursive-descent checker walks them with one cursor: expression reads atoms,
 * an atom reads a base and its scripts, and commands, groups and environments lead back to
 * expression with a different stop. A reader that returns false ends the whole check, so nothing
 * backtracks and the cursor may be left anywhere after a failure. Nesting depth and the commands
 * allowed once are tracked across the whole formula.
 */
#include "math_text/latex_check.h"

#include <set>
#include <string>
#include <vector>

#include "math_text/latex_commands.h"
#include "math_text/latex_tokens.h"

namespace qw::math_text {
namespace {

using Kind = LatexToken::Kind;

// What the checker must know of an environment: whether it needs display style, whether "&" is
// refused, and what has to follow its name.
struct Environment {
  std::string_view name;
  bool display_only = false;
  bool one_column = false;
  enum class Argument { none, column_spec, count, optional_alignment } argument = Argument::none;
};

// Omitted fields keep their defaults: {"align", true} needs display style, may have several
// columns and takes no argument. A name that is not listed makes the formula fail.
constexpr Environment kEnvironments[] = {
    {"matrix"}, {"pmatrix"}, {"bmatrix"}, {"Bmatrix"}, {"vmatrix"}, {"Vmatrix"}, {"smallmatrix"},
    {"matrix*", false, false, Environment::Argument::optional_alignment},
    {"pmatrix*", false, false, Environment::Argument::optional_alignment},
    {"bmatrix*", false, false, Environment::Argument::optional_alignment},
    {"Bmatrix*", false, false, Environment::Argument::optional_alignment},
    {"vmatrix*", false, false, Environment::Argument::optional_alignment},
    {"Vmatrix*", false, false, Environment::Argument::optional_alignment},
    {"cases"}, {"dcases"}, {"rcases"},
    {"array", false, false, Environment::Argument::column_spec},
    {"aligned"}, {"gathered"},
    {"alignedat", false, false, Environment::Argument::count},
    {"align", true}, {"align*", true}, {"gather", true}, {"gather*", true}, {"split", true},
    {"alignat", true, false, Environment::Argument::count},
    {"alignat*", true, false, Environment::Argument::count},
    {"equation", true, true}, {"equation*", true, true}, {"multline", true}, {"multline*", true},
};

// The match is exact, so "bmatrix" and "Bmatrix" are separate entries, as are the starred names.
// Null for an unknown name.
const Environment* find_environment(std::string_view name) {
  for (const Environment& e : kEnvironments) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// The size test comes first: it keeps c[0] valid and refuses a character of several bytes.
bool is_delimiter_char(std::string_view c) {
  return c.size() == 1 && std::string_view("()[]|/.<>").find(c[0]) != std::string_view::npos;
}

class Checker {
 public:
  Checker(const std::vector<LatexToken>& tokens, MathStyle style) : tokens_(tokens), style_(style) {}

  bool formula() {
    // expression also succeeds at a closer nobody opened. In "x}" it stops at the brace, and only
    // the test for leftover tokens refuses the formula.
    if (!expression(Stop::end)) return false;
    skip_spaces();
    return peek() == nullptr;
  }

 private:
  // What ends the expression being read; the caller checks that the right one came.
  enum class Stop { end, group, bracket, cell, left_right, text_math };

  // Counts the nesting of the readers that recurse; every cycle of calls passes through one.
  class Nest {
   public:
    // The depth goes up even when the limit is passed, and the destructor always lowers it, so the
    // count stays balanced on each early return. Callers test ok() before reading further.
    explicit Nest(Checker& c) : c_(c) { ++c_.depth_; }
    ~Nest() { --c_.depth_; }
    bool ok() const { return c_.depth_ <= kMaxLatexNesting; }

   private:
    Checker& c_;
  };

  // Null at the end of the tokens. The pointer refers to the token and not to the cursor, so it
  // stays valid after pos_ moves; many readers advance first and judge the token afterwards.
  const LatexToken* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
  void skip_spaces() {
    while (pos_ < tokens_.size() && tokens_[pos_].kind == Kind::space) ++pos_;
  }
  bool take_char(char c) {
    const LatexToken* t = peek();
    if (t == nullptr || !t->is_char(c)) return false;
    ++pos_;
    return true;
  }
  bool take_kind(Kind kind) {
    const LatexToken* t = peek();
    if (t == nullptr || t->kind != kind) return false;
    ++pos_;
    return true;
  }

  static bool is_row_break(const LatexToken& t) { return t.kind == Kind::control_symbol && t.text == "\\"; }

  // The four tokens tested first end an expression whatever its stop, so a wrong closer comes back
  // to the caller, which refuses it. The others are special only in their own context: "]" is an
  // ordinary character outside a bracket argument, and a row break outside a cell is read as an
  // atom.
  static bool is_stop(const LatexToken& t, Stop stop) {
    if (t.kind == Kind::close_group || t.is_char('&') || t.is_word("end") || t.is_word("right")) return true;
    if (stop == Stop::bracket) return t.is_char(']');
    if (stop == Stop::text_math) return t.is_char('$');
    if (stop == Stop::cell) return is_row_break(t);
    return false;
  }

  // True means that a stopping token or the end was reached, not that it was the right one. The
  // stopping token is left for the caller, and an empty expression is accepted.
  bool expression(Stop stop) {
    Nest nest(*this);
    if (!nest.ok()) return false;
    for (;;) {
      skip_spaces();
      const LatexToken* t = peek();
      if (t == nullptr || is_stop(*t, stop)) return true;
      if (t->is_word("middle")) {
        ++pos_;
        // Allowed only directly between \left and \right: inside a braced group there the stop is
        // group, so it is refused.
        if (stop != Stop::left_right || !delimiter()) return false;
        continue;
      }
      if (!atom()) return false;
    }
  }

  static bool is_script(const LatexToken& t) { return t.is_char('^') || t.is_char('_') || t.is_char('\''); }

  // A base (maybe none) and its scripts: one ^ (primes count as one, before it), one _.
  bool atom() {
    bool is_operator = false;
    // The caller has skipped spaces and seen a token, so peek is not null. A leading script gets
    // an empty base, as in "^2".
    if (!is_script(*peek()) && !base(is_operator)) return false;
    bool superscript = false;
    bool subscript = false;
    bool scripted = false;
    for (;;) {
      skip_spaces();
      const LatexToken* t = peek();
      if (t == nullptr) return true;
      if (t->is_word("limits") || t->is_word("nolimits")) {
        // \limits needs an operator as base and must come before the first script or prime.
        if (!is_operator || scripted) return false;
        ++pos_;
      } else if (t->is_char('^') || t->is_char('_')) {
        bool& seen = t->is_char('^') ? superscript : subscript;
        // A second script of the same kind is refused: "x^a_b" passes, "x^a^b" does not.
        if (seen) return false;
        seen = scripted = true;
        ++pos_;
        if (!argument(ArgumentMode::math, true)) return false;
      } else if (t->is_char('\'')) {
        // A prime does not set superscript, so "x'^2" passes, while in "x^2'" the prime comes too
        // late and is refused.
        if (superscript) return false;
        scripted = true;
        ++pos_;
      } else {
        return true;
      }
    }
  }

  bool base(bool& is_operator) {
    const LatexToken& t = *peek();
    switch (t.kind) {
      case Kind::open_group:
        ++pos_;
        return group(ArgumentMode::math);
      case Kind::character:
        ++pos_;
        // Scripts never get here, because atom handles them, and "&" has already ended the
        // expression.
        return !t.is_char('#') && !t.is_char('$');
      case Kind::control_symbol:
        return control_symbol_in_math();
      case Kind::control_word:
        return command(is_operator);
      case Kind::space:
      case Kind::close_group:
        break;
    }
    return false;
  }

  bool control_symbol_in_math() {
    std::string_view s = peek()->text;
    ++pos_;
    // Only a row break may take a size; the other symbols are complete by themselves.
    if (s == "\\") return optional_raw_bracket();
    return s.size() == 1 && std::string_view(",;:!> {}|#$%&_").find(s[0]) != std::string_view::npos;
  }

  bool command(bool& is_operator) {
    std::string_view name = peek()->text;
    ++pos_;
    // These two need a matching end and are read by their own methods before the table is asked.
    // Their partners \right and \end stop an expression and so are not looked up from here.
    if (name == "left") return left_right();
    if (name == "begin") return environment();
    const LatexCommand* cmd = find_latex_command(name);
    if (cmd == nullptr || !cmd->in_math) return false;
    return command_body(*cmd, is_operator);
  }

  bool command_body(const LatexCommand& cmd, bool& is_operator) {
    if (cmd.display_only && style_ != MathStyle::display) return false;
    // Keyed by table entry and kept for the whole formula, so a second use fails even inside
    // another group or cell.
    if (cmd.once_per_formula && !once_seen_.insert(&cmd).second) return false;
    // The star is optional, hence the ignored result, and counts only as the very next token.
    if (cmd.starred) take_char('*');
    switch (cmd.kind) {
      case LatexCommand::Kind::symbol:
        return true;
      case LatexCommand::Kind::large_operator:
        // Tells atom that \limits may follow; the other callers drop the flag.
        is_operator = true;
        return true;
      case LatexCommand::Kind::sized_delimiter:
        return delimiter();
      case LatexCommand::Kind::function:
        is_operator = cmd.makes_operator;
        return arguments(cmd);
    }
    return false;
  }

  bool arguments(const LatexCommand& cmd) {
    if (cmd.optional_argument) {
      skip_spaces();
      if (take_char('[')) {
        // The bracket must be taken explicitly, since expression also returns true at a brace or
        // at the end. For "[3]{x}" it stops at "]", which is taken here, and the loop below reads
        // the group.
        if (!expression(Stop::bracket) || !take_char(']')) return false;
      }
    }
    for (int i = 0; i < cmd.arguments; ++i) {
      if (!argument(cmd.mode, cmd.script_like_argument)) return false;
    }
    return true;
  }

  // A braced group, or one token standing for it: in an argument a character, a control symbol,
  // a symbol or an operator; after ^ or _ no prime, row break or operator but an integral, and
  // a fraction, a font or \operatorname with its own arguments.
  bool argument(ArgumentMode mode, bool script = false) {
    Nest nest(*this);
    if (!nest.ok()) return false;
    skip_spaces();
    const LatexToken* t = peek();
    if (t == nullptr) return false;
    if (t->kind == Kind::open_group) {
      ++pos_;
      return group(mode);
    }
    // Text and raw arguments without braces are a single token, judged by the text rules.
    if (mode != ArgumentMode::math) return text_token(mode == ArgumentMode::raw);
    switch (t->kind) {
      case Kind::character:
        ++pos_;
        // The prime is accepted as an ordinary argument but not directly after ^ or _. Only one
        // character is taken: in "x^23" the script is "2", and "3" is the next atom.
        if (t->is_char('\'')) return !script;
        return !t->is_char('^') && !t->is_char('_') && !t->is_char('&') && !t->is_char('#') && !t->is_char('$');
      case Kind::control_symbol:
        return (!script || t->text != "\\") && control_symbol_in_math();
      case Kind::control_word: {
        const LatexCommand* cmd = find_latex_command(t->text);
        // Being allowed in math is not enough: the table says separately whether a command may
        // stand unbraced after a script and unbraced as an argument.
        if (cmd == nullptr || !cmd->in_math || !(script ? cmd->unbraced_script : cmd->unbraced_argument)) return false;
        ++pos_;
        bool is_operator = false;
        return command_body(*cmd, is_operator);
      }
      case Kind::space:
      case Kind::open_group:
      case Kind::close_group:
        break;
    }
    return false;
  }

  // After the opening brace: the content and the closing brace.
  bool group(ArgumentMode mode) {
    Nest nest(*this);
    if (!nest.ok()) return false;
    bool ok = false;
    switch (mode) {
      case ArgumentMode::math:
        ok = expression(Stop::group);
        break;
      case ArgumentMode::text:
        ok = text_content();
        break;
      case ArgumentMode::raw:
        ok = raw_content();
        break;
    }
    // The content readers may stop early, so the brace is checked here: in "{a&b}" expression
    // stops at "&" and the group fails.
    return ok && take_kind(Kind::close_group);
  }

  // Up to the closing brace of the group; nested braces balanced.
  bool raw_content() {
    int open = 0;
    for (const LatexToken* t = peek(); t != nullptr; t = peek()) {
      // Tested before the count is lowered, so open never goes below zero. In "a{b}c}" the count
      // rises to 1, falls back to 0, and the last brace ends the content, left for group to take.
      if (t->kind == Kind::close_group && open == 0) return true;
      if (t->kind == Kind::open_group) ++open;
      if (t->kind == Kind::close_group) --open;
      ++pos_;
    }
    return false;
  }

  // \\ may carry a size in brackets: a number and a unit ("[2pt]", "[-0.5 em]").
  bool optional_raw_bracket() {
    // No bracket is fine. Spaces are not skipped, so a bracket after a space belongs to the
    // following content.
    if (!take_char('[')) return true;
    std::string size;
    for (const LatexToken* t = peek(); t != nullptr; t = peek()) {
      ++pos_;
      if (t->is_char(']')) return is_dimension(size);
      if (t->kind != Kind::character && t->kind != Kind::space) return false;
      // Spaces are dropped: "[-0.5 em]" collects "-0.5em".
      if (t->kind == Kind::character) size += t->text;
    }
    return false;
  }

  static bool is_dimension(std::string_view size) {
    if (!size.empty() && (size[0] == '-' || size[0] == '+')) size.remove_prefix(1);
    std::size_t digits = size.find_first_not_of("0123456789.");
    // 0 means there is no number, npos that there is no unit. For "-0.5em" the sign is removed,
    // digits is 3 and the unit is "em"; a plain "2" is refused.
    if (digits == 0 || digits == std::string_view::npos) return false;
    std::string_view unit = size.substr(digits);
    for (std::string_view known : {"pt", "em", "ex", "mm", "cm", "in", "bp", "pc", "dd", "cc", "sp", "mu", "px"}) {
      if (unit == known) return true;
    }
    return false;
  }

  bool text_content() {
    for (const LatexToken* t = peek(); t != nullptr; t = peek()) {
      if (t->kind == Kind::close_group) return true;
      if (t->kind == Kind::open_group) {
        ++pos_;
        if (!group(ArgumentMode::text)) return false;
      } else if (!text_token(false)) {
        return false;
      }
    }
    // The end of the tokens counts as success here, but group then misses its closing brace and
    // fails.
    return true;
  }

  // One token of text, with what it takes; a raw token is any single character.
  bool text_token(bool raw) {
    const LatexToken& t = *peek();
    ++pos_;
    // Raw refuses spaces and commands when the argument has no braces; inside braces raw_content
    // accepts them.
    if (raw) return t.kind == Kind::character;
    switch (t.kind) {
      case Kind::space:
        return true;
      case Kind::character:
        // A dollar switches back to math until the next one. If a brace or "&" comes first,
        // expression stops there and the missing dollar makes this fail.
        if (t.is_char('$')) return expression(Stop::text_math) && take_char('$');
        return !t.is_char('^') && !t.is_char('_') && !t.is_char('&') && !t.is_char('#');
      case Kind::control_symbol:
        if (t.text == "\\") return optional_raw_bracket();
        // Accents take an argument of their own, braced or a single token, as in "\'e".
        if (t.text.size() == 1 && std::string_view("'\"^~`=.").find(t.text[0]) != std::string_view::npos) {
          return argument(ArgumentMode::text);
        }
        return t.text.size() == 1 && std::string_view("{}$%&_# ,;").find(t.text[0]) != std::string_view::npos;
      case Kind::control_word: {
        const LatexCommand* cmd = find_latex_command(t.text);
        // Text has its own permission in the table, so a command known in math may still be
        // refused here.
        if (cmd == nullptr || !cmd->in_text) return false;
        bool is_operator = false;
        return command_body(*cmd, is_operator);
      }
      case Kind::open_group:
      case Kind::close_group:
        break;
    }
    return false;
  }

  bool delimiter() {
    skip_spaces();
    const LatexToken* t = peek();
    if (t == nullptr) return false;
    ++pos_;
    switch (t->kind) {
      case Kind::character:
        return is_delimiter_char(t->text);
      case Kind::control_symbol:
        return t->text == "{" || t->text == "}" || t->text == "|";
      case Kind::control_word:
        return is_delimiter_word(t->text);
      default:
        return false;
    }
  }

  // Inner pairs are consumed by the recursion, so the \right found here belongs to this \left.
  // Each side needs some delimiter, but the two need not match: "\left( a \right]" passes.
  bool left_right() {
    if (!delimiter() || !expression(Stop::left_right)) return false;
    const LatexToken* t = peek();
    if (t == nullptr || !t->is_word("right")) return false;
    ++pos_;
    return delimiter();
  }

  // {name}: letters and a star, written without spaces.
  bool environment_name(std::string_view& name) {
    skip_spaces();
    if (!take_kind(Kind::open_group)) return false;
    const char* start = nullptr;
    const char* end = nullptr;
    for (const LatexToken* t = peek(); t != nullptr && t->kind == Kind::character; t = peek()) {
      if (start == nullptr) start = t->text.data();
      // Token texts are views into the formula, so each must begin exactly where the one before
      // ended; a gap means something stood between the characters. The first character is compared
      // with itself. This also lets the name be one view from start to end instead of a copy.
      if (t->text.data() != (end == nullptr ? start : end)) return false;
      end = t->text.data() + t->text.size();
      ++pos_;
    }
    if (start == nullptr || !take_kind(Kind::close_group)) return false;
    name = std::string_view(start, static_cast<std::size_t>(end - start));
    return true;
  }

  // Either one letter without braces or a braced list such as "{l|c}". Bars, colons and spaces are
  // accepted only inside the braces, which may also be empty.
  bool column_spec() {
    skip_spaces();
    const LatexToken* t = peek();
    if (t == nullptr) return false;
    if (t->kind == Kind::character) {
      ++pos_;
      return t->is_char('l') || t->is_char('c') || t->is_char('r');
    }
    if (!take_kind(Kind::open_group)) return false;
    for (t = peek(); t != nullptr && t->kind != Kind::close_group; t = peek()) {
      ++pos_;
      bool column = t->kind == Kind::space ||
                    (t->kind == Kind::character && t->text.size() == 1 &&
                     std::string_view("lcr|:").find(t->text[0]) != std::string_view::npos);
      if (!column) return false;
    }
    return take_kind(Kind::close_group);
  }

  // At least one digit and nothing else between the braces, not even a space. The number is not
  // compared with the columns actually used.
  bool column_count() {
    skip_spaces();
    if (!take_kind(Kind::open_group)) return false;
    bool digits = false;
    for (const LatexToken* t = peek(); t != nullptr && t->kind == Kind::character; t = peek()) {
      if (t->text.size() != 1 || t->text[0] < '0' || t->text[0] > '9') return false;
      digits = true;
      ++pos_;
    }
    return digits && take_kind(Kind::close_group);
  }

  bool environment_argument(const Environment& env) {
    switch (env.argument) {
      case Environment::Argument::none:
        return true;
      case Environment::Argument::column_spec:
        return column_spec();
      case Environment::Argument::count:
        return column_count();
      case Environment::Argument::optional_alignment:
        // Spaces are not skipped, so "[" after a space begins the first cell. Once the bracket is
        // taken, exactly one letter and "]" must follow.
        if (!take_char('[')) return true;
        return (take_char('l') || take_char('c') || take_char('r')) && take_char(']');
    }
    return false;
  }

  // After \begin: the name, the environment's argument, rows of cells and the matching \end.
  bool environment() {
    std::string_view name;
    if (!environment_name(name)) return false;
    const Environment* env = find_environment(name);
    if (env == nullptr || (env->display_only && style_ != MathStyle::display)) return false;
    if (!environment_argument(*env)) return false;
    for (;;) {
      // Each round reads one cell and the token that ended it. In "a&b\\c\end{cases}" three rounds
      // stop at "&", at the row break and at \end. Cells may be empty, and rows are not compared
      // in length.
      if (!expression(Stop::cell)) return false;
      const LatexToken* t = peek();
      if (t == nullptr) return false;
      ++pos_;
      if (t->is_char('&')) {
        if (env->one_column) return false;
      } else if (is_row_break(*t)) {
        if (!optional_raw_bracket()) return false;
      } else if (t->is_word("end")) {
        std::string_view end_name;
        // Nested environments have taken their own \end in the recursion, so this one must repeat
        // the name read above.
        return environment_name(end_name) && end_name == name;
      } else {
        return false;
      }
    }
  }

  // A reference: the vector must outlive the checker and stay unchanged, since peek hands out
  // pointers into it.
  const std::vector<LatexToken>& tokens_;
  MathStyle style_;
  // Moves only forward and is never reset, so a Checker serves for one formula.
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::set<const LatexCommand*> once_seen_;
};

}  // namespace

bool latex_converts(std::string_view formula, MathStyle style) {
  auto tokens = tokenize_latex(formula);
  // A formula that cannot be split into tokens does not convert; one without any tokens passes.
  if (!tokens) return false;
  return Checker(*tokens, style).formula();
}

}  // namespace qw::math_text
