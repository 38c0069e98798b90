#include "math_text/latex_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qw::math_text {
namespace {

struct VerdictRow {
  std::string style, verdict, formula;
};

// The table whose verdicts a LaTeX-to-MathML converter gave (tests/peers/latex checks them).
std::vector<VerdictRow> verdict_table() {
  const char* root = std::getenv("QW_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/tests/math_text/fixtures/latex_cases.tsv");
  std::vector<VerdictRow> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t first = line.find('\t');
    std::size_t second = line.find('\t', first + 1);
    rows.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return rows;
}

TEST(LatexCheck, AgreesWithTheConvertersVerdicts) {
  const auto rows = verdict_table();
  ASSERT_GT(rows.size(), 100u);
  int refused = 0;
  for (const VerdictRow& row : rows) {
    SCOPED_TRACE(row.style + " " + row.formula);
    ASSERT_TRUE(row.style == "inline" || row.style == "display");
    ASSERT_TRUE(row.verdict == "ok" || row.verdict == "error");
    MathStyle style = row.style == "display" ? MathStyle::display : MathStyle::inline_style;
    EXPECT_EQ(latex_converts(row.formula, style), row.verdict == "ok");
    refused += row.verdict == "error";
  }
  EXPECT_GT(refused, 20);
}

TEST(LatexCheck, HostileInputFailsWithinTheNestingCap) {
  auto nested = [](int depth, std::string_view open, std::string_view close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "x";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  // Well inside the cap every form passes; past it each fails instead of recursing further.
  for (auto [open, close] : {std::pair{"{", "}"}, {"\\left(", "\\right)"}, {"\\sqrt{", "}"},
                             {"\\begin{matrix}", "\\end{matrix}"}, {"\\text{", "}"}}) {
    SCOPED_TRACE(open);
    EXPECT_TRUE(latex_converts(nested(10, open, close), MathStyle::inline_style));
    EXPECT_FALSE(latex_converts(nested(100000, open, close), MathStyle::inline_style));
  }
  // At the cap exactly: the formula's own expression is the first level, each \left…\right pair
  // one more, each brace group two (the group and the expression inside it). 64 levels pass, 65 fail;
  // brace groups go from 63 levels straight to 65.
  struct Edge {
    std::string_view open, close;
    int deepest_accepted;
  };
  for (const Edge& edge : {Edge{"\\left(", "\\right)", 63}, Edge{"{", "}", 31}}) {
    SCOPED_TRACE(edge.open);
    EXPECT_TRUE(latex_converts(nested(edge.deepest_accepted, edge.open, edge.close), MathStyle::inline_style));
    EXPECT_FALSE(latex_converts(nested(edge.deepest_accepted + 1, edge.open, edge.close), MathStyle::inline_style));
  }
  std::string chain;
  for (int i = 0; i < 100000; ++i) chain += "\\frac";
  EXPECT_FALSE(latex_converts(chain + "12", MathStyle::display));
  std::string flat;
  for (int i = 0; i < 100000; ++i) flat += "{x_1^2}";
  EXPECT_TRUE(latex_converts(flat, MathStyle::display));
}

}  // namespace
}  // namespace qw::math_text
