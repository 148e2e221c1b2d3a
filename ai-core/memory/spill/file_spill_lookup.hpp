// The memory store's side of the file tools' cached copies: the file reader's lookup of the newest
// spill of exactly this file state, and the file writer's invalidation of a written file's
// spills, both from the memory backend of the current configuration. Installed at start-up in
// place of the tools' built-in "nothing there" and "nothing to drop".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::memory {

// The content of the newest spill stamped with this path, modification time (ns) and length;
// none when there is none or the backend cannot be opened.
std::optional<std::string> find_spilled_file_copy(std::string_view path, std::int64_t mtime_ns, std::uint64_t len);

// Drops the spills recorded for `path`: how many were dropped, 0 when the backend cannot be opened
// or the store fails.
std::size_t invalidate_spilled_file_copies(const std::filesystem::path& path);

// Installs find_spilled_file_copy as the file reader's spill lookup and
// invalidate_spilled_file_copies as the file writer's spill invalidation (the dispatch services
// installed so far are kept). Start-up.
void install_memory_file_spill_lookup();

}  // namespace zelt::memory
