#include "transfer/export_zip.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "json/convert.h"
#include "transfer/document_markdown.h"
#include "transfer/relations_svg.h"
#include "transfer/zip_writer.h"
#include "util/base64.h"

namespace qw::transfer {

namespace {

constexpr std::string_view kProjectFileMissing = "项目原始文件缺失";
constexpr std::string_view kUndecodableAsset = "资产数据的 Base64 无法解码";

// One file entry of the zip: its name, and what writes its bytes into a deflater.
struct FileJob {
  std::string name;
  std::function<std::expected<void, error::ApiError>(Deflater&)> write;
};

using JobResult = std::expected<DeflatedFile, error::ApiError>;

// Entries are deflated independently, so several at once give the same bytes as one by one.
constexpr unsigned kMaxDeflateThreads = 4;

// Runs every job on a few threads, taking them in order; each result lands at its job's place, so
// every place holds one when this returns. An exception thrown by a job is thrown again here, once
// every thread has stopped.
std::vector<std::optional<JobResult>> deflate_all(const std::vector<FileJob>& jobs) {
  // Empty places, not failures made in advance: an internal failure is logged when it is made.
  std::vector<std::optional<JobResult>> results(jobs.size());
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto work = [&] {
    Deflater deflater;
    try {
      for (std::size_t job_idx = next++; job_idx < jobs.size(); job_idx = next++) {
        auto written = jobs[job_idx].write(deflater);
        JobResult finished = deflater.finish();  // also after a failure, so the next job starts afresh
        results[job_idx] = written ? std::move(finished) : JobResult(std::unexpected(std::move(written.error())));
      }
    } catch (...) {
      next = jobs.size();
      std::lock_guard hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDeflateThreads);
  {
    std::vector<std::jthread> helpers;
    for (unsigned thread_idx = 1; thread_idx < threads && thread_idx < jobs.size(); ++thread_idx) helpers.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return results;
}

// A job that writes the text `make` gives.
template <class Make>
auto text_of(Make make) {
  return [make = std::move(make)](Deflater& deflater) { return deflater.write(make()); };
}

// A job that writes pretty JSON into the deflater as the JSON writer gives it out, piece by piece:
// the archive's text is about as large as the archive and is never held whole.
template <class Write>
auto pretty_json_of(Write write) {
  return [write = std::move(write)](Deflater& deflater) {
    std::expected<void, error::ApiError> written;
    write([&](std::string_view piece) {
      if (written) written = deflater.write(piece);
    });
    return written;
  };
}

// The asset's bytes decoded a piece at a time straight into the deflater, so no asset is ever
// held decoded whole.
std::expected<void, error::ApiError> write_asset(const records::Asset& asset, Deflater& deflater) {
  std::expected<void, error::ApiError> written;
  bool decoded = util::decode_base64_in_pieces(asset.data_base64, [&](std::span<const std::uint8_t> bytes) {
    if (written) written = deflater.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
  if (!decoded) return std::unexpected(error::internal_error_from_base64(kUndecodableAsset));
  return written;
}

// The entries with data, in their order: the archive, the relations, the drawing, the documents
// and the assets.
std::vector<FileJob> file_jobs(const records::WorkspaceArchive& archive) {
  std::vector<FileJob> jobs;
  jobs.push_back({"workspace.json", pretty_json_of([&archive](const json::TextSink& sink) {
                    records::write_workspace_archive_pretty(archive, sink);
                  })});
  jobs.push_back({"relations.json", pretty_json_of([&archive](const json::TextSink& sink) {
                    json::write_json_pretty(archive.relations, sink);
                  })});
  jobs.push_back({"relations.svg", [&archive](Deflater& deflater) -> std::expected<void, error::ApiError> {
                    auto drawing = render_relations_svg(archive);
                    if (!drawing) return std::unexpected(std::move(drawing.error()));
                    return deflater.write(*drawing);
                  }});
  for (const records::Document& document : archive.documents) {
    jobs.push_back({"documents/" + document.id + ".md", text_of([&document] { return document_markdown(document); })});
  }
  for (const records::Asset& asset : archive.assets) {
    jobs.push_back({"assets/" + asset.id, [&asset](Deflater& deflater) { return write_asset(asset, deflater); }});
  }
  return jobs;
}

std::string project_folder(std::string_view project_id) { return "projects/" + std::string(project_id) + "/"; }

}  // namespace

std::expected<util::PiecedText, error::ApiError> build_export_zip(const records::WorkspaceArchive& archive) {
  const std::vector<FileJob> jobs = file_jobs(archive);
  std::vector<std::optional<JobResult>> deflated = deflate_all(jobs);
  ZipWriter zip;
  // A project file holds the bytes of its asset: the asset's stored data, copied as it is.
  std::unordered_map<std::string_view, ZipWriter::FileRef> asset_entries;
  const std::size_t first_asset = jobs.size() - archive.assets.size();
  for (std::size_t job_idx = 0; job_idx < jobs.size(); ++job_idx) {
    // The first failure in entry order is the answer, as if the entries were written one by one.
    JobResult& file = *deflated[job_idx];
    if (!file) return std::unexpected(std::move(file.error()));
    auto added = zip.add_deflated(jobs[job_idx].name, std::move(*file));
    if (!added) return std::unexpected(std::move(added.error()));
    if (job_idx >= first_asset) asset_entries.emplace(archive.assets[job_idx - first_asset].id, *added);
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
