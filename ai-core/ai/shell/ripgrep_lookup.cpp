#include "ai/shell/ripgrep_lookup.hpp"

#include <cstdlib>
#include <system_error>

#include "base/utf8.hpp"

namespace zelt::shell {

namespace fs = std::filesystem;

namespace {

bool nonblank_env(const char* name, std::string& value) {
  const char* raw = std::getenv(name);
  if (raw == nullptr || base::is_unicode_blank(raw)) return false;
  value = raw;
  return true;
}

}  // namespace

RipgrepLookup default_ripgrep_lookup() {
  RipgrepLookup lookup;
  auto& c = lookup.candidates;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path folder = self.parent_path();
    c.push_back(folder / "rg");
    c.push_back(folder / "rg.exe");
    c.push_back(folder / "../Resources/rg");
  }
  for (const char* path : {"/opt/homebrew/bin/rg", "/usr/local/bin/rg", "/usr/bin/rg", "/opt/local/bin/rg", "/snap/bin/rg"})
    c.emplace_back(path);
  std::string value;
  if (nonblank_env("USERPROFILE", value)) {
    c.push_back(fs::path(value) / ".cargo" / "bin" / "rg.exe");
    c.push_back(fs::path(value) / "scoop" / "shims" / "rg.exe");
  }
  if (nonblank_env("LOCALAPPDATA", value)) c.push_back(fs::path(value) / "Microsoft" / "WinGet" / "Links" / "rg.exe");
  c.emplace_back("C:\\ProgramData\\chocolatey\\bin\\rg.exe");
  if (const char* home = std::getenv("HOME")) c.push_back(fs::path(home) / ".cargo/bin/rg");
  return lookup;
}

std::string find_ripgrep(const RipgrepLookup& lookup) {
  for (const auto& candidate : lookup.candidates) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return fs::absolute(candidate, ec).lexically_normal().string();
  }
  return lookup.bare_name;
}

}  // namespace zelt::shell
