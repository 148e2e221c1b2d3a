#include "base/private_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace zelt::base {
namespace fs = std::filesystem;

Result<void> create_private_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat st;
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return std::unexpected(os_error(errno));
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno != EEXIST) return std::unexpected(os_error(errno));
      // Another process made it first; what it made is checked like any existing folder.
      struct stat st;
      if (::stat(it->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
      continue;
    }
    // mkdir applies the umask, which may only take bits away; the mode must be 0700 exactly.
    ::chmod(it->c_str(), 0700);
  }
  return {};
}

Result<void> make_folder_private(const fs::path& folder) {
  const fs::path at = folder.empty() ? fs::path(".") : folder;
  struct stat st;
  if (::stat(at.c_str(), &st) != 0) return std::unexpected(os_error(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
  if ((st.st_mode & 077) == 0 || st.st_uid != ::geteuid()) return {};
  if (::chmod(at.c_str(), st.st_mode & 07700) != 0) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace zelt::base
