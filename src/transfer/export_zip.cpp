#include "transfer/export_zip.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

#include "json/convert.h"
#include "transfer/document_markdown.h"
#include "transfer/relations_svg.h"
#include "transfer/zip_writer.h"
#include "util/base64.h"

namespace qw::transfer {

namespace {

constexpr std::string_view kProjectFileMissing = "项目原始文件缺失";
constexpr std::string_view kUndecodableAsset = "资产数据的 Base64 无法解码";

// The asset's bytes deflated into a file entry as they are decoded, a piece at a time, so no
// asset is ever held decoded whole.
std::expected<ZipWriter::FileRef, error::ApiError> add_asset(ZipWriter& zip, const records::Asset& asset) {
  if (auto begun = zip.begin_file("assets/" + asset.id); !begun) return std::unexpected(std::move(begun.error()));
  std::expected<void, error::ApiError> written;
  bool decoded = util::decode_base64_in_pieces(asset.data_base64, [&](std::span<const std::uint8_t> bytes) {
    if (written) written = zip.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
  if (!decoded) return std::unexpected(error::internal_error_from_base64(kUndecodableAsset));
  if (!written) return std::unexpected(std::move(written.error()));
  return zip.end_file();
}

std::string project_folder(std::string_view project_id) { return "projects/" + std::string(project_id) + "/"; }

}  // namespace

std::expected<util::PiecedText, error::ApiError> build_export_zip(const records::WorkspaceArchive& archive) {
  ZipWriter zip;
  auto add_text = [&](const std::string& name, const std::string& text) -> std::expected<void, error::ApiError> {
    auto added = zip.add_file(name, text);
    if (!added) return std::unexpected(std::move(added.error()));
    return {};
  };

  if (auto added = add_text("workspace.json", records::write_workspace_archive_pretty(archive)); !added) {
    return std::unexpected(std::move(added.error()));
  }
  if (auto added = add_text("relations.json", json::to_json_pretty(archive.relations)); !added) {
    return std::unexpected(std::move(added.error()));
  }
  auto drawing = render_relations_svg(archive);
  if (!drawing) return std::unexpected(std::move(drawing.error()));
  if (auto added = add_text("relations.svg", *drawing); !added) return std::unexpected(std::move(added.error()));
  for (const records::Document& document : archive.documents) {
    if (auto added = add_text("documents/" + document.id + ".md", document_markdown(document)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  // A project file holds the bytes of its asset: the asset's stored data, copied as it is.
  std::unordered_map<std::string_view, ZipWriter::FileRef> asset_entries;
  for (const records::Asset& asset : archive.assets) {
    auto added = add_asset(zip, asset);
    if (!added) return std::unexpected(std::move(added.error()));
    asset_entries.emplace(asset.id, *added);
  }
  for (const records::Project& project : archive.projects) {
    if (auto added = zip.add_folder(project_folder(project.id)); !added) return std::unexpected(std::move(added.error()));
  }
  for (const records::ProjectEntry& entry : archive.project_entries) {
    std::string name = project_folder(entry.project_id) + entry.path;
    if (entry.kind == records::EntryKind::directory) {
      if (auto added = zip.add_folder(name + "/"); !added) return std::unexpected(std::move(added.error()));
      continue;
    }
    auto found = entry.asset_id ? asset_entries.find(*entry.asset_id) : asset_entries.end();
    if (found == asset_entries.end()) return std::unexpected(error::api_error_internal_with_text(kProjectFileMissing));
    if (auto added = zip.add_copy(name, found->second); !added) return std::unexpected(std::move(added.error()));
  }
  return zip.finish();
}

}  // namespace qw::transfer
