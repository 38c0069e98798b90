/*
 * Keeps the known control words as space-separated lists, one list for words that share the same
 * rules, and turns them into a hash table from name to LatexCommand. The first call of
 * find_latex_command builds that table; later calls look names up in it, and nothing changes it
 * afterwards. is_delimiter_word reads its own list and does not touch the table, so a word can be
 * known to one of the two and not to the other.
 */
#include "math_text/latex_commands.h"

#include <string>
#include <unordered_map>

namespace qw::math_text {
namespace {

using Kind = LatexCommand::Kind;

// Adjacent literals are joined with nothing between them, so a line followed by another must end
// in a space; without it the last word of one line and the first of the next would fuse into one
// unknown name. Words such as langle stand here as well as in kDelimiterWords, because this list
// is what lets them appear on their own.
constexpr std::string_view kSymbols =
    // Greek
    "alpha beta gamma delta epsilon varepsilon zeta eta theta vartheta iota kappa varkappa lambda mu nu xi "
    "omicron pi varpi rho varrho sigma varsigma tau upsilon phi varphi chi psi omega Gamma Delta Theta Lambda "
    "Xi Pi Sigma Upsilon Phi Psi Omega "
    // relations
    "leq le geq ge neq ne approx equiv sim simeq cong propto in notin ni subset subseteq supset supseteq "
    "subsetneq supsetneq ll gg prec succ preceq succeq perp parallel mid nmid models vdash dashv asymp doteq "
    "lesssim gtrsim leqslant geqslant triangleq coloneqq sqsubseteq sqsupseteq "
    // arrows
    "to gets rightarrow leftarrow Rightarrow Leftarrow leftrightarrow Leftrightarrow longrightarrow "
    "longleftarrow Longrightarrow Longleftarrow longleftrightarrow Longleftrightarrow iff implies impliedby "
    "mapsto longmapsto hookrightarrow hookleftarrow uparrow downarrow updownarrow Uparrow Downarrow "
    "Updownarrow nearrow searrow swarrow nwarrow rightharpoonup leftharpoonup rightleftharpoons leadsto "
    "twoheadrightarrow "
    // binary operators
    "pm mp times div cdot ast star circ bullet cup cap wedge vee land lor oplus ominus otimes oslash odot "
    "setminus sqcup sqcap uplus amalg dagger ddagger wr diamond triangleleft triangleright bigtriangleup "
    "bigtriangledown "
    // other symbols and delimiters
    "infty partial nabla forall exists nexists emptyset varnothing ldots cdots vdots ddots dots prime hbar "
    "ell wp Re Im aleph angle triangle neg lnot top bot backslash flat natural sharp clubsuit diamondsuit "
    "heartsuit spadesuit square blacksquare surd complement imath jmath colon because therefore cdotp "
    "lbrace rbrace langle rangle lfloor rfloor lceil rceil vert Vert lvert rvert lVert rVert lbrack rbrack "
    // spacing and style switches
    "thinspace medspace thickspace negthinspace displaystyle textstyle scriptstyle scriptscriptstyle "
    "rm bf it sf tt cal";

// Spacing usable in text as in math.
constexpr std::string_view kSpacing = "quad qquad enspace";

// Integrals count as symbols where a script wants one token; the other operators do not.
constexpr std::string_view kIntegrals = "int iint iiint oint";
constexpr std::string_view kLargeOperators =
    "sum prod coprod bigcup bigcap bigvee bigwedge bigoplus bigotimes bigodot biguplus "
    "bigsqcup lim liminf limsup max min sup inf det gcd Pr sin cos tan cot sec csc arcsin arccos arctan sinh "
    "cosh tanh coth log ln lg exp arg ker dim hom deg";

// One math argument; a font may stand unbraced as an argument or a script, an accent not.
constexpr std::string_view kFonts =
    "mathrm mathbf mathit mathsf mathtt mathcal mathbb mathfrak mathscr boldsymbol mathnormal";

constexpr std::string_view kOneArgument =
    "hat widehat tilde widetilde bar overline underline vec overrightarrow overleftarrow dot ddot check breve "
    "acute grave mathring overbrace underbrace boxed phantom hphantom vphantom cancel bcancel xcancel mathop "
    "mathrel mathbin mathord mathpunct "
    "mathopen mathclose";

constexpr std::string_view kFractions = "frac dfrac tfrac binom dbinom tbinom";
// Kept apart from kFractions, although the argument count is the same, because these do not get
// unbraced_script.
constexpr std::string_view kTwoArguments = "stackrel overset underset";
constexpr std::string_view kTextFunctions = "text textrm textbf textit textsf texttt textnormal emph textup textmd";
constexpr std::string_view kSizedDelimiters =
    "big Big bigg Bigg bigl bigr Bigl Bigr biggl biggr Biggl Biggr bigm Bigm biggm Biggm";
// Read by is_delimiter_word alone. lgroup and rgroup are in this list but not in kSymbols, so
// find_latex_command returns nullptr for them.
constexpr std::string_view kDelimiterWords =
    "lbrace rbrace langle rangle lfloor rfloor lceil rceil vert Vert lvert rvert lVert rVert uparrow "
    "downarrow updownarrow Uparrow Downarrow Updownarrow backslash lbrack rbrack lgroup rgroup";

using Table = std::unordered_map<std::string_view, LatexCommand>;

// The table holds views of the names, not copies, so the characters behind `names` must outlive
// it; the callers pass string literals or constants made from them. A name already in the table
// keeps its first entry, since emplace does not overwrite.
void add_all(Table& table, std::string_view names, const LatexCommand& command) {
  while (!names.empty()) {
    std::size_t space = names.find(' ');
    std::string_view name = names.substr(0, space);
    if (!name.empty()) table.emplace(name, command);
    // The last word has no space after it. npos + 1 wraps to 0, so without this test substr would
    // return the same rest again and the loop would not end.
    names = space == std::string_view::npos ? std::string_view{} : names.substr(space + 1);
  }
}

// Fields not named in an entry keep the defaults of LatexCommand; in_math, for one, stays true
// throughout.
Table build_table() {
  Table table;
  add_all(table, kSymbols, {.kind = Kind::symbol, .unbraced_argument = true, .unbraced_script = true});
  add_all(table, kSpacing, {.kind = Kind::symbol, .in_text = true, .unbraced_argument = true});
  add_all(table, kIntegrals, {.kind = Kind::large_operator, .unbraced_argument = true, .unbraced_script = true});
  add_all(table, kLargeOperators, {.kind = Kind::large_operator, .unbraced_argument = true});
  add_all(table, kFonts, {.kind = Kind::function, .arguments = 1, .unbraced_script = true});
  add_all(table, kOneArgument, {.kind = Kind::function, .arguments = 1});
  add_all(table, kFractions, {.kind = Kind::function, .arguments = 2, .unbraced_script = true});
  add_all(table, kTwoArguments, {.kind = Kind::function, .arguments = 2});
  add_all(table, kTextFunctions,
          {.kind = Kind::function, .arguments = 1, .mode = ArgumentMode::text, .in_text = true,
           .unbraced_script = true});
  add_all(table, kSizedDelimiters, {.kind = Kind::sized_delimiter});
  // With script_like_argument an unbraced argument goes by unbraced_script instead of
  // unbraced_argument: \sqrt\frac12 is allowed, though \frac lacks unbraced_argument, and
  // \sqrt\sum is not, though \sum has it.
  table.emplace("sqrt", LatexCommand{.kind = Kind::function, .arguments = 1, .optional_argument = true,
                                     .script_like_argument = true});
  table.emplace("not", LatexCommand{.kind = Kind::function, .arguments = 1, .script_like_argument = true});
  add_all(table, "xrightarrow xleftarrow",
          {.kind = Kind::function, .arguments = 1, .optional_argument = true});
  table.emplace("operatorname", LatexCommand{.kind = Kind::function, .arguments = 1, .starred = true,
                                             .unbraced_script = true,
                                             .makes_operator = true});
  table.emplace("tag", LatexCommand{.kind = Kind::function, .arguments = 1, .mode = ArgumentMode::text,
                                    .display_only = true, .once_per_formula = true,
                                    .starred = true});
  // The one argument is the colour name; the formula after it does not count as an argument.
  table.emplace("color", LatexCommand{.kind = Kind::function, .arguments = 1, .mode = ArgumentMode::raw});
  return table;
}

}  // namespace

// The static table is built once, and the language makes other threads wait while the first call
// builds it. The returned pointer refers into that table, so the caller must not free it and may
// keep it while the program runs. Case matters: Delta and delta are two entries.
const LatexCommand* find_latex_command(std::string_view name) {
  static const Table table = build_table();
  auto found = table.find(name);
  return found == table.end() ? nullptr : &found->second;
}

// Compares whole words, so lang does not match langle. An empty name gives false as long as the
// list has single spaces between words and none at either end.
bool is_delimiter_word(std::string_view name) {
  for (std::string_view rest = kDelimiterWords; !rest.empty();) {
    std::size_t space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  return false;
}

}  // namespace qw::math_text
