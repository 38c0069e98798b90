/*
 * Opens ZIP archives from fixtures, from entries built in memory and from a plain string, and
 * checks what the reader lists, finds, inflates and refuses. The archive bytes stay in a local
 * string while an archive made from them is in use. Opening and reading fail separately: a bad
 * container is reported by open, while a limit is reported by the read that crosses it. Limits are
 * given as a pair, the entry limit first and then the archive limit.
 */
#include "convert/package/zip_reader.h"

#include <gtest/gtest.h>

#include "support/source_file.h"
#include "support/zip_writer.h"

namespace qw::convert {
namespace {

TEST(ZipReader, ReadsEntriesWhole) {
  std::string bytes = test::read_convert_fixture("two_paragraphs.docx");
  auto archive = ZipReader::open(bytes);
  ASSERT_TRUE(archive.has_value()) << archive.error();
  EXPECT_EQ(archive->entry_names(), (std::vector<std::string>{"[Content_Types].xml", "word/document.xml"}));
  EXPECT_TRUE(archive->contains("word/document.xml"));
  // contains compares letter case exactly; a caller that wants to ignore it goes through
  // name_ignoring_case.
  EXPECT_FALSE(archive->contains("word/Document.xml"));
  EXPECT_EQ(archive->read_entry("[Content_Types].xml").value(), "<Types/>");
  auto missing = archive->read_entry("nothing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ZipEntryError::Kind::missing);
}

TEST(ZipReader, NamesIgnoringLetterCase) {
  std::string cased = test::read_convert_fixture("letter_case.docx");
  auto archive = ZipReader::open(cased);
  ASSERT_TRUE(archive.has_value()) << archive.error();
  EXPECT_FALSE(archive->contains("word/document.xml"));
  EXPECT_EQ(archive->name_ignoring_case("word/document.xml"), "Word/Document.XML");
  EXPECT_EQ(archive->name_ignoring_case("[Content_Types].xml"), "[Content_Types].xml");
  // The name asked for is one letter short, so a mere prefix of an entry name does not count as a
  // match.
  EXPECT_EQ(archive->name_ignoring_case("word/document.xm"), std::nullopt);
  // A writer's "\\" reads as "/", found in any case.
  std::string slashed = test::read_convert_fixture("sheets/backslash_names.xlsx");
  auto backslashed = ZipReader::open(slashed);
  ASSERT_TRUE(backslashed.has_value()) << backslashed.error();
  EXPECT_EQ(backslashed->name_ignoring_case("XL/Workbook.xml"), "xl/workbook.xml");
  // The name handed back is the one to read with, since the spelling that was asked for need not
  // be an entry itself.
  EXPECT_TRUE(backslashed->read_entry(*backslashed->name_ignoring_case("XL/Workbook.xml")).has_value());
}

// Which entry a name finds when letter case is ignored, in an archive of entries equal but for
// case, and of names with letters beyond ASCII.
TEST(ZipReader, NameIgnoringCaseChoosesItsEntry) {
  // The three x/ names differ in letter case alone, so their order here decides which one an
  // inexact name finds.
  std::string bytes = test::zip_entries({{"x/Name.xml", "1"}, {"x/name.XML", "2"}, {"x/NAME.xml", "3"}, {"xl/\u00C4.xml", "4"}});
  auto archive = ZipReader::open(bytes);
  ASSERT_TRUE(archive.has_value()) << archive.error();
  struct Case {
    std::string_view asked;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"x/NAME.xml", "x/NAME.xml"},  // an entry of exactly the name, though not the first
      {"x/name.xml", "x/Name.xml"},  // else the first in the central directory
      {"X/NAME.XML", "x/Name.xml"},
      {"XL/\u00C4.XML", "xl/\u00C4.xml"},
      {"xl/\u00E4.xml", std::nullopt},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(archive->name_ignoring_case(c.asked), c.found);
  }
}

TEST(ZipReader, EntryLimitIsExactAndIgnoresDeclaredSizes) {
  std::string bytes = test::read_convert_fixture("two_paragraphs.docx");
  auto whole = ZipReader::open(bytes)->read_entry("[Content_Types].xml");
  ASSERT_TRUE(whole.has_value());
  // The entry is "<Types/>", 8 bytes: limits {8, 8} let it through, and {7, 8} stop it with "more
  // than 7 bytes".
  const std::uint64_t size = whole->size();
  // Exactly at the limit reads; one byte less fails while inflating.
  EXPECT_TRUE(ZipReader::open(bytes, {size, size})->read_entry("[Content_Types].xml").has_value());
  // The archive limit still has room for the whole entry, so the failure has to come from the
  // entry limit.
  auto over = ZipReader::open(bytes, {size - 1, size})->read_entry("[Content_Types].xml");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, ZipEntryError::Kind::read_failed);
  EXPECT_EQ(over.error().text, "entry inflates to more than " + std::to_string(size - 1) + " bytes");
}

TEST(ZipReader, ArchiveLimitSpansEntries) {
  std::string bytes = test::read_convert_fixture("two_paragraphs.docx");
  // The archive limit is a running total over reads. The first read spends 8 of the 10 bytes;
  // reading the same entry again would bring the total to 16, so it fails although the entry is
  // far below its own limit.
  auto archive = ZipReader::open(bytes, {1 << 20, 10});
  ASSERT_TRUE(archive->read_entry("[Content_Types].xml").has_value());  // 8 bytes
  auto second = archive->read_entry("[Content_Types].xml");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text, "archive inflates to more than 10 bytes");
}

TEST(ZipReader, BombStopsAtTheCap) {
  std::string bytes = test::read_convert_fixture("zip_bomb.docx");
  auto archive = ZipReader::open(bytes);
  ASSERT_TRUE(archive.has_value());
  auto entry = archive->read_entry("word/document.xml");
  ASSERT_FALSE(entry.has_value());
  // No limits were passed, so this is the default entry limit: 256 * 1024 * 1024 = 268435456
  // bytes. Opening the archive succeeds, as the limit applies to inflating.
  EXPECT_EQ(entry.error().text, "entry inflates to more than 268435456 bytes");
}

TEST(ZipReader, NotAnArchive) {
  auto archive = ZipReader::open("hello");
  ASSERT_FALSE(archive.has_value());
  EXPECT_EQ(archive.error(), "Not a zip archive");
}

}  // namespace
}  // namespace qw::convert
