/*
 * Turns a TOML file into a `Config`, or into a single message saying why that failed.
 * `load_config` drives the steps in a fixed order: read the text, parse it, bind the tree to the
 * record, swap prompt paths for prompt texts, check the result, create the database folder; the
 * first failure ends the load. Binding is declarative: the `*_field` helpers build `TomlField`
 * entries whose lambdas hold references into the record being filled, and the TOML reader runs
 * them for the keys it finds. A field list must therefore not outlive its record.
 */
#include "app/config.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "app/toml_reader.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace qw::app {
namespace {

constexpr std::uint64_t kU16Max = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// TOML integers are signed 64-bit, so under this limit only negative values are refused.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// The whole file as UTF-8 text, or the failure message start-up shows.
std::expected<std::string, std::string> read_text_file(const std::string& path) {
  // Binary mode keeps the bytes as stored; on Windows, text mode would translate the line ends of
  // a prompt.
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(util::os_error_text(errno));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::unexpected(util::os_error_text(errno));
  // The configuration and the prompt files both come through here, so a prompt saved in another
  // encoding fails the load.
  if (!util::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

// Binds a field to an unsigned member of the record being read.
template <typename Unsigned>
TomlField unsigned_field(std::string_view name, bool required, std::uint64_t max, std::string_view type_name,
                         Unsigned& out) {
  // The lambda runs only when the key is present, so an absent optional key leaves the member's
  // initial value: without `max_archive_bytes` it stays 268435456.
  return {name, required, [&out, max, type_name](const toml::node& node, const TomlPath& path) -> TomlResult {
            std::uint64_t value = 0;
            if (auto read = read_toml_unsigned(node, path, max, type_name, value); !read) return read;
            // The cast loses nothing as long as the caller pairs `max` with the member's type: for
            // `port`, 65535 passes and 65536 has already failed in the read above.
            out = static_cast<Unsigned>(value);
            return {};
          }};
}

// An absent key leaves `out` empty, which stays distinct from an explicit 0.
TomlField optional_unsigned_field(std::string_view name, std::optional<std::uint64_t>& out) {
  return {name, false, [&out](const toml::node& node, const TomlPath& path) -> TomlResult {
            std::uint64_t value = 0;
            if (auto read = read_toml_unsigned(node, path, kU64Max, "u64", value); !read) return read;
            out = value;
            return {};
          }};
}

TomlField string_field(std::string_view name, bool required, std::string& out) {
  return {name, required,
          [&out](const toml::node& node, const TomlPath& path) { return read_toml_string(node, path, out); }};
}

TomlField optional_string_field(std::string_view name, std::optional<std::string>& out) {
  return {name, false, [&out](const toml::node& node, const TomlPath& path) -> TomlResult {
            std::string value;
            if (auto read = read_toml_string(node, path, value); !read) return read;
            out = std::move(value);
            return {};
          }};
}

TomlField string_list_field(std::string_view name, bool required, std::vector<std::string>& out) {
  return {name, required,
          [&out](const toml::node& node, const TomlPath& path) { return read_toml_string_list(node, path, out); }};
}

TomlField string_map_field(std::string_view name, bool required, std::map<std::string, std::string>& out) {
  return {name, required,
          [&out](const toml::node& node, const TomlPath& path) { return read_toml_string_map(node, path, out); }};
}

std::optional<Protocol> protocol_from_name(std::string_view name) {
  if (name == "chat_completions") return Protocol::chat_completions;
  if (name == "anthropic_messages") return Protocol::anthropic_messages;
  return std::nullopt;
}

// Takes the protocol as a string or as a one-key table. In the table form the key is the name and
// its value is not looked at.
TomlResult read_protocol(const toml::node& node, const TomlPath& path, Protocol& out) {
  const toml::node* name_node = &node;
  std::string_view name;
  if (const auto* text = node.as_string()) {
    name = text->get();
  } else if (const auto* table = node.as_table()) {
    // The one-key table form: { chat_completions = {} }.
    if (table->size() != 1) {
      return std::unexpected(TomlFailure{
          "wanted exactly 1 element, found " + std::to_string(table->size()) + " elements", node.source(), path});
    }
    // The size check above makes `begin()` valid to dereference: an empty table has already failed
    // with "found 0 elements".
    name = table->begin()->first.str();
  } else {
    return std::unexpected(TomlFailure{"wanted string or table", node.source(), path});
  }
  auto protocol = protocol_from_name(name);
  if (!protocol) {
    return std::unexpected(TomlFailure{
        "unknown variant `" + std::string(name) + "`, expected `chat_completions` or `anthropic_messages`",
        name_node->source(), path});
  }
  out = *protocol;
  return {};
}

// The order of this list matters. When `provider` is written as an array, values are matched to
// fields by position, so all 12 must be given, optional ones included; in the table form the order
// decides which missing key is reported first. The `provider` passed in must stay alive and in
// place while the list is used.
std::vector<TomlField> provider_fields(Provider& provider) {
  return {
      {"protocol", true,
       [&provider](const toml::node& node, const TomlPath& path) { return read_protocol(node, path, provider.protocol); }},
      string_field("base_url", true, provider.base_url),
      optional_string_field("api_key_environment", provider.api_key_environment),
      string_map_field("headers", false, provider.headers),
      string_field("default_model", true, provider.default_model),
      string_list_field("allowed_models", true, provider.allowed_models),
      unsigned_field("request_timeout_seconds", true, kU64Max, "u64", provider.request_timeout_seconds),
      unsigned_field("max_output_tokens", true, kU32Max, "u32", provider.max_output_tokens),
      optional_unsigned_field("max_input_characters", provider.max_input_characters),
      string_list_field("vision_models", false, provider.vision_models),
      optional_unsigned_field("max_input_image_bytes", provider.max_input_image_bytes),
      unsigned_field("models_cache_seconds", true, kU64Max, "u64", provider.models_cache_seconds),
  };
}

// Fills a local record and moves it to `out` only on success, so a failed read leaves `out` as it
// was.
TomlResult read_provider(const toml::node& node, const TomlPath& path, Provider& out) {
  Provider provider;
  auto fields = provider_fields(provider);
  TomlResult read;
  if (const auto* table = node.as_table()) {
    read = read_toml_record(*table, path, fields);
  } else if (const auto* array = node.as_array()) {
    read = read_toml_record_array(*array, path, "struct Provider", fields);
  } else {
    return std::unexpected(toml_type_failure(node, "struct Provider", path));
  }
  if (!read) return read;
  out = std::move(provider);
  return {};
}

TomlResult read_config(const toml::table& root, Config& config) {
  std::vector<TomlField> fields = {
      string_field("host", true, config.host),
      unsigned_field("port", true, kU16Max, "u16", config.port),
      string_field("database", true, config.database),
      string_field("frontend_directory", true, config.frontend_directory),
      string_list_field("allowed_origins", true, config.allowed_origins),
      unsigned_field("max_request_bytes", true, kU64Max, "u64", config.max_request_bytes),
      unsigned_field("max_archive_bytes", false, kU64Max, "u64", config.max_archive_bytes),
      unsigned_field("project_page_size", false, kU64Max, "u64", config.project_page_size),
      {"provider", true,
       [&config](const toml::node& node, const TomlPath& path) { return read_provider(node, path, config.provider); }},
      string_map_field("prompts", true, config.prompts),
  };
  // The empty path marks the root table; `read_toml_record` relies on it to place a missing-field
  // failure at the first character.
  return read_toml_record(root, {}, fields);
}

// Accepts the token characters HTTP allows in a field name. `x-api-key` passes; an empty name, a
// space, a colon or a byte outside ASCII fails.
bool is_header_name(std::string_view name) {
  if (name.empty() || name.size() > 65535) return false;
  for (char c : name) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$%&'*+-.^_|~`").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_header_value(std::string_view value) {
  for (char c : value) {
    // Where `char` is signed, bytes from 0x80 up are negative and would fail the `< 0x20` test, so
    // UTF-8 text would be refused without this cast. CR and LF do fail, which keeps a value on one
    // header line.
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

// Looks only at whether each mode has an entry, so an empty prompt text passes and extra modes are
// allowed.
std::expected<void, std::string> check_config(const Config& config) {
  for (const char* mode : {"discussion", "rewrite", "relation"}) {
    if (!config.prompts.contains(mode)) return std::unexpected(std::string("缺少提示词配置：") + mode);
  }
  const auto& models = config.provider.allowed_models;
  // An empty list of allowed models also ends here, since the default cannot be found in it.
  if (std::find(models.begin(), models.end(), config.provider.default_model) == models.end()) {
    return std::unexpected(std::string("默认模型需要包含在允许的模型列表中"));
  }
  for (const auto& [name, value] : config.provider.headers) {
    if (!is_header_name(name)) return std::unexpected(std::string("invalid HTTP header name"));
    if (!is_header_value(value)) return std::unexpected(std::string("failed to parse header value"));
  }
  return {};
}

std::expected<void, std::string> create_database_folder(const std::string& database) {
  std::size_t last_separator = database.find_last_of("/\\");
  // `data/qw.db` needs `data`, while `qw.db` has no folder part and `/qw.db` sits in the root, so
  // neither of those needs one. A folder that already exists is not an error.
  if (last_separator == std::string::npos || last_separator == 0) return {};
  std::error_code error;
  std::filesystem::create_directories(database.substr(0, last_separator), error);
  if (error) return std::unexpected(util::os_error_text(error.value()));
  return {};
}

}  // namespace

std::expected<Config, std::string> load_config(const std::string& path) {
  auto source = read_text_file(path);
  if (!source) return std::unexpected(source.error());

  toml::table root;
  // toml++ reports syntax errors by throwing; catching them here turns them into the same framed
  // message as binding failures, with no key path because no value was being read.
  try {
    root = toml::parse(*source, path);
  } catch (const toml::parse_error& error) {
    return std::unexpected(format_toml_failure({std::string(error.description()), error.source(), {}}, *source));
  }

  Config config;
  if (auto read = read_config(root, config); !read) return std::unexpected(format_toml_failure(read.error(), *source));

  // Each value changes meaning in place, from path to file text. A relative path is resolved
  // against the process's working directory, not the folder of the configuration file.
  for (auto& [mode, prompt] : config.prompts) {
    auto text = read_text_file(prompt);
    if (!text) return std::unexpected(text.error());
    prompt = std::move(*text);
  }
  if (auto checked = check_config(config); !checked) return std::unexpected(checked.error());
  // Comes last so that a configuration refused by an earlier step creates no folder.
  if (auto created = create_database_folder(config.database); !created) return std::unexpected(created.error());
  return config;
}

}  // namespace qw::app
