// Plain substring tests on text, for files that name them often.
#pragma once

#include <string_view>

namespace zelt::base {

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
inline bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

}  // namespace zelt::base
