// Test helper: a stand-in for an outside program (docker, ssh) in a private folder that a test
// puts at the front of PATH. Each run records its argument vector (NUL-separated) and its
// environment, and ends with a chosen exit code and output, so a test sees exactly what the
// program was handed. Header-only; tests only.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::sandbox::testing {

class FakePrograms {
 public:
  // Installs `name` in the folder; it prints `output` on standard output and exits with `code`.
  void install(const std::string& name, const std::string& output = "", int code = 0) {
    const auto script = dir_.path() / name;
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << record(name, "args").string()
                          << "'\n"
                          << "env > '" << record(name, "env").string() << "'\n"
                          << "printf '%s' '" << output << "'\n"
                          << "exit " << code << "\n";
    ::chmod(script.c_str(), 0755);
  }

  // A PATH of this folder followed by the system's basic folders (not /usr/local/bin, where a
  // real docker may live).
  std::string path_value() const { return dir_.path().string() + ":/usr/bin:/bin"; }
  const std::filesystem::path& folder() const { return dir_.path(); }

  // The arguments of the last run of `name`; nothing when it has not run.
  std::optional<std::vector<std::string>> arguments(const std::string& name) const {
    std::ifstream in(record(name, "args"), std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    std::string current;
    for (const char c : bytes) {
      if (c == '\0') {
        out.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    return out;
  }

  // The environment of the last run of `name`, as `env` printed it.
  std::string environment(const std::string& name) const {
    std::ifstream in(record(name, "env"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path record(const std::string& name, const char* what) const {
    return dir_.path() / (name + "." + what);
  }

  zelt::testing::ScopedTempDir dir_;
};

}  // namespace zelt::sandbox::testing
