// The fixture of the write tool's tests: a temporary project that is the configuration's project
// root, with file writes allowed and the write bodies registered.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/dispatch_testing.hpp"
#include "ai/tool_write/write_file_tool.hpp"
#include "base/file_bytes.hpp"

namespace zelt::tools::testing {

class WriteFixture : public ProjectFixture {
 protected:
  WriteFixture() {
    config_.permissions.file.write = true;
    config_.prompt_language = config::PromptLanguage::Zh;
    register_file_write_tool_bodies();
  }

  std::string read(const std::filesystem::path& path) const {
    return base::read_file_bytes(path).value().value_or("");
  }

  std::vector<nlohmann::json> change_records() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(project_ / ".zelt-agent" / "changes.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  // One write_file call through the dispatcher.
  ToolCallResult write_call(const nlohmann::json& arguments) const;
};

}  // namespace zelt::tools::testing
