#include "math_text/math_backslashes.h"

#include <gtest/gtest.h>

#include "math_text/generated_proposal_math.h"

namespace qw::math_text {
namespace {

constexpr std::string_view kUnchanged = "(unchanged)";

struct Case {
  std::string_view input;
  std::string_view want;  // kUnchanged when no new text comes back
};

TEST(MathBackslashes, WorkedExamplesAndSpans) {
  const Case cases[] = {
      {R"(Let $\\alpha + \\beta$ hold.)", R"(Let $\alpha + \beta$ hold.)"},
      {R"($$\\\\frac{1}{2}$$)", R"($$\frac{1}{2}$$)"},
      {R"($\\alpha$ and $\beta + \\gamma$)", R"($\alpha$ and $\beta + \\gamma$)"},
      {R"($x \\, y$)", kUnchanged},
      {R"($\alpha + \beta$)", kUnchanged},
      {R"(`$\\alpha$`)", kUnchanged},
      // Runs of 4 and 2 share the factor 2, so the matrix row break keeps its second backslash.
      {R"($$\\begin{matrix} a \\\\ b \\end{matrix}$$)", R"($$\begin{matrix} a \\ b \end{matrix}$$)"},
      // A run of 6 divides by 2 only.
      {R"($\\\\\\alpha$)", R"($\\\alpha$)"},
      // The reduced formula does not convert: \foo is unknown, \frac lacks an argument. The
      // other span of the text is still repaired.
      {R"($\\foo$ and $\\frac{1}$ but $\\beta$)", R"($\\foo$ and $\\frac{1}$ but $\beta$)"},
      // A display-only environment: repaired in display style only.
      {R"($\\begin{align}a\\end{align}$)", kUnchanged},
      {R"($$\\begin{align}a\\end{align}$$)", R"($$\begin{align}a\end{align}$$)"},
      // Doubled backslashes outside math stay: a Markdown escape, code, a fenced block.
      {"a \\\\ b $\\\\alpha$ `\\\\beta`\n\n```\n$\\\\gamma$\n```\n", "a \\\\ b $\\alpha$ `\\\\beta`\n\n```\n$\\\\gamma$\n```\n"},
      // Spans inside a table and a strikethrough.
      {"| a | b |\n|---|---|\n| $\\\\alpha$ | ~~$\\\\beta$~~ |\n", "| a | b |\n|---|---|\n| $\\alpha$ | ~~$\\beta$~~ |\n"},
      // A display span over several lines, plain and in a block quote: the source between the
      // delimiters, prefix and all, is the content; only its backslashes change.
      {"$$\\\\frac{a}{b}\n= \\\\beta$$", "$$\\frac{a}{b}\n= \\beta$$"},
      {"> $$\\\\alpha\n> = \\\\beta$$", "> $$\\alpha\n> = \\beta$$"},
      {"", kUnchanged},
      {"\\\\", kUnchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = normalize_math_backslashes(c.input);
    EXPECT_EQ(got ? *got : std::string(kUnchanged), c.want);
    if (got) {
      EXPECT_NE(*got, c.input);
    }
  }
}

TEST(MathBackslashes, GeneratedProposalTextsOnly) {
  const std::string doubled = R"($\\alpha$)";
  const std::string single = R"($\alpha$)";
  records::Bounds bounds{0, 0, 1, 1};
  records::GeneratedProposal proposal{
      doubled,
      {records::CreateDocumentAction{doubled, doubled, doubled, records::DocumentKind::note, bounds, {1}, {doubled}},
       records::MoveObjectAction{doubled, bounds},
       records::ReplaceExcerptAction{doubled, 1, doubled},
       records::CreateRelationAction{doubled, records::EndpointCreated{doubled}, records::EndpointDocument{doubled},
                                     doubled, doubled, doubled, {2}, doubled, {doubled, "plain"}, doubled, doubled}}};
  normalize_generated_proposal_math(proposal);
  records::GeneratedProposal want{
      single,
      {records::CreateDocumentAction{doubled, single, single, records::DocumentKind::note, bounds, {1}, {doubled}},
       records::MoveObjectAction{doubled, bounds},
       records::ReplaceExcerptAction{doubled, 1, single},
       records::CreateRelationAction{doubled, records::EndpointCreated{doubled}, records::EndpointDocument{doubled},
                                     single, single, single, {2}, single, {single, "plain"}, single, single}}};
  EXPECT_EQ(proposal, want);
}

}  // namespace
}  // namespace qw::math_text
