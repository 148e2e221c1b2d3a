#include "base/platform/r_install_folders.hpp"

#include <algorithm>
#include <string>
#include <system_error>

namespace zelt::platform {
namespace {

bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

std::vector<std::filesystem::path> r_install_folders(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> folders;
  for (const char* fixed : {"usr/lib/R", "usr/local/lib/R"}) {
    auto p = root / fixed;
    if (is_folder(p)) folders.push_back(p);
  }

  std::vector<std::string> versions;
  std::error_code ec;
  std::filesystem::directory_iterator it(root / "opt/R", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (is_folder(it->path())) versions.push_back(it->path().filename().string());
  }
  std::sort(versions.begin(), versions.end(), std::greater<>());
  for (const auto& v : versions) folders.push_back(root / "opt/R" / v);
  return folders;
}

}  // namespace zelt::platform
