#include "transfer/zip_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>

namespace qw::transfer {
namespace {

std::string joined(util::PiecedText text) {
  std::string out;
  for (const std::string& piece : std::move(text).take_pieces()) out += piece;
  return out;
}

// Opens `bytes` with libzip's consistency checks and calls `check` with the archive.
template <typename Check>
void with_archive(const std::string& bytes, Check check) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive) {
    check(archive);
    zip_discard(archive);
  } else {
    ADD_FAILURE() << zip_error_strerror(&error);
    zip_source_free(source);
  }
  zip_error_fini(&error);
}

// Past 65,535 entries the count only fits the ZIP64 end records; readers must still find every
// entry, in order, with its data.
TEST(ZipWriter, ManyEntriesMoveTheDirectoryToZip64) {
  constexpr int kFolders = 70'000;
  ZipWriter zip;
  ASSERT_TRUE(zip.add_file("first.txt", "one"));
  for (int folder_idx = 0; folder_idx < kFolders; ++folder_idx) {
    ASSERT_TRUE(zip.add_folder("f" + std::to_string(folder_idx) + "/"));
  }
  ASSERT_TRUE(zip.add_file("last.txt", "two"));
  auto file = zip.finish();
  ASSERT_TRUE(file);
  with_archive(joined(std::move(*file)), [&](zip_t* archive) {
    ASSERT_EQ(zip_get_num_entries(archive, 0), kFolders + 2);
    EXPECT_STREQ(zip_get_name(archive, kFolders, 0), "f69999/");
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, kFolders + 1, 0, &stat), 0);
    EXPECT_STREQ(stat.name, "last.txt");
    EXPECT_EQ(stat.size, 3u);
  });
}

// Pieces written one by one are one entry; a deflater goes on with the next file; a copy keeps its
// bytes; no entry comes after finish.
TEST(ZipWriter, DeflatedPiecesCopiesAndTheEnd) {
  Deflater deflater;
  for (const char* part : {"al", "", "pha ", "beta"}) ASSERT_TRUE(deflater.write(part));
  auto parts = deflater.finish();
  ASSERT_TRUE(parts);
  ASSERT_TRUE(deflater.write("next"));
  auto next = deflater.finish();
  ASSERT_TRUE(next);
  ZipWriter zip;
  auto first = zip.add_deflated("parts.txt", std::move(*parts));
  ASSERT_TRUE(first);
  ASSERT_TRUE(zip.add_deflated("next.txt", std::move(*next)));
  ASSERT_TRUE(zip.add_file("empty.txt", ""));
  ASSERT_TRUE(zip.add_copy("again.txt", *first));
  auto file = zip.finish();
  ASSERT_TRUE(file);
  EXPECT_FALSE(zip.add_folder("late/"));
  with_archive(joined(std::move(*file)), [&](zip_t* archive) {
    for (auto [name, want] : {std::pair{"parts.txt", "alpha beta"}, {"next.txt", "next"}, {"empty.txt", ""}, {"again.txt", "alpha beta"}}) {
      SCOPED_TRACE(name);
      zip_stat_t stat;
      ASSERT_EQ(zip_stat(archive, name, 0, &stat), 0);
      std::string content(stat.size, '\0');
      zip_file_t* entry = zip_fopen(archive, name, 0);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(zip_fread(entry, content.data(), stat.size), static_cast<zip_int64_t>(stat.size));
      char past_end;
      EXPECT_EQ(zip_fread(entry, &past_end, 1), 0) << zip_strerror(archive);  // the CRC is checked at the end
      zip_fclose(entry);
      EXPECT_EQ(content, want);
    }
  });
}

}  // namespace
}  // namespace qw::transfer
