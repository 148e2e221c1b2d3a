// The install folders of R that the operating system knows about, for finding Rscript when it is
// on no search path.
#pragma once

#include <filesystem>
#include <vector>

namespace zelt::platform {

// The R install folders (each holding bin/Rscript or bin/<arch>/Rscript), in the order the system
// records them. Linux keeps no registry of them; the folders are where distributions and the
// usual installers put R: <root>/usr/lib/R, <root>/usr/local/lib/R, then the version folders of
// <root>/opt/R, greatest name first. Only existing folders are given. `root` is "/" except in tests.
// Never fails: what can't be read is left out.
std::vector<std::filesystem::path> r_install_folders(const std::filesystem::path& root = "/");

}  // namespace zelt::platform
