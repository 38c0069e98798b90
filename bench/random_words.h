#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace qw::bench {

// Pseudo-random lower-case words of 2 to 10 letters, each followed by a space: text that deflates
// only about 1.6:1, so a file of a given size holds a realistic amount of text.
inline std::string words(std::mt19937& random, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = 2 + random() % 9;
    for (std::size_t c = 0; c < length; ++c) text += static_cast<char>('a' + random() % 26);
    text += ' ';
  }
  return text;
}

}  // namespace qw::bench
