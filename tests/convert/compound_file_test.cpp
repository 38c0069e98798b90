#include "convert/package/compound_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/source_file.h"

namespace qw::convert {
namespace {

std::string sheet_fixture(std::string_view name) { return test::read_convert_fixture("sheets/" + std::string(name)); }

TEST(CompoundFile, ListsAndReadsStreams) {
  std::string bytes = sheet_fixture("xlwt_formulas.xls");
  auto file = CompoundFile::open(bytes);
  ASSERT_TRUE(file.has_value()) << file.error();
  auto names = file->stream_names();
  ASSERT_FALSE(names.empty());
  EXPECT_NE(std::find(names.begin(), names.end(), "Workbook"), names.end());
  EXPECT_TRUE(file->contains("WORKBOOK"));  // names compare without regard to case
  auto stream = file->read_stream("workbook");
  ASSERT_TRUE(stream.has_value()) << stream.error();
  // A BIFF8 BOF record: type 0x0809, version 0x0600.
  EXPECT_TRUE(stream->starts_with(std::string("\x09\x08\x10\x00\x00\x06", 6)));
  auto missing = file->read_stream("PowerPoint Document");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "compound file: no stream named PowerPoint Document");
}

TEST(CompoundFile, ReadsStreamsOfAStorage) {
  // A PowerPoint 95 file with its 97 copy in a storage: the storage is no stream of the root, and
  // its stream of the same name as a root stream is its own.
  std::string bytes = test::read_convert_fixture("presentations/legacy_dual_storage.ppt");
  auto file = CompoundFile::open(bytes);
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_FALSE(file->contains("PP97_DUALSTORAGE"));
  auto top_level = file->read_stream("PowerPoint Document");
  auto copy = file->read_stream_in_storage("pp97_dualstorage", "PowerPoint Document");
  ASSERT_TRUE(top_level.has_value()) << top_level.error();
  ASSERT_TRUE(copy.has_value()) << copy.error();
  EXPECT_NE(*copy, *top_level);
  // A Document container (record type 0x03E8) opens the 97 stream.
  EXPECT_TRUE(copy->starts_with(std::string("\x0F\x00\xE8\x03", 4)));
  struct Missing {
    std::string_view storage, stream, error;
  };
  const Missing missing[] = {
      {"PP97_DUALSTORAGE", "Current User", "compound file: no stream named Current User in PP97_DUALSTORAGE"},
      {"Current User", "PowerPoint Document", "compound file: no storage named Current User"},
  };
  for (const Missing& m : missing) {
    auto read = file->read_stream_in_storage(m.storage, m.stream);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), m.error);
  }
}

TEST(CompoundFile, MiniStreamStreams) {
  // SheetJS writes its small workbook stream into the mini stream.
  std::string bytes = sheet_fixture("sheetjs_values.xls");
  auto file = CompoundFile::open(bytes);
  ASSERT_TRUE(file.has_value()) << file.error();
  auto stream = file->read_stream("Workbook");
  ASSERT_TRUE(stream.has_value()) << stream.error();
  EXPECT_TRUE(stream->starts_with(std::string("\x09\x08", 2)));
}

TEST(CompoundFile, DirectoryTreeCycleEnds) {
  // Every entry's left and right siblings point back at the root's first child: the walk visits
  // each entry once and ends.
  std::string bytes = sheet_fixture("xlwt_formulas.xls");
  std::uint32_t first_directory = 0;
  std::memcpy(&first_directory, bytes.data() + 48, 4);
  std::size_t directory = 512 + std::size_t{first_directory} * 512;
  std::uint32_t child = 0;
  std::memcpy(&child, bytes.data() + directory + 76, 4);
  for (std::size_t entry = 1; entry < 4; ++entry) {
    std::memcpy(bytes.data() + directory + entry * 128 + 68, &child, 4);
    std::memcpy(bytes.data() + directory + entry * 128 + 72, &child, 4);
  }
  auto file = CompoundFile::open(bytes);
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_LE(file->stream_names().size(), 3u);
}

TEST(CompoundFile, BrokenContainers) {
  std::string good = sheet_fixture("xlwt_formulas.xls");
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string failure;
  };
  std::string bad_order = good;
  bad_order[28] = 0;
  std::string self_fat = good;  // the first FAT sector listed twice
  std::memcpy(self_fat.data() + 80, self_fat.data() + 76, 4);
  self_fat[44] = 2;
  std::uint32_t first_fat = 0;
  std::memcpy(&first_fat, good.data() + 76, 4);
  std::string twice = "compound file: FAT sector " + std::to_string(first_fat) + " is listed twice";
  const Case cases[] = {
      {"not a container", "plain text", "compound file: no compound file signature"},
      {"header only", good.substr(0, 400), "compound file: no compound file signature"},
      {"byte order", bad_order, "compound file: unknown byte order"},
      {"fat listed twice", self_fat, twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CompoundFile::open(c.bytes);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), c.failure);
  }
  // The Workbook chain of this copy loops back onto its first sector.
  std::string cyclic = sheet_fixture("cfb_cycle.xls");
  auto file = CompoundFile::open(cyclic);
  if (file) {
    auto stream = file->read_stream("Workbook");
    ASSERT_FALSE(stream.has_value());
    EXPECT_TRUE(stream.error().starts_with("compound file: sector chain loops at sector ")) << stream.error();
  } else {
    EXPECT_TRUE(file.error().starts_with("compound file: sector chain loops at sector ")) << file.error();
  }
}

}  // namespace
}  // namespace qw::convert
