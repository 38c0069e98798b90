/*
 * Imports a batch of files into a project. read_batch_request walks the multipart body once and
 * matches each file part against the manifest, giving a BatchRequest; its uploads are converted as
 * one job on the conversion executor, and the converted files go with the directories to
 * projects::apply_project_import. A failure at one stage ends the request, so a bad manifest or
 * part costs no conversion and no database work.
 */
#include "api/project_imports.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/request_input.h"
#include "convert/batch_conversion.h"
#include "convert/conversion_executor.h"
#include "http/multipart.h"
#include "http/single_upload.h"
#include "projects/batch_import.h"
#include "projects/project_path.h"
#include "records/workspace_input.h"

namespace qw::api {

namespace {

constexpr std::string_view kManifestPartName = "manifest";
constexpr std::string_view kDefaultMediaType = "application/octet-stream";
constexpr std::string_view kNoManifest = "请先提供 manifest 字段";
constexpr std::string_view kManifestNotFirst = "首个字段需要是 manifest";
constexpr std::string_view kManifestPrefix = "导入清单：";
constexpr std::string_view kRepeatedFile = "同批文件的路径与字段标识需要唯一";
constexpr std::string_view kUnlistedPart = "文件字段缺少对应清单项";
constexpr std::string_view kMissingPart = "清单中的文件字段缺失，请重新上传该批文件";

using FileUpload = convert::BatchUpload<records::ImportFile>;

// The checked batch, before conversion.
struct BatchRequest {
  std::vector<std::string> directories;
  std::vector<FileUpload> uploads;  // in the order of their parts
};

std::unexpected<error::ApiError> multipart_failure(std::uint16_t status) {
  return std::unexpected(error::api_error_from_multipart(status, http::kMultipartErrorText));
}

std::unexpected<error::ApiError> invalid(std::string_view message) {
  return std::unexpected(error::api_error_invalid_input(message));
}

// The manifest's files by field, with normalised paths unique by path and by field.
std::expected<std::map<std::string, records::ImportFile, std::less<>>, error::ApiError> pending_files(
    std::vector<records::ImportFile> files) {
  // The set exists only to catch repeated paths, which are compared after normalisation, so two
  // spellings that normalise alike count as one. The map catches repeated fields.
  std::set<std::string, std::less<>> paths;
  std::map<std::string, records::ImportFile, std::less<>> pending;
  for (records::ImportFile& file : files) {
    auto path = projects::normalize_project_path(file.path);
    if (!path) return std::unexpected(std::move(path.error()));
    if (!paths.insert(*path).second) return invalid(kRepeatedFile);
    file.path = std::move(*path);
    // Copied out first: the file itself is moved in the same emplace call that needs the field as
    // its key.
    std::string field = file.field;
    if (!pending.emplace(std::move(field), std::move(file)).second) return invalid(kRepeatedFile);
  }
  return pending;
}

std::expected<BatchRequest, error::ApiError> read_batch_request(const http::Request& request,
                                                                std::string_view boundary) {
  // The body state is checked before parsing, so a body that went over the limit or failed to
  // arrive is never read as multipart.
  if (request.body_state == http::BodyState::over_limit) return multipart_failure(413);
  if (request.body_state == http::BodyState::failed) return multipart_failure(500);
  http::MultipartReader reader(request.body, boundary);
  auto first = reader.next();
  if (!first) return multipart_failure(first.error().status);
  // An empty result without an error means that no part is left; here the body had none at all.
  if (!*first) return invalid(kNoManifest);
  if ((*first)->name != kManifestPartName) return invalid(kManifestNotFirst);
  auto manifest = records::parse_manifest(http::multipart_part_text(**first));
  if (!manifest) return invalid(std::string(kManifestPrefix) + manifest.error().text());

  auto pending = pending_files(std::move(manifest->files));
  if (!pending) return std::unexpected(std::move(pending.error()));
  BatchRequest batch;
  for (const std::string& directory : manifest->directories) {
    // Directories are normalised like the files, but a repeated one is not refused here.
    auto path = projects::normalize_project_path(directory);
    if (!path) return std::unexpected(std::move(path.error()));
    batch.directories.push_back(std::move(*path));
  }

  while (true) {
    auto part = reader.next();
    if (!part) return multipart_failure(part.error().status);
    if (!*part) break;
    // A part without a name is looked up under the empty field name.
    auto listed = pending->find((*part)->name.value_or(""));
    if (listed == pending->end()) return invalid(kUnlistedPart);
    records::ImportFile file = std::move(listed->second);
    // Each match is erased, so the map holds what is still to come. For a manifest with fields f1
    // and f2, the parts f2, f1 give uploads in that order; a second f1 finds no entry and fails
    // with kUnlistedPart, and a missing f2 is left over for kMissingPart below.
    pending->erase(listed);
    // The name comes from the manifest's path, not from the part, and is copied to its own string
    // before the file is moved into the upload.
    std::string filename(projects::split_project_path(file.path).name);
    std::string media_type = (*part)->content_type ? std::move(*(*part)->content_type) : std::string(kDefaultMediaType);
    batch.uploads.push_back({std::move(file), {std::move(filename), std::move(media_type), std::string((*part)->data)}});
  }
  if (!pending->empty()) return invalid(kMissingPart);
  return batch;
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> import_project_files(app::AppState state, db::BlockingExecutor blocking,
                                                                 http::Request request) {
  std::string project_id = request.param("id").value;
  auto boundary = http::read_multipart_boundary(request);
  if (!boundary) co_return std::move(boundary.error());
  auto batch = read_batch_request(request, *boundary);
  if (!batch) co_return std::unexpected(std::move(batch.error()));
  // Every file now holds its own bytes; the body goes, so the batch is in memory once.
  std::string().swap(request.body);

  auto conversion = [uploads = std::move(batch->uploads)]() mutable {
    return convert::convert_batch_files(std::move(uploads));
  };
  auto converted = co_await convert::run_conversion(*state.conversions, std::move(conversion));
  if (!converted) co_return std::unexpected(std::move(converted.error()));

  auto body = [project_id = std::move(project_id), directories = std::move(batch->directories),
               files = std::move(*converted)](db::Connection& c) mutable -> WorkResult<json::Value> {
    auto answer = projects::apply_project_import(c, project_id, directories, files);
    if (!answer) return failed<json::Value>(answer.error());
    return std::move(*answer);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto answer = settle(std::move(result));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return http::json_response(200, *answer);
}

}  // namespace qw::api
