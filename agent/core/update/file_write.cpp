#include "agent/core/update/file_write.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace zelt::core {

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(Error(std::system_category().message(errno)));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return std::unexpected(Error(std::system_category().message(errno != 0 ? errno : EIO)));
  return {};
}

}  // namespace zelt::core
