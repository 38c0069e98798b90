#pragma once

#include <expected>
#include <string>

namespace qw::main {

// Loads KEY=VALUE lines from the file at `path` into the environment, leaving every variable that
// is already set untouched. A missing file is no failure. Syntax: an optional UTF-8 byte-order
// mark, CR LF or LF line ends, blank and "#" comment lines, an optional "export " prefix, values
// bare (trailing " #" comments, $VAR and ${VAR} references), 'single-quoted' (literal) or
// "double-quoted" (escapes and references). Gives a description naming the line and position of
// the first line that cannot be read.
std::expected<void, std::string> load_dotenv(const std::string& path);

}  // namespace qw::main
