// Writing a file that must not exist yet: in the shared temporary folder another user may have
// put a file or a link under the name, so the file is created exclusively and never through a
// link, readable by its owner only.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace zelt::desktop {

// Creates `path` and writes `bytes` into it; fails when anything already stands at that name
// (the error's text then comes from the system, as for every other failure).
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelt::desktop
