#include "convert/slides/presentation_conversion.h"

#include <gtest/gtest.h>

#include "convert/convert_file.h"
#include "convert/office_conversion.h"
#include "json/writer.h"
#include "support/source_file.h"

namespace qw::convert {
namespace {

std::string fixture(std::string_view name) {
  return test::read_convert_fixture("presentations/" + std::string(name));
}

// Whole text, or its start when `want` ends in "…".
void expect_text(std::string_view got, std::string_view want) {
  constexpr std::string_view kEllipsis = "…";
  if (want.ends_with(kEllipsis)) {
    EXPECT_TRUE(got.starts_with(want.substr(0, want.size() - kEllipsis.size()))) << got;
  } else {
    EXPECT_EQ(got, want);
  }
}

struct Golden {
  std::string_view fixture;
  std::string markdown;
  std::string_view details;  // the JSON text of the details
  std::vector<std::string_view> warnings;
};

// The first slide of the LibreOffice deck, which every legacy fixture but two keeps as it is: its
// placeholders, its notes and its first comment.
const std::string kLegacySlideOne =
    "# 幻灯片 1\n\n## Legacy deck\n\n- First point\n- Second point  \n  continued\n\n"
    "> **Notes:**\n> Say hello\n> \\*Stress\\* this\n\n"
    "> **Ada\\_L (Comment, 2026-12-01T09:30:05.000):** Check the \\[numbers\\]\n\n";

// The hand-made deck: a slide of listed placeholders drawn again, two text boxes of the same text
// and one of another, the listed body drawn a second time, without notes; a slide with notes and a
// comment dated on a Tuesday the 15th.
const std::string kHandMadeDeckSlideOne =
    "# 幻灯片 1\n\n## Shapes\n\n- Point\n\nSame text\n\nSame text\n\nOther text\n\n- Point\n\n";
const std::string kHandMadeDeck = kHandMadeDeckSlideOne +
    "# 幻灯片 2\n\n## Reviewed\n\n> **Notes:**\n> Spoken words\n\n"
    "> **Ada (Comment, 2026-12-15T09:30:05.000):** Check\n\n";
constexpr std::string_view kHandMadeDetails =
    R"({"legacy":true,"slides":[{"number":1,"title":"Shapes"},{"number":2,"title":"Reviewed"}]})";

const Golden kGoldens[] = {
    // Megabytes of elements that carry nothing, in the shape tree, in a paragraph and in the
    // layout, and thousands of unused relationships, change nothing.
    {"empty_elements.pptx", "# 幻灯片 1\n\n## Kept\n\nx\n\ny\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Kept"}]})",
     {}},
    // The title is not repeated; the content placeholder given by its index alone is a body
    // placeholder of the layout; date, footer and slide number are left out.
    {"title_and_bullet.pptx", "# 幻灯片 1\n\n## Quarterly plan\n\n- Grow\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Quarterly plan"}]})",
     {}},
    // A hidden slide is rendered, a hidden shape is not; a hidden title and a blank one make no
    // heading.
    {"untitled_and_hidden.pptx",
     "# 幻灯片 1\n\n## Slide 1\n\nShown\n\n# 幻灯片 2\n\n## Slide 2\n\nPlain text\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":null},{"number":2,"title":null}]})",
     {}},
    // Pictures by their description, groups opened in place, nested too; a hidden group is left
    // out whole; of an AlternateContent only its choice.
    {"pictures_and_groups.pptx",
     "# 幻灯片 1\n\n## Pictures\n\n*Sales chart*\n\nFirst in group\n\nNested\n\n*Logo\\_2*\n\nLast in group\n\n"
     "From the choice\n\nAfter\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Pictures"}]})",
     {}},
    // Equal runs merged before the markup; outer white space outside it; bold, then italic, then
    // the link; a slide jump is no link; a line break in a list item indents its continuation.
    {"runs_and_links.pptx",
     "# 幻灯片 1\n\n## Runs\n\n"
     "Plain **bold** and *it\\_alic* [site](https://example.com/a%20b?q=1) next slide, ***x***, **y**    "
     "[**\\[a\\*b\\]**](https://example.com/a%20b?q=1)\n\n"
     "line one  \nline two\n\n"
     "  - item one  \n    continued\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Runs"}]})",
     {}},
    // A text box escapes what would read as Markdown block syntax; a body placeholder makes items
    // of unset paragraphs; numbering comes from the layout's list style, and the subtitle's
    // switched-off bullets win over the master's body style.
    {"markers.pptx",
     "# 幻灯片 1\n\n## Markers\n\n"
     "\\1. Step\n\n\\# not a heading\n\n\\2) also\n\n\\- dash\n\n\\> quote\n\n\\+ plus\n\n12 apples\n\n"
     "1. Numbered\n- Char bullet\n\nAfter the list\n\n"
     "- 1. Step\n  - Second level\n\nSwitched off\n\n- Back on\n- After an empty paragraph\n\n"
     "1. first\n1. second\n\n"
     "A subtitle\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Markers"}]})",
     {}},
    // The widest row sets the columns; merge-covered cells are empty; a table without text gives
    // nothing.
    {"tables.pptx",
     "# 幻灯片 1\n\n## Tables\n\n"
     "| Name | a\\|b | Merged |  |\n|---|---|---|---|\n| two<br>para graphs | x\\_y |  |  |\n"
     "| down | 3 |  |  |\n|  | 4 |  |  |\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Tables"}]})",
     {}},
    {"charts.pptx",
     "# 幻灯片 1\n\n## Charts\n\n"
     "**Chart: Sales \\[EUR\\]**\n\n|  | North | South |\n|---|---|---|\n| Q1 | 10 |  |\n| Q2 | 12.5 | 7 |\n\n"
     "**Chart**\n\n|  |  |\n|---|---|\n| a | 1 |\n| b | 2 |\n\n"
     "**Chart**\n\n| Plan | Jan: 1 | Feb: 2 |\n|---|---|---|\n| Actual | Jan: 3 |  |\n|  | 9 |  |\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Charts"}]})",
     {"幻灯片 1：slide 1: chart or diagram unreadable: ppt/charts/chart5.xml: …",
      "幻灯片 1：slide 1: chart or diagram unreadable: ppt/charts/missing.xml: …"}},
    // Levels follow the parent-of connections in their order, not the points' order.
    {"diagrams.pptx",
     "# 幻灯片 1\n\n## Diagram\n\n"
     "- First top\n  - Child\n    - Grandchild\n- Second \\*top\\*\n  - Under an empty item\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Diagram"}]})",
     {"幻灯片 1：slide 1: chart or diagram unreadable: ppt/diagrams/data2.xml: unrecognized entity `bogus`"}},
    {"objects.pptx",
     "# 幻灯片 1\n\n## Objects\n\n"
     "*Embedded object (Excel.Sheet.12)*\n\n*Embedded object*\n\n*Budget\\_2027*\n\n*A described widget*\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Objects"}]})",
     {"幻灯片 1：3 graphic frame(s) of unknown type skipped: http://schemas.microsoft.com/office/drawing/2014/chartex, "
      "urn:example:widget"}},
    // Legacy comments and modern ones with their replies; authors missing or nameless are
    // "unknown"; notes without text give no block.
    {"notes_and_comments.pptx",
     "# 幻灯片 1\n\n## Discussed\n\n"
     "> **Notes:**\n> Say hello\n> \\*Stress\\* this\n\n"
     "> **Ada\\_L (Comment, 2026-12-01T09:30:00.000):** Check the \\[numbers\\]\n\n"
     "> **unknown (Comment):** Who wrote this?\n\n"
     "> **Grace (Comment, 2026-12-02T10:00:00.000):** Modern two lines\n\n"
     "> **unknown (Reply, 2026-12-03T11:00:00.000):** Agreed\n\n"
     "> **unknown (Reply):** Me too\n\n"
     "# 幻灯片 2\n\n## Quiet\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Discussed"},{"number":2,"title":"Quiet"}]})",
     {}},
    // The presentation, a slide, its relationships and its notes stored under names whose letter
    // case differs from what the relationships say.
    {"letter_case.pptx", "# 幻灯片 1\n\n## Found\n\n> **Notes:**\n> Noted\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Found"}]})",
     {}},
    // An author name that is not UTF-8 makes the author list unreadable.
    {"author_not_utf8.pptx", "# 幻灯片 1\n\n## Commented\n\n> **unknown (Comment):** Hi\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Commented"}]})",
     {"幻灯片 1：slide 1: comments unreadable: ppt/commentAuthors.xml: cannot decode input using UTF-8: invalid byte sequence"}},
    // The warnings come in their fixed order: the slide's own parts, notes, comments.
    {"unreadable_parts.pptx",
     "# 幻灯片 1\n\n## Fine\n\n# 幻灯片 2\n\n## Damaged\n\n- Body text\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Fine"},{"number":2,"title":"Damaged"}]})",
     {"幻灯片 2：slide 2: unreadable: ppt/slideLayouts/slideLayout9.xml: …",
      "幻灯片 2：slide 2: notes unreadable: ppt/notesSlides/notesSlide9.xml: …",
      "幻灯片 2：slide 2: comments unreadable: ppt/comments/comment2.xml: …"}},
    // Written by pptxgenjs (make_deck.js): master placeholders, levels and numbering, runs, a
    // table, a chart, notes, a hidden shape (edited in with jszip), a hidden slide and pictures,
    // one described by the generator's own default.
    {"pptxgenjs_deck.pptx",
     "# 幻灯片 1\n\n## Quarterly plan\n\n- Grow\n  - In two regions\n1. Hire\n\nShown box\n\n"
     "> **Notes:**\n> Speak slowly\n\n"
     "# 幻灯片 2\n\n## Slide 2\n\n**Bold** and *italic* and [a link](https://example.com/x%20y)\n\n"
     "\\1. Not a list\n\n| Name | a\\|b |\n|---|---|\n| first<br>second | 2 |\n\n"
     "# 幻灯片 3\n\n## Slide 3\n\n**Chart: Sales**\n\n|  | North | South |\n|---|---|---|\n"
     "| Q1 | 10 | 7 |\n| Q2 | 12.5 | 8 |\n\n"
     "# 幻灯片 4\n\n## Slide 4\n\n*Sales chart*\n\n*preencoded.png*\n\n",
     R"({"legacy":false,"slides":[{"number":1,"title":"Quarterly plan"},{"number":2,"title":null},)"
     R"({"number":3,"title":null},{"number":4,"title":null}]})",
     {}},
    // Saved by LibreOffice in the PowerPoint 97 format: title and content placeholders and a text
    // box found through the persist directory, line breaks in a list item and in a paragraph; the
    // notes slide the first slide names, whose empty paragraph gives no line; comments, one
    // without author or date. The second slide's notes slide has no text.
    {"legacy.ppt",
     kLegacySlideOne +
     "> **unknown (Comment):** Who wrote this?\n\n"
     "# 幻灯片 2\n\n## Second slide\n\n- Closing words\n\n\\1. A text box\\_  \nnext line\n\n",
     R"({"legacy":true,"slides":[{"number":1,"title":"Legacy deck"},{"number":2,"title":"Second slide"}]})",
     {}},
    // A later edit saved slide 2 again: its persist directory's entry wins over the first one.
    {"legacy_appended_edit.ppt",
     kLegacySlideOne +
     "> **unknown (Comment):** Who wrote this?\n\n"
     "# 幻灯片 2\n\n## Second slide\n\n- Revised words\n\n\\1. A text box\\_  \nnext line\n\n",
     R"({"legacy":true,"slides":[{"number":1,"title":"Legacy deck"},{"number":2,"title":"Second slide"}]})",
     {}},
    // The text record of the second comment runs past its comment: a warning, and what the
    // comment held before it.
    {"legacy_comment_cut.ppt",
     kLegacySlideOne +
     "> **unknown (Comment):** \n\n"
     "# 幻灯片 2\n\n## Second slide\n\n- Closing words\n\n\\1. A text box\\_  \nnext line\n\n",
     R"({"legacy":true,"slides":[{"number":1,"title":"Legacy deck"},{"number":2,"title":"Second slide"}]})",
     {"幻灯片 1：slide 1: comments unreadable: comment records cut short"}},
    // The edit chain cannot be followed: the persist directories are read in stream order, the
    // later entries winning, and the last document's lists name the slides.
    {"legacy_current_user_cut.ppt",
     kLegacySlideOne +
     "> **unknown (Comment):** Who wrote this?\n\n"
     "# 幻灯片 2\n\n## Second slide\n\n- Closing words\n\n\\1. A text box\\_  \nnext line\n\n",
     R"({"legacy":true,"slides":[{"number":1,"title":"Legacy deck"},{"number":2,"title":"Second slide"}]})",
     {}},
    {"legacy_edit_offset_wrong.ppt",
     kLegacySlideOne +
     "> **unknown (Comment):** Who wrote this?\n\n"
     "# 幻灯片 2\n\n## Second slide\n\n- Revised words\n\n\\1. A text box\\_  \nnext line\n\n",
     R"({"legacy":true,"slides":[{"number":1,"title":"Legacy deck"},{"number":2,"title":"Second slide"}]})",
     {}},
    // No document record: the slide containers in stream order, slide 2 once in its last version;
    // without the document's list of notes slides the notes cannot be found.
    {"legacy_no_document.ppt",
     "# 幻灯片 1\n\n## Legacy deck\n\n- First point\n- Second point  \n  continued\n\n"
     "> **Ada\\_L (Comment, 2026-12-01T09:30:05.000):** Check the \\[numbers\\]\n\n"
     "> **unknown (Comment):** Who wrote this?\n\n"
     "# 幻灯片 2\n\n## Second slide\n\n- Revised words\n\n\\1. A text box\\_  \nnext line\n\n",
     R"({"legacy":true,"slides":[{"number":1,"title":"Legacy deck"},{"number":2,"title":"Second slide"}]})",
     {"幻灯片 1：slide 1: notes unreadable: no notes slide for notes id 256",
      "幻灯片 2：slide 2: notes unreadable: no notes slide for notes id 257"}},
    // Each listed placeholder hides its one copy in the drawing, never a second shape of the same
    // text, listed or not; a slide whose notes id is 0 has no notes and no warning; a comment's
    // date takes the day of the month, not the day of the week.
    {"legacy_hand_made.ppt", kHandMadeDeck, kHandMadeDetails, {}},
    // PowerPoint 95 with a 97 copy: the top-level stream is no 97 stream, the copy in the dual
    // storage is read with the top-level current-user record.
    {"legacy_dual_storage.ppt", kHandMadeDeck, kHandMadeDetails, {}},
    // The copy's own current-user record names a newer edit, which saved the notes again; the
    // top-level one names the older edit.
    {"legacy_dual_storage_own_user.ppt",
     kHandMadeDeckSlideOne +
     "# 幻灯片 2\n\n## Reviewed\n\n> **Notes:**\n> Spoken again\n\n"
     "> **Ada (Comment, 2026-12-15T09:30:05.000):** Check\n\n",
     kHandMadeDetails, {}},
    // The top-level current user is PowerPoint 95's: the copy is read with its own.
    {"legacy_dual_storage_95_user.ppt", kHandMadeDeck, kHandMadeDetails, {}},
    // Three slides name one notes slide, two by one notes id and one by another giving the same
    // record: it is shown under the first.
    {"legacy_shared_notes.ppt",
     "# 幻灯片 1\n\n## One\n\n> **Notes:**\n> Spoken once\n\n# 幻灯片 2\n\n## Two\n\n# 幻灯片 3\n\n## Three\n\n",
     R"({"legacy":true,"slides":[{"number":1,"title":"One"},{"number":2,"title":"Two"},{"number":3,"title":"Three"}]})",
     {"幻灯片 1：slide 1: notes slide named by 2 later slide(s) too, shown here only"}},
    // The persist directory names no slide record: the list's text is shown, and the warnings say
    // that the drawing (with its notes and comments) is what was lost.
    // Greek letters and signs in the Symbol font: its runs are read through the Symbol encoding,
    // whether a character is a plain code (a letter of the title and the list, one byte of a text
    // box) or its private-use form (the title's space, a run whose symbol font is Symbol); a plain
    // "g" of that run stays a "g".
    {"legacy_symbol_font.ppt", "# 幻灯片 1\n\n## MIP-1β secretion\n\n- IFN-γ\n- IFN-γ signalling\n\nx ≤ 5 μm\n\n",
     R"({"legacy":true,"slides":[{"number":1,"title":"MIP-1β secretion"}]})",
     {}},
    {"legacy_slides_missing.ppt", "# 幻灯片 1\n\n## Shapes\n\n- Point\n\n# 幻灯片 2\n\n## Reviewed\n\n", kHandMadeDetails,
     {"幻灯片 1：slide 1: drawing unreadable: no slide record for persist id 2",
      "幻灯片 2：slide 2: drawing unreadable: no slide record for persist id 3"}},
};

TEST(ConvertPresentation, GoldenMarkdown) {
  ASSERT_FALSE(std::empty(kGoldens));
  for (const Golden& golden : kGoldens) {
    SCOPED_TRACE(golden.fixture);
    auto conversion = convert_presentation(fixture(golden.fixture));
    ASSERT_TRUE(conversion.has_value()) << conversion.error().message;
    EXPECT_EQ(conversion->content.markdown, golden.markdown);
    ASSERT_EQ(conversion->content.blocks.size(), 1u);
    EXPECT_EQ(conversion->content.blocks[0].text, golden.markdown);
    EXPECT_EQ(json::to_json_text(conversion->details), golden.details);
    ASSERT_EQ(conversion->warnings.size(), golden.warnings.size());
    for (std::size_t index = 0; index < golden.warnings.size(); ++index) {
      expect_text(conversion->warnings[index], golden.warnings[index]);
    }
  }
}

TEST(ConvertPresentation, Failures) {
  struct Case {
    std::string_view fixture, message;
  };
  const Case cases[] = {
      {"presentations/not_a_presentation.pptx", "演示文稿读取：Not a zip archive"},
      // A slide that cannot be loaded ends the conversion; the slides before it are dropped.
      {"presentations/broken_slide.pptx", "幻灯片读取：ppt/slides/slide2.xml: …"},
      {"presentations/missing_slide.pptx", "幻灯片读取：ppt/slides/slide2.xml: No such file"},
      // A compound file that holds a workbook, not a presentation.
      {"sheets/formulas_cached.xls", "演示文稿读取：compound file: no stream named PowerPoint Document"},
      // A cut current-user record and no slide container in the stream: the chain's failure stands.
      {"presentations/legacy_no_slides.ppt", "演示文稿读取：the current user record is cut short"},
      // Both chains broken (the copy's edit offset names no edit), no slide: the top-level's failure.
      {"presentations/legacy_chains_broken.ppt", "演示文稿读取：the current user record is cut short"},
      // The copy's own current-user record marks it encrypted.
      {"presentations/legacy_dual_storage_encrypted.ppt", "演示文稿读取：the presentation is encrypted"},
      {"presentations/legacy_powerpoint_95.ppt",
       "演示文稿读取：this is a PowerPoint 95 presentation without a PowerPoint 97 copy, which is not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto conversion = convert_presentation(test::read_convert_fixture(c.fixture));
    ASSERT_FALSE(conversion.has_value());
    EXPECT_EQ(conversion.error().status, 422);
    EXPECT_EQ(conversion.error().code, "invalid_input");
    expect_text(conversion.error().message, c.message);
  }
}

TEST(ConvertPresentation, ImportRecordsWarningsAsPartial) {
  ConvertedFile file = convert_imported_file("Deck.PPTX", "", fixture("unreadable_parts.pptx"));
  EXPECT_EQ(file.text_status, "partial");
  ASSERT_TRUE(file.import_message.has_value());
  EXPECT_TRUE(file.import_message->starts_with("幻灯片 2：slide 2: unreadable: ")) << *file.import_message;
  EXPECT_EQ(std::count(file.import_message->begin(), file.import_message->end(), '\n'), 2);
  EXPECT_EQ(file.file_format, "pptx");
  ASSERT_TRUE(file.content.markdown.has_value());
  EXPECT_TRUE(file.content.markdown->starts_with("# 幻灯片 1\n\n## Fine\n\n"));
}

TEST(ConvertPresentation, ImportOfACleanDeckIsReady) {
  for (std::string_view name : {"deck.pptx", "deck.pptm", "deck.ppsx", "deck.ppsm", "deck.potx"}) {
    SCOPED_TRACE(name);
    ConvertedFile file = convert_imported_file(std::string(name), "", fixture("title_and_bullet.pptx"));
    EXPECT_EQ(file.text_status, "ready");
    EXPECT_EQ(file.import_message, std::nullopt);
    EXPECT_EQ(json::to_json_text(file.import_details),
              R"({"legacy":false,"slides":[{"number":1,"title":"Quarterly plan"}]})");
  }
}

// Cut and flipped copies of every fixture: each either converts or fails with one of the two
// messages; under the sanitizers nothing reads out of bounds.
TEST(ConvertPresentation, TruncatedAndFlippedFixtures) {
  ASSERT_FALSE(std::empty(kGoldens));
  for (const Golden& golden : kGoldens) {
    SCOPED_TRACE(golden.fixture);
    std::string bytes = fixture(golden.fixture);
    std::vector<std::string> variants;
    for (std::size_t cut = 1; cut < 8; ++cut) variants.push_back(bytes.substr(0, bytes.size() * cut / 8));
    for (std::size_t flip = 0; flip < 24; ++flip) {
      std::string flipped = bytes;
      flipped[flipped.size() * flip / 24] ^= static_cast<char>(0x5A);
      variants.push_back(std::move(flipped));
    }
    for (const std::string& variant : variants) {
      auto conversion = convert_presentation(variant);
      if (conversion) continue;
      const std::string& message = conversion.error().message;
      EXPECT_TRUE(message.starts_with("演示文稿读取：") || message.starts_with("幻灯片读取：")) << message;
    }
  }
}

TEST(ConvertPresentation, CutLegacyFilesFailToOpen) {
  std::string bytes = fixture("legacy.ppt");
  for (std::size_t length : {std::size_t{8}, std::size_t{512}, bytes.size() / 2}) {
    SCOPED_TRACE(length);
    auto conversion = convert_presentation(std::string_view(bytes).substr(0, length));
    ASSERT_FALSE(conversion.has_value());
    EXPECT_TRUE(conversion.error().message.starts_with("演示文稿读取：")) << conversion.error().message;
  }
}

TEST(ConvertPresentation, ImportOfALegacyDeck) {
  ConvertedFile file = convert_imported_file("old.PPT", "", fixture("legacy.ppt"));
  EXPECT_EQ(file.text_status, "ready");
  EXPECT_EQ(file.file_format, "ppt");
  ASSERT_TRUE(file.import_details.is_object());
  EXPECT_TRUE(file.import_details.as_object().at("legacy").as_bool());
}

TEST(ConvertPresentation, ImportOfALegacyDeckWithoutNotesIsReady) {
  ConvertedFile file = convert_imported_file("deck.ppt", "", fixture("legacy_hand_made.ppt"));
  EXPECT_EQ(file.text_status, "ready");
  EXPECT_EQ(file.import_message, std::nullopt);
}

// 18 KB whose slide list names one 5,000-character slide 380 times, under two persist ids that
// both give its record: the slide is shown once.
TEST(ConvertPresentation, SlideListedAgainIsShownOnce) {
  auto conversion = convert_presentation(fixture("legacy_repeated_slide.ppt"));
  ASSERT_TRUE(conversion.has_value()) << conversion.error().message;
  std::string text;
  while (text.size() < 5000) text += "Forty-two ";
  text.resize(5000);
  EXPECT_EQ(conversion->content.markdown, "# 幻灯片 1\n\n## Slide 1\n\n" + text + "\n\n");
  EXPECT_EQ(json::to_json_text(conversion->details), R"({"legacy":true,"slides":[{"number":1,"title":null}]})");
  EXPECT_EQ(conversion->warnings,
            std::vector<std::string>{"幻灯片 1：slide 1: named 379 more time(s) in the slide list, shown once"});
  ConvertedFile file = convert_imported_file("listed.ppt", "", fixture("legacy_repeated_slide.ppt"));
  EXPECT_EQ(file.text_status, "partial");
  EXPECT_EQ(file.import_message, "幻灯片 1：slide 1: named 379 more time(s) in the slide list, shown once");
}

// A PPTX slide part listed again, under its own relationship or one naming it in another letter
// case, is shown once where it is first listed, with the legacy reader's warning.
TEST(ConvertPresentation, PptxSlidePartListedAgainIsShownOnce) {
  auto conversion = convert_presentation(fixture("repeated_slide.pptx"));
  ASSERT_TRUE(conversion.has_value()) << conversion.error().message;
  EXPECT_EQ(conversion->content.markdown, "# 幻灯片 1\n\n## Thrice\n\n# 幻灯片 2\n\n## Once\n\n");
  EXPECT_EQ(json::to_json_text(conversion->details),
            R"({"legacy":false,"slides":[{"number":1,"title":"Thrice"},{"number":2,"title":"Once"}]})");
  EXPECT_EQ(conversion->warnings,
            std::vector<std::string>{"幻灯片 1：slide 1: named 2 more time(s) in the slide list, shown once"});
}

// The Markdown of a presentation, legacy or not, is bounded as it is built, with the titles and
// the warnings of its slides.
TEST(ConvertPresentation, MarkdownBound) {
  for (std::string_view name : {"legacy_hand_made.ppt", "title_and_bullet.pptx", "many_warnings.pptx"}) {
    SCOPED_TRACE(name);
    std::string bytes = fixture(name);
    auto whole = convert_presentation(bytes);
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    std::size_t size = whole->content.markdown->size();
    for (const json::Value& slide : whole->details.as_object().at("slides").as_array()) {
      const json::Value& title = slide.as_object().at("title");
      if (title.is_string()) size += title.as_string().size();
    }
    for (const std::string& warning : whole->warnings) size += warning.size();
    EXPECT_TRUE(convert_presentation(bytes, size).has_value());
    auto over = convert_presentation(bytes, size - 1);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, "演示文稿读取：Markdown too large: more than " + std::to_string(size - 1) + " bytes");
  }
}

TEST(FormatSlideLines, PrefixesEachWarningInOrder) {
  std::vector<std::string> out{"earlier"};
  format_slide_lines(12, {"a", "b"}, out);
  EXPECT_EQ(out, (std::vector<std::string>{"earlier", "幻灯片 12：a", "幻灯片 12：b"}));
}

}  // namespace
}  // namespace qw::convert
