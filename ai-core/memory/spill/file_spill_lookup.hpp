// The file reader's cached-copy lookup: the newest spill of exactly this file state, from the
// memory backend of the current configuration. Installed at start-up in place of the reader's
// built-in "nothing there".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::memory {

// The content of the newest spill stamped with this path, modification time (ns) and length;
// none when there is none or the backend cannot be opened.
std::optional<std::string> find_spilled_file_copy(std::string_view path, std::int64_t mtime_ns, std::uint64_t len);

// Installs find_spilled_file_copy as the file reader's spill lookup. Start-up.
void install_memory_file_spill_lookup();

}  // namespace zelt::memory
