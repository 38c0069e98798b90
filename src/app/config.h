#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qw::app {

enum class Protocol { chat_completions, anthropic_messages };

// The table `provider`: the model service.
struct Provider {
  Protocol protocol = Protocol::chat_completions;
  std::string base_url;
  std::optional<std::string> api_key_environment;
  std::map<std::string, std::string> headers;
  std::string default_model;
  std::vector<std::string> allowed_models;
  std::uint64_t request_timeout_seconds = 0;
  std::uint32_t max_output_tokens = 0;
  std::optional<std::uint64_t> max_input_characters;
  std::vector<std::string> vision_models;
  std::optional<std::uint64_t> max_input_image_bytes;
  std::uint64_t models_cache_seconds = 0;
};

// The whole configuration, immutable once loaded.
struct Config {
  std::string host;
  std::uint16_t port = 0;
  std::string database;
  std::string frontend_directory;
  std::vector<std::string> allowed_origins;
  std::uint64_t max_request_bytes = 0;
  std::uint64_t max_archive_bytes = 268435456;
  std::uint64_t project_page_size = 200;
  Provider provider;
  // Mode name → prompt text (the file's whole text, once loaded).
  std::map<std::string, std::string> prompts;
};

// Reads and checks the configuration file at `path`: the TOML root as `Config`, each prompt path
// replaced by its file's text, the required modes and the default model checked, the provider's
// headers validated, and the database file's folder created. On failure gives the one message
// that start-up reports (for TOML failures, the framed message with line, column and carets).
std::expected<Config, std::string> load_config(const std::string& path);

}  // namespace qw::app
