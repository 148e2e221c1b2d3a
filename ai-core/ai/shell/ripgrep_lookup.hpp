// Where the ripgrep program (`rg`) is: the content search runs it, and the runtime context warns
// the model when this machine has none. Reads the file system and the environment; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelt::shell {

// Where `rg` is looked for: the candidate files in order, and the bare name to start when none
// exists (the system then looks it up on the program search path).
struct RipgrepLookup {
  std::vector<std::filesystem::path> candidates;
  std::string bare_name = "rg";
};

// The fixed lookup list: beside the running program ("rg", "rg.exe", "../Resources/rg"), the
// usual install folders (/opt/homebrew/bin, /usr/local/bin, /usr/bin, /opt/local/bin, /snap/bin),
// the Windows folders named by USERPROFILE, LOCALAPPDATA and chocolatey, and ~/.cargo/bin.
RipgrepLookup default_ripgrep_lookup();

// The first candidate that is an existing regular file, as an absolute path; else the bare name.
std::string find_ripgrep(const RipgrepLookup& lookup = default_ripgrep_lookup());

}  // namespace zelt::shell
