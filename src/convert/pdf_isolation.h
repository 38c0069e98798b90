#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

// The bounds of one PDF extraction child. Generous: they stop only runaway files.
struct PdfChildLimits {
  std::uint64_t cpu_seconds = 120;
  std::uint64_t memory_bytes = std::uint64_t{4} << 30;  // address space; not applied under AddressSanitizer
  std::chrono::seconds wall_time{300};                   // a child stuck without using CPU
  bool crash_for_test = false;                           // the child aborts before extracting
};

inline constexpr std::string_view kPdfChildCrashed = "提取进程异常终止";
inline constexpr std::string_view kPdfChildOverLimit = "提取超出时间或内存上限";

// extract_pdf_pages run in a child process, so that a crash inside poppler on a hostile file
// cannot end the server and a runaway file cannot hold a thread for ever. The page texts are the
// same as in this process. A child that crashes fails with kPdfChildCrashed; one that passes a
// limit (CPU, memory, wall time) with kPdfChildOverLimit. poppler's diagnostics are logged.
// Blocks the calling thread until the child has ended.
std::expected<std::vector<std::string>, std::string> extract_pdf_pages_isolated(std::string_view bytes,
                                                                                const PdfChildLimits& limits = {});

}  // namespace qw::convert
