#include "transfer/export_zip.h"

#include <cstdint>
#include <deque>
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

// The texts and decoded bytes the writer refers to until it finishes. A deque never moves what
// it holds, so the views handed to the writer stay valid.
class HeldData {
 public:
  std::string_view hold(std::string data) { return held_.emplace_back(std::move(data)); }

 private:
  std::deque<std::string> held_;
};

std::expected<std::string, error::ApiError> decoded_asset(const records::Asset& asset) {
  auto bytes = util::decode_base64(asset.data_base64);
  if (!bytes) return std::unexpected(error::internal_error_from_base64(kUndecodableAsset));
  return std::string(bytes->begin(), bytes->end());
}

std::string project_folder(std::string_view project_id) { return "projects/" + std::string(project_id) + "/"; }

}  // namespace

std::expected<std::string, error::ApiError> build_export_zip(const records::WorkspaceArchive& archive) {
  ZipWriter zip;
  HeldData held;
  auto add_text = [&](std::string name, std::string text) { return zip.add_file(name, held.hold(std::move(text))); };

  if (auto added = add_text("workspace.json", records::write_workspace_archive_pretty(archive)); !added) {
    return std::unexpected(std::move(added.error()));
  }
  if (auto added = add_text("relations.json", json::to_json_pretty(archive.relations)); !added) {
    return std::unexpected(std::move(added.error()));
  }
  auto drawing = render_relations_svg(archive);
  if (!drawing) return std::unexpected(std::move(drawing.error()));
  if (auto added = add_text("relations.svg", std::move(*drawing)); !added) return std::unexpected(std::move(added.error()));
  for (const records::Document& document : archive.documents) {
    if (auto added = add_text("documents/" + document.id + ".md", document_markdown(document)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  // A project file holds the bytes of its asset: decoded once, written under both names.
  std::unordered_map<std::string_view, std::string_view> asset_bytes;
  for (const records::Asset& asset : archive.assets) {
    auto bytes = decoded_asset(asset);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    std::string_view kept = held.hold(std::move(*bytes));
    asset_bytes.emplace(asset.id, kept);
    if (auto added = zip.add_file("assets/" + asset.id, kept); !added) return std::unexpected(std::move(added.error()));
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
    auto found = entry.asset_id ? asset_bytes.find(*entry.asset_id) : asset_bytes.end();
    if (found == asset_bytes.end()) return std::unexpected(error::api_error_internal_with_text(kProjectFileMissing));
    if (auto added = zip.add_file(name, found->second); !added) return std::unexpected(std::move(added.error()));
  }
  return zip.finish();
}

}  // namespace qw::transfer
