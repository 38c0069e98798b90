#pragma once

#include <optional>
#include <string>

#include "app/config.h"

namespace qw::provider {

// The model service's key, read from the environment variable that `api_key_environment` names,
// each time it is asked for. None when no variable is configured, or it is unset, not valid
// UTF-8, or only white space.
std::optional<std::string> provider_api_key(const app::Provider& provider);

}  // namespace qw::provider
