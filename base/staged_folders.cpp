#include "base/staged_folders.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "base/file_lock.hpp"

namespace zelt::base {

namespace fs = std::filesystem;

int rename_without_replacing(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int exchange_paths(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

void remove_staging_leftovers(const fs::path& folder, std::string_view prefix, const fs::path& lock_file,
                              std::chrono::seconds bound) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  // Held, no live filler is at work: every staging folder there is a killed one's.
  auto exclusive = FileLock::try_lock(lock_file);
  const bool none_live = exclusive && *exclusive;
  const auto oldest_kept = fs::file_time_type::clock::now() - bound;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code time_error;
    const auto changed = fs::last_write_time(it->path(), time_error);
    if (none_live || (!time_error && changed < oldest_kept)) fs::remove_all(it->path(), kind);
  }
}

}  // namespace zelt::base
