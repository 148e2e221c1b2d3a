#include "ai/session/session_reset.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {
namespace {

// A session that has been busy: something in every list the reset empties.
Session busy_session() {
  Session s;
  s.mutable_history().push_back(chat::text_message("user", "hi"));
  s.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::User, "hi"));
  s.conversation.rolling_summary = "summary";
  s.conversation.turn_count = 4;
  s.conversation.decision_log.push_back({});
  s.cached_file_results.push_back({"a.txt", 1, 10, 2});
  s.instruction_reminder = {true, 7, true};
  s.parked.project_doc_declined = true;
  s.parked.pending_call_records["w1"] = nlohmann::json::object();
  s.parked.executing_call_ids.insert("w1");
  s.parked.turn_notes.push_back("用户拒绝了工具 write_file");
  s.parked.paused_after_reject = true;
  s.parked.reject_pause_notice = "⏸ 已暂停";
  s.pending_tool_calls.push_back(PendingToolCall{"w1", "write_file", "write"});
  s.decided_call_ids.insert("w0");
  s.stashed_batch.assistant = chat::text_message("assistant", "");
  s.app_actions.push_back({});
  s.delegations.push_back({});
  s.pending_system_notes.push_back("note");
  s.post_batch.pending_screenshots.push_back({"shot.png"});
  s.post_batch.deferred_user_texts.push_back("later");
  s.call_repetition.batch_ring.push_back("sig");
  s.result_markers.open_question = "which?";
  s.access_declines.declined = true;
  s.access_declines.notice = "⏸ 已拒绝权限申请";
  s.access_declines.cooldowns["dir:/x"] = 3;
  s.steering_queue = {"steer"};
  s.steering_mirrored = {true};
  return s;
}

TEST(SessionReset, EveryListOfTheConversationIsEmptyAfterwards) {
  Session s = busy_session();
  const auto readers_history = s.conversation.api_messages;
  reset_session_conversation(s);

  EXPECT_TRUE(s.history().empty());
  EXPECT_TRUE(s.ui_messages().empty());
  EXPECT_EQ(readers_history->size(), 1u) << "a reader keeps the list it took";
  EXPECT_TRUE(s.conversation.rolling_summary.empty());
  EXPECT_TRUE(s.conversation.decision_log.empty());
  EXPECT_EQ(s.conversation.turn_count, 0u);
  EXPECT_TRUE(s.cached_file_results.empty());
  EXPECT_EQ(s.instruction_reminder, InstructionReminderState{});
  EXPECT_FALSE(s.parked.project_doc_declined) << "a write of CLAUDE.md is reminded about again";
  EXPECT_TRUE(s.parked.pending_call_records.empty());
  EXPECT_TRUE(s.parked.executing_call_ids.empty());
  EXPECT_TRUE(s.parked.turn_notes.empty());
  EXPECT_TRUE(s.pending_tool_calls.empty());
  EXPECT_TRUE(s.decided_call_ids.empty());
  EXPECT_FALSE(s.stashed_batch.assistant);
  EXPECT_TRUE(s.app_actions.empty());
  EXPECT_TRUE(s.delegations.empty());
  EXPECT_TRUE(s.pending_system_notes.empty());
  EXPECT_TRUE(s.post_batch.pending_screenshots.empty());
  EXPECT_TRUE(s.post_batch.deferred_user_texts.empty());
  EXPECT_TRUE(s.call_repetition.batch_ring.empty());
  EXPECT_FALSE(s.result_markers.open_question);
  EXPECT_FALSE(s.access_declines.declined);
  EXPECT_FALSE(s.access_declines.notice);
  EXPECT_TRUE(s.access_declines.cooldowns.empty());
  EXPECT_TRUE(s.steering_queue.empty());
  EXPECT_TRUE(s.steering_mirrored.empty());

  // The rejection pause clears only with the next user message.
  EXPECT_TRUE(s.parked.paused_after_reject);
  EXPECT_EQ(s.parked.reject_pause_notice, "⏸ 已暂停");
}

// The delegation tables as a test sets them up, and the configuration saver.
class ResetServices : public SessionServices {
 public:
  std::map<std::string, DelegatedAgentSettings> delegated;
  Result<void> save_result;
  int saves = 0;
  std::optional<DelegatedAgentSettings> delegated_agent_settings(const Session&, std::string_view agent) override {
    const auto it = delegated.find(std::string(agent));
    if (it == delegated.end()) return std::nullopt;
    return it->second;
  }
  Result<void> update_config(const std::function<Result<void>(config::AiConfig&)>& change) override {
    ++saves;
    ZELT_TRY(save_result);
    return change(stored);
  }
  config::AiConfig stored;
};

// The built-in delegation tables are the running delegations: a delegated agent's call takes its
// role's tools and its plan step's paths from its own delegation, and a call of an agent without
// one runs with the caller's context unchanged.
TEST(SessionReset, ADelegatedCallRunsWithWhatItsRunningDelegationHolds) {
  Session s;
  s.config.model = "base-model";
  delegation::ActiveDelegation coder;
  coder.agent_id = "coder";
  coder.map_key = "coder:c1";
  coder.role_tools = std::vector<std::string>{"read_file", "write_file"};
  coder.plan_paths = {"src"};
  s.active_delegations.emplace("coder:c1", std::move(coder));
  delegation::ActiveDelegation scout;
  scout.agent_id = "scout";
  scout.map_key = "scout:c2";
  scout.plan_paths = {"docs"};
  s.active_delegations.emplace("scout:c2", std::move(scout));

  tools::ToolContext base;
  base.config = std::make_shared<const config::AiConfig>(s.config);
  base.agent_id = "assistant";
  base.editor_buffer = "unsaved parent text";

  const auto coder_call = delegated_call_context(s, base, "coder");
  EXPECT_EQ(coder_call.planner_write_scope, std::vector<std::string>{"src"});
  EXPECT_EQ(coder_call.agent_id, std::optional<std::string>("coder"));
  EXPECT_FALSE(coder_call.editor_buffer);
  EXPECT_EQ(tools::context_config(coder_call).task.agent_capabilities.at("coder").tools_allow,
            (std::vector<std::string>{"read_file", "write_file"}));

  // No role tools: the caller's settings, but still the step's scope.
  const auto scout_call = delegated_call_context(s, base, "scout");
  EXPECT_EQ(scout_call.planner_write_scope, std::vector<std::string>{"docs"});
  EXPECT_EQ(scout_call.agent_id, std::optional<std::string>("assistant"));
  EXPECT_EQ(scout_call.config, base.config);

  const auto other = delegated_call_context(s, base, "nobody");
  EXPECT_TRUE(other.planner_write_scope.empty());
  EXPECT_EQ(other.config, base.config);
  EXPECT_TRUE(SessionServices().has_delegations_in_progress(s));
}

// A delegation that works in an isolated worktree runs its calls rooted there: the worktree is
// its project root and its only authorised root, while the parent keeps its own.
TEST(SessionReset, ADelegatedCallOfAWorktreeDelegationIsRootedAtTheWorktree) {
  Session s;
  s.config.project_root = "/home/user/project";
  s.config.authorized_roots = {"/home/user/project"};
  delegation::ActiveDelegation developer;
  developer.agent_id = "developer";
  developer.map_key = "developer:c1";
  developer.worktree = true;
  developer.worktree_path = std::filesystem::path("/home/user/project/.zelt-agent/worktrees/developer");
  s.active_delegations.emplace("developer:c1", std::move(developer));
  tools::ToolContext base;
  base.config = std::make_shared<const config::AiConfig>(s.config);

  const auto call = delegated_call_context(s, base, "developer");
  const auto& rooted = tools::context_config(call);
  EXPECT_EQ(rooted.project_root, "/home/user/project/.zelt-agent/worktrees/developer");
  EXPECT_EQ(rooted.authorized_roots, std::vector<std::string>{"/home/user/project/.zelt-agent/worktrees/developer"});
  EXPECT_EQ(call.agent_id, std::optional<std::string>("developer"));
  EXPECT_EQ(s.config.project_root, "/home/user/project");
}

TEST(SessionReset, ADelegatedAgentRunsWithItsOwnSettingsOnlyWhenItsEntryHasSome) {
  config::testing::LogLines log;
  auto services = std::make_shared<ResetServices>();
  services->delegated["coder"] = {std::string("team/img:1"), false, std::vector<std::string>{"read_file", "shell"}};
  services->delegated["reader"] = {std::nullopt, true, std::vector<std::string>{"read_file"}};
  services->delegated["plain"] = {};
  Session s;
  s.services = services;
  s.config.model = "base-model";

  EXPECT_FALSE(agent_effective_settings(s, "nobody", s.config)) << "no delegation: the session's own settings";
  EXPECT_FALSE(agent_effective_settings(s, "plain", s.config)) << "an entry without image or tools";

  const auto reader = agent_effective_settings(s, "reader", s.config);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->model, "base-model");
  EXPECT_EQ(reader->task.terminal.backend, config::TerminalBackend::Local);
  EXPECT_EQ(reader->task.agent_capabilities.at("reader").tools_allow, std::vector<std::string>{"read_file"});

  const auto coder = agent_effective_settings(s, "coder", s.config);
  ASSERT_TRUE(coder);
  EXPECT_EQ(coder->task.terminal.backend, config::TerminalBackend::Docker);
  EXPECT_EQ(coder->task.terminal.docker_image, "team/img:1");
  EXPECT_FALSE(coder->task.terminal.docker_sandbox);
  EXPECT_EQ(coder->task.agent_capabilities.at("coder").tools_allow,
            (std::vector<std::string>{"read_file", "shell"}));
  EXPECT_EQ(log.count("委派 Docker：shell 后端 → docker（image=team/img:1 sandbox=false）"), 1u);
  EXPECT_EQ(s.config.task.terminal.backend, config::TerminalBackend::Local) << "the session's settings stay";
  EXPECT_TRUE(s.config.task.agent_capabilities.empty());
}

config::ApiProfile usable(const char* id, const char* name, const char* model) {
  config::ApiProfile p = config::new_api_profile(id, name);
  p.base_url = "https://api.example.test/v1";
  p.api_key = "sk-test";
  p.model = model;
  return p;
}

TEST(SessionReset, TheApiSwitchAnswersAndRemembersTheProfile) {
  const struct {
    const char* name;
    const char* id;
    bool persist;
    bool save_fails;
    const char* answer;
    const char* active;
    int saves;
    const char* stored_active;
  } cases[] = {
      {"switch and save", "p2", true, false, "✅ 已切换 API: 备用 · model-b（手动模式）", "p2", 1, "p2"},
      {"switch without saving", "p2", false, false, "✅ 已切换 API: 备用 · model-b（手动模式）", "p2", 0, "p1"},
      {"the save fails", "p2", true, true, "切换成功但保存配置失败: disk full", "p2", 1, "p1"},
      {"an unknown profile changes nothing", "nope", true, false, "未找到 API 档案 `nope`", "p1", 0, "p1"},
      {"a profile only the session's view has is not stored", "p3", true, false,
       "切换成功但保存配置失败: 未找到 API 档案 `p3`", "p3", 1, "p1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = std::make_shared<ResetServices>();
    if (c.save_fails) services->save_result = std::unexpected(Error("disk full"));
    services->stored.api_profiles = {usable("p1", "主力", "model-a"), usable("p2", "备用", "model-b")};
    services->stored.active_api_id = "p1";
    Session s;
    s.services = services;
    // The session runs with more than the stored file: a project's profile and nick, a run-only model.
    s.config.api_profiles = {usable("p1", "主力", "m2"), usable("p2", "备用", "model-b"), usable("p3", "项目", "model-c")};
    s.config.active_api_id = "p1";
    s.config.remote.irc_nick = "project-nick";
    s.last_profile_id = "p1";
    const std::string answer = services_of(s).switch_session_api(s, c.id, c.persist);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(s.config.active_api_id, c.active);
    EXPECT_EQ(s.last_profile_id, c.active);
    EXPECT_EQ(services->saves, c.saves);
    // Only the active profile reaches the stored configuration, nothing else of the session's view.
    EXPECT_EQ(services->stored.active_api_id, c.stored_active);
    EXPECT_EQ(services->stored.api_profiles.size(), 2u);
    EXPECT_EQ(services->stored.api_profiles[0].model, "model-a");
    EXPECT_EQ(services->stored.remote.irc_nick, "");
    if (std::string(c.active) == "p2") {
      EXPECT_EQ(s.last_profile_name, "备用");
      EXPECT_EQ(s.config.api_switch_mode, config::ApiSwitchMode::Manual);
    }
  }
}

TEST(SessionReset, WriteTrustGoesOnlyToTheAgentNamedExactlyDeveloper) {
  const struct {
    const char* agent;
    bool read;
    bool write;
    std::set<std::string> trusted;
  } cases[] = {
      {"developer", true, true, {"Read", "Write"}},
      {"Developer", true, true, {"Read"}},
      {"developer ", false, true, {}},
      {"developer", false, true, {"Write"}},
      {"developer", true, false, {"Read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.agent) + (c.read ? " read" : "") + (c.write ? " write" : ""));
    Session s;
    s.agent_id = c.agent;
    s.config.task.auto_trust_read_tools = c.read;
    s.config.task.auto_trust_developer_write = c.write;
    s.trusted_categories = {"Shell"};
    auto_trust_write_for_developer_agent(s);
    EXPECT_EQ(s.trusted_categories, c.trusted);
  }
}

}  // namespace
}  // namespace zelt::session
