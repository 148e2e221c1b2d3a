// The version of both programs (the agent and the desktop panel), a constant of the build.
#pragma once

#include <string_view>

namespace zelt::core {

inline constexpr std::string_view kProgramVersion = "1.0.20";

}  // namespace zelt::core
