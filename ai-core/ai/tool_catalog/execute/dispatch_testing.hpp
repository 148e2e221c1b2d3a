// Test helpers of the dispatch roads: dispatch services installed for a scope, and a temporary
// project that is the configuration's project root (and so its one authorised folder).
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/read_tools.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools::testing {

// A result as one comparable line: "ok {text}", or the error's kind ("Permission", "Other",
// "Tool", "Error") followed by its display text.
inline std::string shown(const ToolCallResult& result) {
  if (result) return "ok " + *result;
  using Kind = provider::ApiError::Kind;
  const auto kind = result.error().kind;
  const char* word = kind == Kind::Permission ? "Permission" : kind == Kind::Other ? "Other" : kind == Kind::Tool ? "Tool" : "Error";
  return std::string(word) + " " + provider::fmt_api_error(result.error());
}

// Installs `services` for the guard's lifetime, then an empty set.
class ScopedDispatchServices {
 public:
  explicit ScopedDispatchServices(DispatchServices services) { install_dispatch_services(std::move(services)); }
  ~ScopedDispatchServices() { install_dispatch_services({}); }
  ScopedDispatchServices(const ScopedDispatchServices&) = delete;
  ScopedDispatchServices& operator=(const ScopedDispatchServices&) = delete;
};

// A project folder under a temporary folder, set as `project_root`, with the dispatcher's own
// bodies registered.
class ProjectFixture : public ::testing::Test {
 protected:
  ProjectFixture() {
    std::filesystem::create_directories(dir_.path() / "proj");
    project_ = std::filesystem::canonical(dir_.path() / "proj");
    config_.project_root = project_.string();
    register_dispatcher_tool_bodies();
  }

  std::filesystem::path write(std::string_view relative, std::string_view bytes) {
    const auto path = project_ / std::string(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The context of a call under the fixture's configuration as it is now.
  ToolContext context() const {
    ToolContext c;
    c.config = std::make_shared<const config::AiConfig>(config_);
    return c;
  }

  zelt::testing::ScopedTempDir dir_;
  std::filesystem::path project_;
  config::AiConfig config_;
};

}  // namespace zelt::tools::testing
