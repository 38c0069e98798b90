#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qw::convert {

// A worksheet function of the built-in table that XLS and XLSB formulas index.
struct BuiltinFunction {
  std::string_view name;
  int fixed_arguments;  // the count a fixed-arity call (PtgFunc) takes; -1 when only variable calls exist
};

// The function with this built-in index, or none for an index the table does not hold.
std::optional<BuiltinFunction> builtin_function(std::uint16_t index);

}  // namespace qw::convert
