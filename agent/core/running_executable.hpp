// The file of the running program, for the build report and the short command aliases.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelt::core {

// The absolute path of the running executable, or empty when the platform cannot tell it.
std::optional<std::filesystem::path> running_executable_path();

// The running process's arguments, the program name first, as the system holds them (bytes
// unchanged); empty when the platform cannot tell them.
std::vector<std::string> running_process_arguments();

}  // namespace zelt::core
