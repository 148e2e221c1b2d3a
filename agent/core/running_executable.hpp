// The file of the running program, for the build report and the short command aliases.
#pragma once

#include <filesystem>
#include <optional>

namespace zelt::core {

// The absolute path of the running executable, or empty when the platform cannot tell it.
std::optional<std::filesystem::path> running_executable_path();

}  // namespace zelt::core
