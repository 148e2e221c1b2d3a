// Writing a file that must not exist yet: in the shared temporary folder another user may have
// put a file or a link under the name, so the file is created exclusively and never through a
// link, readable by its owner only.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zelt::desktop {

// Creates `path` and writes `bytes` into it; fails (std::errc::file_exists) when anything already
// stands at that name. A file that could not be written whole is removed again.
std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelt::desktop
