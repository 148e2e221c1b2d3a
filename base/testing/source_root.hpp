// The folder of the tree's sources, for tests that read fixture files beside the code.
#pragma once

#include <filesystem>

namespace zelt::testing {

// Compiled into one small object of its own with the path, so that no test file carries this
// machine's path in its compile flags and the compiler cache serves a clone in another folder.
const std::filesystem::path& source_root();

}  // namespace zelt::testing
