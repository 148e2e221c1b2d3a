// Test helper of the task run's text tests: a text made of one unit repeated, for lengths counted
// in characters. Header-only; tests only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelt::scheduled_task::testing {

inline std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

}  // namespace zelt::scheduled_task::testing
