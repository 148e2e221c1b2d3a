#include "ai/sandbox/docker_probe.hpp"

#include <cstdlib>
#include <system_error>

#include "base/program_lookup.hpp"

namespace zelt::sandbox {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> find_in_path(std::string_view file_name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || file_name.empty()) return std::nullopt;
  for (const auto& folder : base::search_path_folders(path)) {
    const fs::path candidate = folder / std::string(file_name);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

bool find_docker_executable(std::string_view file_name) { return find_in_path(file_name).has_value(); }

std::optional<fs::path> find_docker() {
  // Within one folder the bare name comes first, so the order is folder by folder.
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  for (const auto& folder : base::search_path_folders(path)) {
    for (const char* name : {"docker", "docker.exe"}) {
      std::error_code ec;
      if (fs::is_regular_file(folder / name, ec)) return folder / name;
    }
  }
  return std::nullopt;
}

bool is_docker_available() { return find_docker().has_value(); }

}  // namespace zelt::sandbox
