// The replay configuration over real folders: the fixed settings, the two overlays and the
// placeholders of the configuration overlay.
#include "ai/eval_replay/replay_config.hpp"

#include <gtest/gtest.h>

#include "ai/config/folder_authorisation.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::eval_replay {
namespace {

using zelt::testing::ScopedTempDir;

// Runs the test body from another current folder, restoring the old one after.
class ReplayConfigCurrentFolder {
 public:
  explicit ReplayConfigCurrentFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ReplayConfigCurrentFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(ReplayConfig, FixedSettingsAndTheMockProfile) {
  ScopedTempDir root;
  const auto workspace = root.path() / "workspace";
  std::filesystem::create_directories(workspace);
  const config::AiConfig c = build_replay_config(43210, workspace, std::nullopt, std::nullopt);
  ASSERT_EQ(c.api_profiles.size(), 1u);
  const auto& p = c.api_profiles[0];
  EXPECT_EQ(p.id, "eval-mock");
  EXPECT_EQ(p.name, "Eval Mock LLM");
  EXPECT_EQ(p.base_url, "http://127.0.0.1:43210/v1");
  EXPECT_EQ(p.model, "eval-mock");
  EXPECT_EQ(p.api_key.size(), 8u);
  EXPECT_EQ(p.context_window_tokens, 128000u);
  EXPECT_EQ(c.active_api_id, "eval-mock");
  EXPECT_EQ(c.api_switch_mode, config::ApiSwitchMode::Manual);
  EXPECT_TRUE(c.enabled && c.initialized);
  EXPECT_FALSE(c.response_cache_enabled || c.streaming_enabled || c.token_limits.enforce);
  EXPECT_TRUE(c.permissions.file.write && c.permissions.project.write && c.permissions.system.shell &&
              c.permissions.system.sudo && c.permissions.app.control && c.permissions.network.web_search);
  EXPECT_TRUE(c.permissions.security.block_destructive);
  EXPECT_FALSE(c.permissions.security.allow_curl_wget || c.permissions.security.allow_pipe_to_shell ||
               c.permissions.security.allow_base64_exec || c.permissions.user_customized);
  EXPECT_EQ(c.task.completion_criteria.allowed_path_prefixes, std::vector<std::string>{"src"});
  EXPECT_EQ(c.task.plan_mode, config::PlanMode::Execute);
  EXPECT_EQ(c.task.terminal.os_sandbox, config::OsSandboxMode::Off);
  EXPECT_TRUE(c.task.auto_trust_developer_write);
  EXPECT_FALSE(c.memory.enabled || c.web_search.enabled || c.browser.enabled);
  EXPECT_EQ(c.project_root, workspace.string());
  EXPECT_EQ(c.authorized_roots, std::vector<std::string>{std::filesystem::canonical(workspace).string()});
  EXPECT_FALSE(std::filesystem::exists(root.path() / "extra-auth"));
}

TEST(ReplayConfig, OverlaysMergeObjectsReplaceListsAndTouchOneProfileLevel) {
  ScopedTempDir root;
  const auto workspace = root.path() / "workspace";
  std::filesystem::create_directories(workspace);
  const auto with = [&](const char* config, const char* profile) {
    return build_replay_config(
        5000, workspace, config ? std::optional(nlohmann::json::parse(config)) : std::nullopt,
        profile ? std::optional(nlohmann::json::parse(profile)) : std::nullopt);
  };
  const auto merged = with(R"({"task":{"completion_criteria":{"doc_file_extensions":["md"]}}})", nullptr);
  EXPECT_EQ(merged.task.completion_criteria.allowed_path_prefixes, std::vector<std::string>{"src"});
  EXPECT_EQ(merged.task.completion_criteria.doc_file_extensions, std::vector<std::string>{"md"});
  const auto replaced = with(R"({"task":{"completion_criteria":{"allowed_path_prefixes":["src","docs"]}}})", nullptr);
  EXPECT_EQ(replaced.task.completion_criteria.allowed_path_prefixes, (std::vector<std::string>{"src", "docs"}));

  const auto window = with(nullptr, R"({"context_window_tokens":4096})");
  EXPECT_EQ(window.api_profiles.at(0).context_window_tokens, 4096u);
  EXPECT_EQ(window.api_profiles.at(0).base_url, "http://127.0.0.1:5000/v1");
  EXPECT_EQ(window.api_profiles.at(0).id, "eval-mock");
  // A profile overlay that does not read back is dropped; one that is no object does nothing.
  EXPECT_EQ(with(nullptr, R"({"context_window_tokens":"big"})").api_profiles.at(0),
            with(nullptr, nullptr).api_profiles.at(0));
  EXPECT_EQ(with(nullptr, "[1]").api_profiles.at(0), with(nullptr, nullptr).api_profiles.at(0));
  // An overlay that does not read as a configuration leaves it as it was.
  EXPECT_TRUE(with(R"({"enabled":false,"streaming_enabled":"no"})", nullptr).enabled);
}

TEST(ReplayConfig, ExtraRootAndEvalDataPlaceholders) {
  ScopedTempDir root;
  const auto workspace = root.path() / "side" / "workspace";
  std::filesystem::create_directories(workspace);
  const auto extra = build_replay_config(
      1, workspace, nlohmann::json::parse(R"({"eval_extra_authorized_root":true})"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "side" / "extra-auth"));
  EXPECT_EQ(extra.authorized_roots,
            (std::vector<std::string>{std::filesystem::canonical(workspace).string(),
                                      std::filesystem::canonical(root.path() / "side" / "extra-auth").string()}));
  const auto not_true = build_replay_config(
      1, workspace, nlohmann::json::parse(R"({"eval_extra_authorized_root":"true"})"), std::nullopt);
  EXPECT_EQ(not_true.authorized_roots.size(), 1u);

  const auto overlay = nlohmann::json::parse(
      R"({"task":{"completion_criteria":{"doc_file_extensions":["{{eval_data}}/x","{{extra_root}}"]}}})");
  const auto data = root.path() / "cwd" / "zelt-ai-core" / "eval-data";
  std::filesystem::create_directories(data);
  {
    ReplayConfigCurrentFolder here(root.path() / "cwd");
    // Without the marker file the folder is not the evaluation data folder.
    EXPECT_EQ(build_replay_config(1, workspace, overlay, std::nullopt).task.completion_criteria.doc_file_extensions,
              (std::vector<std::string>{"{{eval_data}}/x", "{{extra_root}}"}));
    zelt::testing::write_file(data / "mcp_stdio_mock.py", "");
    EXPECT_EQ(build_replay_config(1, workspace, overlay, std::nullopt).task.completion_criteria.doc_file_extensions,
              (std::vector<std::string>{(std::filesystem::current_path() / "zelt-ai-core" / "eval-data").string() + "/x",
                                        "{{extra_root}}"}));
  }
}

TEST(ReplayConfig, PlaceholdersAreReplacedInStringsOnly) {
  auto value = nlohmann::json::parse(R"({"{{p}}":"a{{p}}b{{p}}","n":[1,"{{p}}",{"k":"{{p}}{{p}}"}],"b":true,"z":null})");
  replace_placeholder_in_json(value, "{{p}}", "<{{p}}>");
  EXPECT_EQ(value, nlohmann::json::parse(
                       R"({"{{p}}":"a<{{p}}>b<{{p}}>","n":[1,"<{{p}}>",{"k":"<{{p}}><{{p}}>"}],"b":true,"z":null})"));
}

}  // namespace
}  // namespace zelt::eval_replay
