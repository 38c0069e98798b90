/*
 * Tests the ZIP that build_export_zip makes from an archive, and the Markdown text of single
 * documents. The build helper joins the pieces of the result into one string. That string is then
 * examined in two ways: central_directory reads names, methods and dates straight from the bytes,
 * while read_entry goes through libzip to get an entry's content or its stored data. The deflated
 * helper compresses the same content with zlib, so that the stored data can be compared byte for
 * byte.
 */
#include "transfer/export_zip.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/convert.h"
#include "transfer/archive_fixture.h"
#include "transfer/document_markdown.h"
#include "util/base64.h"

namespace qw::transfer {
namespace {

namespace ids = testing::ids;

// One entry of a ZIP file's central directory, read from its bytes.
struct CentralEntry {
  std::string name;
  std::uint16_t method;
  std::uint16_t dos_time;
  std::uint16_t dos_date;
};

// Reads `width` bytes, at most 4, as a little-endian number, starting with the highest byte. For
// the bytes 21 00 in hex, it takes 00 and then 0 << 8 | 0x21, which is 33. The cast to unsigned
// char keeps bytes from 0x80 up from becoming negative, and at() throws when a position lies past
// the end.
std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// Finds the end record, takes the number of entries and the start of the directory from it, and
// walks the headers in their stored order.
std::vector<CentralEntry> central_directory(const std::string& zip) {
  // The search runs backwards because the record sits at the end of the file, and the same four
  // bytes could occur earlier in compressed data.
  std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(end, std::string::npos);
  if (end == std::string::npos) return {};
  std::size_t count = le(zip, end + 10, 2);
  std::size_t at = le(zip, end + 16, 4);
  std::vector<CentralEntry> entries;
  for (std::size_t entry_idx = 0; entry_idx < count; ++entry_idx) {
    EXPECT_EQ(zip.substr(at, 4), std::string("PK\x01\x02", 4));
    std::size_t name_length = le(zip, at + 28, 2);
    entries.push_back({zip.substr(at + 46, name_length), static_cast<std::uint16_t>(le(zip, at + 10, 2)),
                       static_cast<std::uint16_t>(le(zip, at + 12, 2)), static_cast<std::uint16_t>(le(zip, at + 14, 2))});
    // A header has 46 fixed bytes, followed by the name, the extra field and the comment. For
    // "workspace.json" with neither of the last two, the next header starts 46 + 14 = 60 bytes
    // further on.
    at += 46 + name_length + le(zip, at + 30, 2) + le(zip, at + 32, 2);
  }
  return entries;
}

// One entry read back with libzip: its content, or with ZIP_FL_COMPRESSED its data as stored.
std::string read_entry(const std::string& zip, const std::string& name, zip_flags_t flags) {
  zip_error_t error;
  zip_error_init(&error);
  // The source reads from the caller's string without copying it, so the string must stay
  // unchanged until the archive is discarded.
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  // ZIP_CHECKCONS: the local headers must agree with the central directory.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_stat_t stat;
  std::string content;
  if (archive && zip_stat(archive, name.c_str(), 0, &stat) == 0) {
    // With ZIP_FL_COMPRESSED the read returns the stored bytes, so the expected length is the
    // compressed size.
    zip_uint64_t size = (flags & ZIP_FL_COMPRESSED) ? stat.comp_size : stat.size;
    zip_file_t* file = zip_fopen(archive, name.c_str(), flags);
    content.resize(size);
    EXPECT_EQ(zip_fread(file, content.data(), size), static_cast<zip_int64_t>(size));
    zip_fclose(file);
  } else {
    ADD_FAILURE() << "no entry " << name;
  }
  // An opened archive owns the source, and discarding it frees both. If opening failed, the source
  // still belongs to this function.
  if (archive) {
    zip_discard(archive);
  } else {
    zip_source_free(source);
  }
  zip_error_fini(&error);
  return content;
}

std::string entry_bytes(const std::string& zip, const std::string& name) { return read_entry(zip, name, 0); }

// Raw Deflate (no zlib header) of `data` at `level`, with zlib's largest memory level: large
// entries differ from the default level's blocks, and every zip exported so far used the largest.
std::string deflated(const std::string& data, int level) {
  // The zeroed structure makes zlib use its default allocation functions.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives an upper limit for the output, so a single call with Z_FINISH can complete
  // the stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer from the upper limit down to the bytes that were written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// On a failed export this records the failure and returns an empty string, in which
// central_directory finds no end record.
std::string build(const records::WorkspaceArchive& archive) {
  auto zip = build_export_zip(archive);
  EXPECT_TRUE(zip.has_value()) << (zip ? "" : zip.error().message);
  if (!zip) return std::string();
  std::string joined;
  for (const std::string& piece : std::move(*zip).take_pieces()) joined += piece;
  return joined;
}

TEST(BuildExportZip, EntriesInOrderWithTheFixedDate) {
  records::WorkspaceArchive archive = testing::valid_archive();
  // A folder inside "src", copied from the entry for "src" to keep its project and kind. It is
  // added after the file, and the export must keep that place.
  records::ProjectEntry deeper = archive.project_entries[0];
  deeper.path = "src/inner";
  deeper.parent_path = "src";
  deeper.name = "inner";
  archive.project_entries.push_back(deeper);
  // A project without entries still gets a directory of its own.
  archive.projects.push_back(records::Project{testing::uuid(20), ids::workspace, "Empty", "t", "t"});
  std::string zip = build(archive);

  const std::string project = "projects/" + ids::project + "/";
  // The directories of both projects come before the entries of either one. Names ending in a
  // slash are directories.
  const std::vector<std::string> want = {"workspace.json",
                                         "relations.json",
                                         "relations.svg",
                                         "documents/" + ids::alpha + ".md",
                                         "documents/" + ids::beta + ".md",
                                         "assets/" + ids::asset,
                                         project,
                                         "projects/" + testing::uuid(20) + "/",
                                         project + "src/",
                                         project + "src/a.txt",
                                         project + "src/inner/"};
  std::vector<CentralEntry> entries = central_directory(zip);
  // Must stop on a different count, because the loop indexes both lists.
  ASSERT_EQ(entries.size(), want.size());
  for (std::size_t entry_idx = 0; entry_idx < want.size(); ++entry_idx) {
    SCOPED_TRACE(want[entry_idx]);
    EXPECT_EQ(entries[entry_idx].name, want[entry_idx]);
    // A DOS date holds years since 1980, month and day as year << 9 | month << 5 | day. For
    // 1980-01-01 that is 0 + 32 + 1 = 33.
    EXPECT_EQ(entries[entry_idx].dos_date, 33);
    EXPECT_EQ(entries[entry_idx].dos_time, 0);
    if (want[entry_idx].back() != '/') {
      EXPECT_EQ(entries[entry_idx].method, ZIP_CM_DEFLATE);
    }
  }
  EXPECT_EQ(entry_bytes(zip, "workspace.json"), records::write_workspace_archive_pretty(archive));
  EXPECT_EQ(entry_bytes(zip, "relations.json"), json::to_json_pretty(archive.relations));
  EXPECT_EQ(entry_bytes(zip, "assets/" + ids::asset), "hello");
  EXPECT_EQ(entry_bytes(zip, project + "src/a.txt"), "hello");
}

// The stored data is what Deflate at level 6 makes of the entry, and differs from levels 1 and 9.
TEST(BuildExportZip, DeflatedAtLevelSix) {
  std::string zip = build(testing::valid_archive());
  std::string plain = entry_bytes(zip, "workspace.json");
  std::string stored = read_entry(zip, "workspace.json", ZIP_FL_COMPRESSED);
  EXPECT_EQ(stored, deflated(plain, 6));
  // Shows that this input can tell the levels apart. If levels 1 or 9 gave the same bytes as 6,
  // the comparison above would say little about the level used.
  EXPECT_NE(stored, deflated(plain, 1));
  EXPECT_NE(stored, deflated(plain, 9));
}

// With no records at all, the three fixed entries remain, and the relations are an empty JSON
// array.
TEST(BuildExportZip, EmptyWorkspaceHoldsThreeEntries) {
  records::WorkspaceArchive archive;
  archive.workspace.id = ids::workspace;
  std::string zip = build(archive);
  std::vector<CentralEntry> entries = central_directory(zip);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "workspace.json");
  EXPECT_EQ(entries[1].name, "relations.json");
  EXPECT_EQ(entries[2].name, "relations.svg");
  EXPECT_EQ(entry_bytes(zip, "relations.json"), "[]");
}

TEST(BuildExportZip, FailuresGiveNoZip) {
  struct Case {
    const char* name;
    // A plain function pointer, so the rows' lambdas must not capture anything.
    void (*change)(records::WorkspaceArchive&);
    std::uint16_t status;
    std::string_view message;
  };
  // The first row also removes the contexts, whose visual names the asset, so the project file is
  // the one record left that needs it. The second row drops the "=" that ends valid Base64 of this
  // length.
  const Case kCases[] = {
      {"project file without its asset", [](auto& a) { a.assets.clear(); a.contexts.clear(); }, 500,
       "服务内部操作失败，详情见服务日志"},
      {"undecodable asset", [](auto& a) { a.assets[0].data_base64 = "aGVsbG8"; }, 500, "服务内部操作失败，详情见服务日志"},
      {"undescribable relation side", [](auto& a) { a.relations[1].target_id = testing::uuid(99); }, 422,
       "关系文稿缺失"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    records::WorkspaceArchive archive = testing::valid_archive();
    c.change(archive);
    auto zip = build_export_zip(archive);
    // Ends the whole test when a ZIP was made, so the later cases do not run after such a failure.
    ASSERT_FALSE(zip.has_value());
    EXPECT_EQ(zip.error().status, c.status);
    EXPECT_EQ(zip.error().message, c.message);
  }
}

TEST(DocumentMarkdown, BodyAndMetadataSection) {
  struct Case {
    const char* name;
    std::optional<std::string> markdown;
    json::Value metadata;
    std::string want_tail;  // after "# T\n\n文稿：d\n版本：7\n\n"
  };
  // The keys are given as b, a, while the expected text has them as a, b.
  json::Value object(json::Object{{"b", json::Value(std::uint64_t{1})}, {"a", json::Value("x")}});
  // Null metadata and an empty object add no section, but an empty array does.
  const std::vector<Case> cases = {
      {"empty markdown wins", std::string(), json::Value(), "\n"},
      {"markdown", std::string("**m**"), json::Value(json::Object{}), "**m**\n"},
      {"block texts", std::nullopt, json::Value(), "one\n\ntwo\n"},
      {"empty array", std::string("m"), json::Value(json::Array{}), "m\n\n## 来源与运行记录\n\n```json\n[]\n```\n"},
      {"number", std::string("m"), json::Value(std::uint64_t{3}), "m\n\n## 来源与运行记录\n\n```json\n3\n```\n"},
      {"object, keys sorted", std::string("m"), object,
       "m\n\n## 来源与运行记录\n\n```json\n{\n  \"a\": \"x\",\n  \"b\": 1\n}\n```\n"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::Document document;
    document.id = "d";
    document.title = "T";
    document.current_version = 7;
    // Both blocks are present in each case, so the cases show when they are used: a markdown value
    // replaces them even when it is empty, and without one their texts are joined by a blank line.
    document.content.blocks = {{"b1", "one", std::nullopt}, {"b2", "two", std::nullopt}};
    document.content.markdown = c.markdown;
    document.metadata = c.metadata;
    EXPECT_EQ(document_markdown(document), "# T\n\n文稿：d\n版本：7\n\n" + c.want_tail);
  }
}

TEST(BuildExportZip, DocumentsAsMarkdown) {
  records::WorkspaceArchive archive = testing::valid_archive();
  // Empty markdown hides alpha's block "hello world", so its body below is empty.
  archive.documents[0].content.markdown = "";
  archive.documents[0].metadata = json::Value();
  archive.documents[1].metadata = json::Value(json::Object{{"k", json::Value(std::uint64_t{1})}});
  // Copied after beta received its metadata, which is why the copy's metadata is set again below.
  records::Document third = archive.documents[1];
  third.id = testing::uuid(21);
  third.title = "Gamma";
  third.current_version = 4;
  third.metadata = json::Value(json::Object{});
  third.content.markdown = "# md";
  archive.documents.push_back(third);
  std::string zip = build(archive);
  EXPECT_EQ(entry_bytes(zip, "documents/" + ids::alpha + ".md"), "# Alpha\n\n文稿：" + ids::alpha + "\n版本：1\n\n\n");
  EXPECT_EQ(entry_bytes(zip, "documents/" + ids::beta + ".md"),
            "# Beta\n\n文稿：" + ids::beta + "\n版本：1\n\nbeta text\n\n## 来源与运行记录\n\n```json\n{\n  \"k\": 1\n}\n```\n");
  EXPECT_EQ(entry_bytes(zip, "documents/" + third.id + ".md"), "# Gamma\n\n文稿：" + third.id + "\n版本：4\n\n# md\n");
}

// An asset larger than a decoding piece is still one Deflate stream at level 6, and a project file
// under a non-ASCII path holds the same stored bytes.
TEST(BuildExportZip, LargeAssetAndItsProjectCopy) {
  records::WorkspaceArchive archive = testing::valid_archive();
  // The extra 5 bytes make the last decoding piece a short one.
  std::vector<std::uint8_t> bytes(3 * util::kBase64PieceBytes + 5);
  std::uint32_t state = 7;
  for (std::size_t byte_idx = 0; byte_idx < bytes.size(); ++byte_idx) {
    // A fixed seed and arithmetic that wraps at 2^32 give the same bytes on each run.
    state = state * 1103515245 + 12345;
    // One byte in three is pseudo-random and the others cycle through the letters a to e, so the
    // data shrinks but is not trivial: index 1 gives 'b', index 5 gives 'a'.
    bytes[byte_idx] = byte_idx % 3 == 0 ? static_cast<std::uint8_t>(state >> 24) : static_cast<std::uint8_t>('a' + byte_idx % 5);
  }
  archive.assets[0].data_base64 = util::encode_base64(bytes);
  archive.project_entries[1].path = "src/läuft.txt";
  const std::string content(bytes.begin(), bytes.end());
  std::string zip = build(archive);
  const std::string asset = "assets/" + ids::asset;
  const std::string copy = "projects/" + ids::project + "/src/läuft.txt";
  // Comparing inside EXPECT_TRUE keeps a failure from printing the whole content, as EXPECT_EQ
  // would.
  EXPECT_TRUE(entry_bytes(zip, asset) == content);
  EXPECT_TRUE(entry_bytes(zip, copy) == content);
  EXPECT_TRUE(read_entry(zip, asset, ZIP_FL_COMPRESSED) == deflated(content, 6));
  EXPECT_TRUE(read_entry(zip, copy, ZIP_FL_COMPRESSED) == deflated(content, 6));
}

}  // namespace
}  // namespace qw::transfer
