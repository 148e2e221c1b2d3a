// The built-in bodies through the dispatcher, as a model's call reaches them.
#include "ai/builtin_tools/builtin_tools.hpp"

#include "ai/builtin_tools/builtin_testing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <ranges>
#include <string_view>
#include <vector>

#include "ai/agents/builtin_agents.hpp"
#include "ai/tool_catalog/custom_tool_stats.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"
#include "ai/tool_catalog/execute/read_tools.hpp"

namespace zelt::tools::builtin {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class BuiltinDispatchTest : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    config_->permissions.app.control = true;  // the plan tool and the notebook are application control
  }
};

TEST_F(BuiltinDispatchTest, ASearchCallWithActionContentGivesTheGroupedHits) {
  std::ofstream(dir_.path() / "notes.txt") << "alpha needle\nbeta\nneedle gamma\n";
  const auto result = dispatch_tool_call("search", {{"action", "content"}, {"query", "needle"}}, context_);
  ASSERT_TRUE(result) << provider::fmt_api_error(result.error());
  EXPECT_EQ(*result, (dir_.path() / "notes.txt").string() + " (2):\n  1: alpha needle\n  3: needle gamma");
}

TEST_F(BuiltinDispatchTest, ASearchWithoutAWorkRootFails) {
  ToolContext bare;
  bare.config = std::make_shared<config::AiConfig>();
  const auto result = dispatch_tool_call("search", {{"action", "content"}, {"query", "x"}}, bare);
  ASSERT_FALSE(result);
  EXPECT_EQ(dispatch_tool_call("search", {{"action", "content"}}, bare).error().message, "缺少 `query`");
}

TEST_F(BuiltinDispatchTest, TheOtherBodiesAnswerUnderTheirNames) {
  EXPECT_EQ(dispatch_tool_call("update_workflow", {{"mode", "task"}, {"action", "begin"}}, context_),
            "__TASK_BOARD__\nbegin\n\n\n\n\n");
  EXPECT_THAT(*dispatch_tool_call("list_resources", {{"action", "agents"}}, context_), StartsWith("可用 Agent：\n"));
  EXPECT_THAT(*dispatch_tool_call("list_resources", {{"action", "api_profiles"}}, context_),
              StartsWith("API 切换模式: "));
  EXPECT_EQ(dispatch_tool_call("get_app_state", nlohmann::json::object(), context_), "（应用状态不可用）");
  EXPECT_EQ(dispatch_tool_call("notebook", {{"action", "summary"}}, context_), "（应用状态不可用）");
  EXPECT_THAT(*dispatch_tool_call("read_logs", {{"file", "chat"}}, context_), StartsWith("IDE 聊天审计暂无内容："));
  EXPECT_THAT(*dispatch_tool_call("list_media_apis", nlohmann::json::object(), context_),
              StartsWith("媒体 API 档案（不含密钥）：\n（总开关 media_apis.enabled = false，工具不可用）\n"));
}

TEST_F(BuiltinDispatchTest, DocumentsAreConvertedByTheInstalledConverter) {
  register_dispatcher_tool_bodies();
  ASSERT_TRUE(dispatch_services()->convert_document);
  const auto missing = dir_.path() / "absent.docx";
  const auto result = dispatch_tool_call("convert_to_markdown", {{"path", missing.string()}}, context_);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message, HasSubstr("文件不存在: " + missing.string()));
}

TEST_F(BuiltinDispatchTest, TheCustomToolCountIsInstalledBesideTheOtherServices) {
  DispatchServices services;
  services.cancel_running_task = [](std::string_view) { return true; };
  install_dispatch_services(std::move(services));
  register_builtin_tool_bodies();
  const auto installed = dispatch_services();
  ASSERT_TRUE(installed->cancel_running_task);
  ASSERT_TRUE(installed->count_custom_tool_use);
  installed->count_custom_tool_use("my_tool");
  EXPECT_EQ(load_custom_tool_stats().stats.at("my_tool").use_count, 1u);
  std::filesystem::remove(custom_tool_stats_path());
}

// The image reader marks its result for the vision injection exactly when the configured model
// takes images (the active profile's model or the top-level model name).
TEST_F(BuiltinDispatchTest, AnImageReadIsMarkedForTheModelOnlyWhenItSeesImages) {
  register_dispatcher_tool_bodies();
  // The PNG signature and an IHDR chunk of a 3 x 2 image: what the header reader needs.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x03\0\0\0\x02", 24);
  std::ofstream(dir_.path() / "shot.png", std::ios::binary) << png;
  const std::string path = (dir_.path() / "shot.png").string();
  const std::string facts = "图片: " + path + "\n大小: 24 字节\n分辨率: 3 x 2";
  const struct {
    const char* model;
    const char* profile_model;  // the active profile's model; none without a profile
    bool sees;
  } cases[] = {{"gpt-4o", nullptr, true}, {"text-model", nullptr, false}, {"text-model", "gpt-4o", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " / " + (c.profile_model ? c.profile_model : "no profile"));
    config_->model = c.model;
    config_->api_profiles.clear();
    config_->active_api_id.clear();
    if (c.profile_model) {
      config::ApiProfile profile;
      profile.id = "p";
      profile.model = c.profile_model;
      config_->api_profiles = {profile};
      config_->active_api_id = "p";
    }
    const auto result = dispatch_tool_call("read_image_file", {{"path", "shot.png"}}, context_);
    ASSERT_TRUE(result) << provider::fmt_api_error(result.error());
    EXPECT_EQ(*result, c.sees ? "__ATTACH_IMAGE__\n" + path + "\n" + facts
                              : facts + "\n⚠ 当前模型不支持视觉。请切换视觉模型后重试，或让用户在对话中直接附加图片。");
  }
}

// The built-in agents' prompts name the Core and Standard tools that have a body in this build:
// the log reader and the git tool the bodies above registered are there, the forge tool (its
// client is not in this build) and the Extended batch runner are not.
TEST_F(BuiltinDispatchTest, TheBuiltInPromptsNameTheToolsThatRun) {
  register_dispatcher_tool_bodies();
  const auto profiles = agents::builtin_agent_profile(config::PromptLanguage::En);
  ASSERT_FALSE(profiles.empty());
  const std::string& prompt = profiles.front().system_prompt;
  constexpr std::string_view kLead = "Default tools are Standard and below: ";
  const auto at = prompt.find(kLead);
  ASSERT_NE(at, std::string::npos) << prompt;
  const auto from = at + kLead.size();
  std::vector<std::string> listed;
  for (auto part : std::views::split(std::string_view(prompt).substr(from, prompt.find(". Writes", from) - from),
                                     std::string_view(", ")))
    listed.emplace_back(part.begin(), part.end());
  EXPECT_THAT(listed, ::testing::IsSupersetOf({"read_file", "read_logs", "list_resources", "git"}));
  EXPECT_THAT(listed, ::testing::Not(::testing::Contains("forge")));
  EXPECT_THAT(listed, ::testing::Not(::testing::Contains("batch_tools")));
}

}  // namespace
}  // namespace zelt::tools::builtin
