#pragma once

#include <string>

namespace qw::util {

// A new random version-4 UUID in lower-case hyphenated form (36 characters), drawn from the
// operating system's cryptographic generator. Aborts if the generator is unavailable, since no
// record could be named safely without it.
std::string new_id();

}  // namespace qw::util
