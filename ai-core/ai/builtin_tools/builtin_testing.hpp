// Test support of the built-in bodies: a fixture with the bodies registered over empty dispatch
// services and a tool context whose work root is a fresh temporary folder. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ai/builtin_tools/builtin_tools.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools::builtin::testing {

class BuiltinBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_dispatch_services({});
    register_builtin_tool_bodies();
    config_ = std::make_shared<config::AiConfig>();
    config_->project_root = dir_.path().string();
    config_->prompt_language = config::PromptLanguage::Zh;
    context_.config = config_;
  }
  void TearDown() override { install_dispatch_services({}); }

  // The answer of a call of `tool` through the dispatcher (with `action` set when given), or the
  // message of its error.
  std::expected<std::string, std::string> call_text(const char* tool, nlohmann::json arguments,
                                                    const char* action = nullptr) {
    if (action) arguments["action"] = action;
    auto result = dispatch_tool_call(tool, arguments, context_);
    if (!result) return std::unexpected(std::move(result.error().message));
    return std::move(*result);
  }

  zelt::testing::ScopedTempDir dir_;
  // Shared with `context_`: a test changes the settings of its calls here.
  std::shared_ptr<config::AiConfig> config_;
  ToolContext context_;
};

}  // namespace zelt::tools::builtin::testing
