// Appending whole lines to a file that several processes append to at once.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace zelt::log {

// Opens `path` for appending (created with mode 0644 when missing; the parent folder must exist),
// writes `bytes` with one write where the system allows (O_APPEND, so lines of other processes
// never interleave with it), and closes it. Holds a shared flock on the file meanwhile, so a
// rotation (`rotate_log_file`) never cuts the file in the middle of it. Errors carry the
// operating system's message. Any thread.
Result<void> append_log_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelt::log
