#include "ai/secret_guard/machine_identifier.hpp"

#include "base/file_bytes.hpp"
#include "base/utf8.hpp"

namespace zelt::secret_guard {

Result<std::string> machine_identifier() {
  std::string last_error = "no machine-id file";
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    auto bytes = base::read_file_bytes(path);
    if (!bytes) {
      last_error = fmt::format("{}: {}", path, bytes.error().message);
      continue;
    }
    if (!*bytes) continue;
    const std::string text = base::decode_utf8_lossy(**bytes);
    const auto trimmed = base::trim_unicode_space(text);
    if (!trimmed.empty()) return std::string(trimmed);
    last_error = fmt::format("{}: empty", path);
  }
  return std::unexpected(Error(last_error));
}

}  // namespace zelt::secret_guard
