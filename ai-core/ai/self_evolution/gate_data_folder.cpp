#include "ai/self_evolution/gate_data_folder.hpp"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace zelt::self_evolution {

Result<std::filesystem::path> create_gate_data_folder(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  const std::filesystem::path folder = temp / name;
  // mkdir refuses an existing path (a link included); chmod undoes the umask.
  if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(os_error(errno));
  return folder;
}

}  // namespace zelt::self_evolution
