// Test helper: scripted browser helpers. Each is a small Node.js script in a folder whose path
// holds "mock" (so readiness needs no package probe) that speaks the helper's line protocol: it
// logs every request line to requests.log beside it and answers with what `handle` (a JavaScript
// function body over `req`, `state` and `count`) returns, written as given. Tests only.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/browser/browser_helper.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::browser::testing {

class MockHelper {
 public:
  // `handle` returns the text to write (a reply line with its line feed), or undefined for none.
  explicit MockHelper(const std::string& handle, const std::string& name = "helper") {
    folder_ = dir_.path() / "mock" / name;
    std::filesystem::create_directories(folder_);
    script_ = folder_ / "browser-playwright.mjs";
    std::ofstream(script_) << "import readline from 'node:readline';\n"
                              "import fs from 'node:fs';\n"
                              "const dir = new URL('.', import.meta.url).pathname;\n"
                              "const state = { dir };\n"
                              "fs.appendFileSync(dir + 'starts.log', process.pid + '\\n');\n"
                              "let count = 0;\n"
                              "const handle = async (req) => {\n"
                           << handle
                           << "\n};\n"
                              "const rl = readline.createInterface({ input: process.stdin });\n"
                              "let chain = Promise.resolve();\n"
                              "rl.on('line', (line) => {\n"
                              "  fs.appendFileSync(dir + 'requests.log', line + '\\n');\n"
                              "  const req = JSON.parse(line);\n"
                              "  if (req.cmd === 'close') return;\n"
                              "  count++;\n"
                              "  chain = chain.then(async () => {\n"
                              "    const out = await handle(req);\n"
                              "    if (out !== undefined) process.stdout.write(out);\n"
                              "  });\n"
                              "});\n";
  }

  const std::filesystem::path& script() const { return script_; }
  const std::filesystem::path& folder() const { return folder_; }

  // The request lines received so far, parsed (close lines included).
  std::vector<nlohmann::json> requests() const { return json_lines("requests.log"); }
  // How many helper processes were started.
  std::size_t starts() const { return lines("starts.log").size(); }

 private:
  std::vector<std::string> lines(const char* file) const {
    std::ifstream in(folder_ / file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<nlohmann::json> json_lines(const char* file) const {
    std::vector<nlohmann::json> out;
    for (const auto& line : lines(file)) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  zelt::testing::ScopedTempDir dir_;
  std::filesystem::path folder_;
  std::filesystem::path script_;
};

// While it lives, the program's folder in the helper search is an empty one, so the helper the
// build puts beside the binaries is not found.
class ProgramFolderWithoutHelper {
 public:
  ProgramFolderWithoutHelper() { set_program_folder_for_testing(dir_.path()); }
  ~ProgramFolderWithoutHelper() { set_program_folder_for_testing(std::nullopt); }

 private:
  zelt::testing::ScopedTempDir dir_;
};

// A JavaScript expression: `value` as one reply line.
inline std::string reply_line(const nlohmann::json& value) {
  return "JSON.stringify(" + value.dump() + ") + '\\n'";
}

}  // namespace zelt::browser::testing
