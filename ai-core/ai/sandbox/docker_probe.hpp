// Whether Docker can be started: the one test every container feature asks (the shell's
// execution boundary, the browser container, the tool isolation policy). Only the folders of PATH
// count, searched afresh at every call: a Docker installed while the agent runs is seen at once,
// and a program in a well-known folder that PATH does not name is not taken for Docker. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zelt::sandbox {

// True when a regular file named exactly `file_name` lies in one of the PATH folders (entries in
// order); false without PATH.
bool find_docker_executable(std::string_view file_name);

// The Docker program: in each PATH folder in order, `docker`, then `docker.exe`; nothing when
// neither is there.
std::optional<std::filesystem::path> find_docker();

// find_docker() found something.
bool is_docker_available();

}  // namespace zelt::sandbox
