#include "ai/session/hot_reload.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"
#include "ai/inbox/inbox_settings.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRescanLines =
    "工具插件: 已加载 0 个工具插件。\n技能：内置 22，自定义 0，文件系统 0。\nMCP: MCP 已关闭，连接池已清空。";

TEST(HotReload, ThroughTheDriverKeepsTheSwitchedRootAndPublishesTheFile) {
  zelt::testing::ScopedTempDir switched, named_in_file;
  config::AiConfig stored;
  stored.project_root = named_in_file.path().string();
  stored.authorized_roots = {named_in_file.path().string()};
  stored.task.inbox_max_pending = 0;
  stored.task.inbox_lease_secs = 9;
  stored.api_profiles.at(0).model = "profile-model";
  stored.remote.api_token = "token-from-file";
  stored.temperature = 0.25f;
  ASSERT_TRUE(config_store::save_ai_config(stored));
  const std::string file_before = log::testing::read_file(config_store::ai_config_path());

  Session session;
  session.remote_runtime = new_runtime_state();
  session.config.project_root = switched.path().string();
  session.config.authorized_roots = {switched.path().string()};
  session.config.task.inbox_max_pending = 50;
  const auto runtime = session.remote_runtime;
  auto run = testing::run_driver(std::move(session), testing::commands_of(ReloadConfig{}));
  EXPECT_EQ(log::testing::read_file(config_store::ai_config_path()), file_before) << "a reload writes no file";
  fs::remove(config_store::ai_config_path());

  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_EQ(std::get<Status>(run.events[0]).text,
            "✅ 已热加载配置（模型=profile-model）；运行时字段保留：authorized_roots、project_root。\n" +
                std::string(kRescanLines));
  ASSERT_TRUE(run.session);
  EXPECT_EQ(run.session->config.project_root, switched.path().string());
  EXPECT_EQ(run.session->config.authorized_roots, std::vector<std::string>{switched.path().string()});
  EXPECT_FLOAT_EQ(run.session->config.temperature, 0.25f);
  EXPECT_EQ(run.session->config.task.inbox_max_pending, 0u);
  const inbox::InboxLimits limits = inbox::inbox_settings_snapshot().limits;
  EXPECT_EQ(limits.max_pending, 1u) << "an inbox limit of 0 publishes 1";
  EXPECT_EQ(limits.lease_secs, 9u);
  EXPECT_EQ(runtime_api_token(*runtime), "token-from-file");
  const auto snapshot = config_snapshot_ref(*runtime);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->project_root, switched.path().string());
}

// Loads what the test sets, so that the reported model can be chosen exactly.
class LoadingServices : public SessionServices {
 public:
  config::AiConfig loaded;
  config::AiConfig load_config() override { return loaded; }
};

TEST(HotReload, ReportsTheActiveProfilesModelElseTheTopLevelOne) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> profiles;  // id, model
    const char* active;
    const char* model;
  } cases[] = {
      {"active profile with a model", {{"a", "m-a"}, {"b", "m-b"}}, "b", "m-b"},
      {"active profile without a model", {{"a", ""}}, "a", "top-model"},
      {"active id naming no profile", {{"a", "m-a"}}, "z", "top-model"},
      {"no profiles", {}, "a", "top-model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = std::make_shared<LoadingServices>();
    services->loaded.model = "top-model";
    services->loaded.active_api_id = c.active;
    services->loaded.api_profiles.clear();
    for (const auto& [id, model] : c.profiles) {
      config::ApiProfile profile;
      profile.id = id;
      profile.model = model;
      services->loaded.api_profiles.push_back(profile);
    }
    services->loaded.project_root = "/elsewhere";
    Session session = testing::session_with(services);
    session.remote_runtime = new_runtime_state();
    const std::string report = hot_reload_config(session, std::nullopt);
    EXPECT_EQ(report, fmt::format("✅ 已热加载配置（模型={}）；运行时字段保留：authorized_roots、project_root。\n{}",
                                  c.model, kRescanLines));
    EXPECT_FALSE(session.config.project_root) << "the session had none and keeps none";
    EXPECT_EQ(session.config.model, "top-model");
  }
}

// The correction merge's own rule over the published record: on only with the switch and a gap.
bool hot_reload_test_merging_on() {
  const inbox::InboxSettings published = inbox::inbox_settings_snapshot();
  return published.correction_enabled && published.merge_gap_ms != 0;
}

TEST(HotReload, TheLastPublicationOfAnySessionDecidesCorrectionMergingForTheProcess) {
  zelt::testing::ScopedTempDir dir;
  auto services = std::make_shared<LoadingServices>();
  SessionSources sources;
  sources.usage_file.path = dir.path() / "usage.json";
  sources.services = services;
  config::AiConfig on;
  on.correction.enabled = true;
  on.correction.merge_gap_ms = 30000;
  config::AiConfig no_gap = on;
  no_gap.correction.merge_gap_ms = 0;

  Session first = new_session(on, sources);
  first.remote_runtime = new_runtime_state();
  EXPECT_TRUE(hot_reload_test_merging_on());
  Session second = new_session(no_gap, sources);
  EXPECT_EQ(inbox::inbox_settings_snapshot().merge_gap_ms, 0u) << "a gap of 0 is published as 0";
  EXPECT_FALSE(hot_reload_test_merging_on()) << "and merging stops, whatever the first session had";

  second = new_session(on, sources);
  ASSERT_TRUE(hot_reload_test_merging_on());
  services->loaded = on;
  services->loaded.correction.enabled = false;
  (void)hot_reload_config(first, std::nullopt);
  EXPECT_FALSE(inbox::inbox_settings_snapshot().correction_enabled);
  EXPECT_FALSE(hot_reload_test_merging_on()) << "one session's reload turns merging off for the other too";
  EXPECT_TRUE(second.config.correction.enabled) << "the other session's own configuration is untouched";
}

// Rescans that succeed or fail as the test says, for the given root.
class RescanningServices : public LoadingServices {
 public:
  std::vector<std::string> roots;
  Result<std::string> rescan_tool_plugins(const std::optional<std::string>& root) override {
    roots.push_back(root.value_or("-"));
    return std::string("已加载 2 个插件");
  }
  SkillCounts count_skills(const std::optional<std::string>&) override { return {3, 1, 2}; }
  Result<std::string> reconnect_mcp_servers(const std::optional<std::string>&) override {
    return std::unexpected(Error("连接 srv 失败"));
  }
};

TEST(HotReload, RescanLinesCarryEachRescansOwnSummaryOrError) {
  auto services = std::make_shared<RescanningServices>();
  services->loaded.model = "m";
  services->loaded.api_profiles.clear();
  Session session = testing::session_with(services);
  session.remote_runtime = new_runtime_state();
  const std::string report = hot_reload_config(session, std::string("/proj"));
  EXPECT_EQ(report,
            "✅ 已热加载配置（模型=m）；运行时字段保留：authorized_roots、project_root。\n"
            "工具插件: 已加载 2 个插件\n技能：内置 3，自定义 1，文件系统 2。\nMCP: 连接 srv 失败");
  EXPECT_EQ(services->roots, std::vector<std::string>{"/proj"});
}

// The session-free reload reads the file, publishes it to the process's runtime and names the
// active profile's model (the choice between it and the top-level model is the table above's).
TEST(HotReload, FromDiskReportsTheSwitchAndTheModelAndPublishesTheFile) {
  const struct {
    bool enabled;
    const char* model;
    const char* report;
  } cases[] = {
      {true, "profile-model", "已从磁盘重载配置（enabled=true, model=profile-model）。"},
      {false, "other-model", "已从磁盘重载配置（enabled=false, model=other-model）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    config::AiConfig stored;
    stored.enabled = c.enabled;
    stored.api_profiles.at(0).model = c.model;
    stored.active_api_id = stored.api_profiles.at(0).id;
    stored.remote.api_token = std::string("token-") + c.model;
    ASSERT_TRUE(config_store::save_ai_config(stored));
    const std::string file_before = log::testing::read_file(config_store::ai_config_path());
    EXPECT_EQ(reload_config_from_disk(), c.report);
    EXPECT_EQ(log::testing::read_file(config_store::ai_config_path()), file_before) << "a reload writes no file";
    EXPECT_EQ(runtime_api_token(*remote_runtime()), stored.remote.api_token);
    const auto snapshot = config_snapshot_ref(*remote_runtime());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->enabled, c.enabled);
    EXPECT_EQ(snapshot->api_profiles.at(0).model, c.model);
  }
  fs::remove(config_store::ai_config_path());
}

TEST(HotReload, ApplyKeepsTheTwoRuntimeFields) {
  config::AiConfig current;
  current.project_root = "/a";
  current.authorized_roots = {"/a"};
  current.model = "old";
  config::AiConfig reloaded;
  reloaded.project_root = "/b";
  reloaded.authorized_roots = {"/b", "/c"};
  reloaded.model = "new";
  EXPECT_EQ(apply_reloaded_config(current, reloaded), (std::vector<std::string>{"authorized_roots", "project_root"}));
  EXPECT_EQ(current.project_root, "/a");
  EXPECT_EQ(current.authorized_roots, std::vector<std::string>{"/a"});
  EXPECT_EQ(current.model, "new");
}

}  // namespace
}  // namespace zelt::session
