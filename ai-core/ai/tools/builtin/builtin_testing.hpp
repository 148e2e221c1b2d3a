// Test support of the built-in bodies: a fixture with the bodies registered over empty dispatch
// services and a tool context whose work root is a fresh temporary folder. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ai/tools/builtin/builtin_tools.hpp"
#include "ai/tools/execute/dispatch_services.hpp"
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

  zelt::testing::ScopedTempDir dir_;
  // Shared with `context_`: a test changes the settings of its calls here.
  std::shared_ptr<config::AiConfig> config_;
  ToolContext context_;
};

}  // namespace zelt::tools::builtin::testing
