#include "ai/session/session_loop.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session_loop_testing.hpp"
#include "ai/session/session_notices.hpp"
#include "ai/session/session_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

using testing::commands_of;
using testing::en;
using testing::RecordingServices;
using testing::run_driver;
using testing::session_with;
using testing::status_texts;
using testing::zh;
using ::testing::ElementsAre;


TEST(SessionNotice, EveryNoticeHasWordingInBothLanguages) {
  for (auto id : {kNoticeNoActiveTurn, kNoticeNoPendingApprove, kNoticeNoPendingReject}) {
    SCOPED_TRACE(id);
    EXPECT_NE(zh(id), id);
    EXPECT_NE(en(id), id);
    EXPECT_NE(zh(id), en(id));
  }
}

TEST(IdleLoop, AnswersCommandsWithoutATurnWithTheirNotices) {
  auto services = std::make_shared<RecordingServices>();
  auto run = run_driver(session_with(services),
                        commands_of(Cancel{}, Interrupt{"stop"}, ToolGrantChoice{"git", "session", true},
                                    ToolConfirm{"call-1", 3, true}, ToolConfirm{"call-2", 3, false},
                                    WatchdogChoice{7, 1}, PendingUserInput{"later"}));
  EXPECT_THAT(status_texts(run.events),
              ElementsAre(zh(kNoticeNoActiveTurn), zh(kNoticeNoActiveTurn), zh(kNoticeNoActiveTurn),
                          zh(kNoticeNoPendingApprove), zh(kNoticeNoPendingReject)));
  EXPECT_EQ(run.events.size(), 5u) << "WatchdogChoice and PendingUserInput answer nothing while idle";
}

TEST(IdleLoop, NoticesFollowTheSessionLanguage) {
  auto session = session_with(std::make_shared<RecordingServices>());
  session.config.prompt_language = config::PromptLanguage::En;
  auto run = run_driver(std::move(session), commands_of(Cancel{}, ToolConfirm{"c", 1, false}));
  EXPECT_THAT(status_texts(run.events), ElementsAre(en(kNoticeNoActiveTurn), en(kNoticeNoPendingReject)));
}

TEST(IdleLoop, GrantCommandsReportEachOutcome) {
  const struct {
    const char* name;
    std::function<void(RecordingServices&)> setup;
    SessionCommand (*command)();
    const char* status;
  } cases[] = {
      {"grant ok", [](RecordingServices&) {}, [] { return SessionCommand(GrantTool{{}, "git", false}); },
       "✅ 已长期授权工具 `git`（所有 Agent，含以后新建）"},
      {"grant refused",
       [](RecordingServices& s) { s.grant_result = std::unexpected(Error("工具 `git` 已被全局禁止")); },
       [] { return SessionCommand(GrantTool{{}, "git", false}); }, "❌ 授权失败：工具 `git` 已被全局禁止"},
      {"revoked", [](RecordingServices&) {}, [] { return SessionCommand(RevokeToolGrant{"git"}); },
       "✅ 已撤销工具 `git` 的长期授权"},
      {"nothing to revoke", [](RecordingServices& s) { s.revoke_result = false; },
       [] { return SessionCommand(RevokeToolGrant{"git"}); }, "工具 `git` 没有长期授权"},
      {"revoke failed", [](RecordingServices& s) { s.revoke_result = std::unexpected(Error("locked")); },
       [] { return SessionCommand(RevokeToolGrant{"git"}); }, "❌ 撤销失败：locked"},
      {"reviewed", [](RecordingServices&) {}, [] { return SessionCommand(ReviewToolGrant{"git"}); },
       "✅ 已复核工具 `git`（ok）"},
      {"review failed", [](RecordingServices& s) { s.review_result = std::unexpected(Error("none")); },
       [] { return SessionCommand(ReviewToolGrant{"git"}); }, "❌ 复核失败：none"},
      {"expiry set", [](RecordingServices& s) { s.expiry_result = std::optional<std::int64_t>(1735689600); },
       [] { return SessionCommand(SetToolGrantExpiry{1735689600, "git"}); }, "✅ 工具 `git` 过期时间=1735689600"},
      {"made permanent", [](RecordingServices&) {}, [] { return SessionCommand(SetToolGrantExpiry{{}, "git"}); },
       "✅ 工具 `git` 已设为永久"},
      {"expiry failed", [](RecordingServices& s) { s.expiry_result = std::unexpected(Error("bad")); },
       [] { return SessionCommand(SetToolGrantExpiry{{}, "git"}); }, "❌ 设置有效期失败：bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = std::make_shared<RecordingServices>();
    c.setup(*services);
    auto run = run_driver(session_with(services), commands_of(c.command()));
    EXPECT_THAT(status_texts(run.events), ElementsAre(c.status));
  }
}

TEST(IdleLoop, PlanActionWithoutAPendingPlanRepliesInTheSessionLanguage) {
  const struct {
    config::PromptLanguage language;
    bool approve;
    const char* reply;
  } cases[] = {
      {config::PromptLanguage::Zh, true, "当前没有待批准的计划。"},
      {config::PromptLanguage::Zh, false, "当前没有可拒绝的计划。"},
      {config::PromptLanguage::En, true, "No plan is awaiting approval."},
      {config::PromptLanguage::En, false, "No plan to reject."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto services = std::make_shared<RecordingServices>();
    auto session = session_with(services);
    session.config.prompt_language = c.language;
    session.execution_plan = tasks::ExecutionPlan{};
    session.plan_approved = true;  // a plan that was approved already awaits nothing
    auto run = run_driver(std::move(session), commands_of(PlanAction{c.approve}));
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(std::get<Reply>(run.events[0]).text, c.reply);
    EXPECT_TRUE(run.session->plan_approved);
    EXPECT_THAT(services->calls, ::testing::Not(::testing::Contains("approve")));
  }
}

TEST(IdleLoop, PlanActionWithAPendingPlanAsksThePlanner) {
  auto services = std::make_shared<RecordingServices>();
  auto session = session_with(services);
  session.plan_pending = true;
  auto run = run_driver(std::move(session), commands_of(PlanAction{true}, PlanAction{false}));
  ASSERT_EQ(run.events.size(), 2u);
  EXPECT_EQ(std::get<Reply>(run.events[0]).text, "approved");
  EXPECT_EQ(std::get<Reply>(run.events[1]).text, "rejected");
}

TEST(IdleLoop, TrustSteeringAndDefaultAnswersChangeTheSession) {
  auto session = session_with(std::make_shared<RecordingServices>());
  auto run = run_driver(std::move(session), commands_of(TrustTool{"git"}, TrustTool{"browser"}, ClearToolTrust{},
                                                        TrustTool{"email"}, PushSteering{"focus on tests"},
                                                        RemoteConfirm{"1"}));
  ASSERT_TRUE(run.session);
  EXPECT_THAT(run.session->trusted_tools, ElementsAre("email"));
  EXPECT_THAT(run.session->steering_queue, ElementsAre("focus on tests"));
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_EQ(std::get<Reply>(run.events[0]).text, "当前无待确认的操作。");
}

TEST(ConversationSwitch, FallsBackFromLoadingToCreatingToARandomId) {
  const struct {
    const char* name;
    std::string current;
    std::string requested;
    bool load_ok;
    bool create_ok;
    std::vector<std::string> calls;
    std::string result;
  } cases[] = {
      {"same id", "c1", "c1", true, true, {}, "c1"},
      {"empty id, no conversation yet", "", "", true, true, {"new hello"}, "random-id"},
      {"empty id, a conversation exists", "c1", "", true, true, {}, "c1"},
      {"stored conversation", "c1", "c2", true, true, {"switch c2"}, "c2"},
      {"not stored: created under the client's id", "c1", "c2", false, true, {"switch c2", "create c2 hello"}, "c2"},
      {"creation fails too: random id", "c1", "c2", false, false,
       {"switch c2", "create c2 hello", "new hello"}, "random-id"},
      // The client's id names a file: one that cannot stand as a path component reaches no store.
      {"id with a path separator", "c1", "../../etc/x", true, true, {"new hello"}, "random-id"},
      {"dot-dot id", "c1", "..", true, true, {"new hello"}, "random-id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = std::make_shared<RecordingServices>();
    if (c.load_ok) services->switch_result = {};
    if (!c.create_ok) services->create_result = std::unexpected(Error("disk full"));
    auto session = session_with(services);
    session.conversation_id = c.current;
    auto run = run_driver(std::move(session), commands_of(SwitchConversation{c.requested, "hello"}));
    ASSERT_TRUE(run.session);
    EXPECT_EQ(run.session->conversation_id, c.result);
    std::vector<std::string> conversation_calls;
    for (const auto& call : services->calls)
      if (call.starts_with("switch") || call.starts_with("create") || call.starts_with("new"))
        conversation_calls.push_back(call);
    EXPECT_EQ(conversation_calls, c.calls);
    EXPECT_TRUE(run.events.empty());
  }
}

TEST(ConversationSwitch, WithoutAStoreTheClientsIdIsUsedWhenItCanNameAFile) {
  const struct {
    const char* requested;
    bool kept;
  } cases[] = {{"topic-2024-01", true}, {"a/b", false}, {"tab\there", false}, {".", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    Session session;  // the built-in services
    session.conversation_id = "c1";
    session.mutable_history().push_back(chat::text_message("user", "old topic"));
    auto run = run_driver(std::move(session), commands_of(SwitchConversation{c.requested, "hello"}));
    ASSERT_TRUE(run.session);
    if (c.kept) {
      EXPECT_EQ(run.session->conversation_id, c.requested);
    } else {
      EXPECT_THAT(run.session->conversation_id,
                  ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    }
    EXPECT_TRUE(run.session->history().empty()) << "a new conversation starts empty";
  }
}

class IdeSync : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    std::filesystem::create_directories(root_ / "project");
    std::filesystem::create_directories(root_ / "workspace");
    std::filesystem::create_directories(root_ / "configured");
    std::ofstream(root_ / "a-file") << "x";
  }
  std::string dir(const char* name) const { return (root_ / name).string(); }

  zelt::testing::ScopedTempDir temp_;
  std::filesystem::path root_;
};

TEST_F(IdeSync, ChoosesTheFirstExistingFolderAsWorkspace) {
  const struct {
    const char* name;
    std::optional<std::string> project_root;
    std::optional<std::string> default_workspace;
    std::optional<std::string> workspace;
  } cases[] = {
      {"project root", dir("project"), dir("workspace"), dir("project")},
      {"missing project root: command's workspace", dir("missing"), dir("workspace"), dir("workspace")},
      {"project root is a file", dir("a-file"), dir("workspace"), dir("workspace")},
      {"then the configuration's workspace", dir("missing"), dir("missing-too"), dir("configured")},
      {"nothing given", std::nullopt, std::nullopt, dir("configured")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = std::make_shared<RecordingServices>();
    auto session = session_with(services);
    session.remote_runtime = new_runtime_state();
    session.config.default_workspace = dir("configured");
    auto runtime = session.remote_runtime;
    auto run = run_driver(std::move(session), commands_of(SyncIdeState{{}, c.project_root, c.default_workspace, {}}));
    ASSERT_TRUE(run.session);
    EXPECT_EQ(run.session->workspace_root, c.workspace);
    const bool project_taken = c.workspace == c.project_root;
    EXPECT_EQ(run.session->config.project_root.has_value(), project_taken);
    EXPECT_EQ(run.session->config.authorized_roots.size(), project_taken ? 1u : 0u);
    // Saved only when the configuration changed.
    EXPECT_EQ(std::count(services->calls.begin(), services->calls.end(), "update_config"), project_taken ? 1 : 0);
    EXPECT_TRUE(remote_config_snapshot(*runtime).has_value());
  }
}

TEST_F(IdeSync, TheBuiltInSaverWritesTheChangedConfigurationFile) {
  const auto file = config_store::ai_config_path();
  ASSERT_TRUE(file.string().starts_with(std::getenv("ZELT_DATA_DIR"))) << "never the user's own file";
  std::filesystem::remove(file);
  Session session;  // the built-in services
  session.remote_runtime = new_runtime_state();
  auto run = run_driver(std::move(session), commands_of(SyncIdeState{{}, dir("project"), std::nullopt, {}}));
  ASSERT_TRUE(run.session);
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto saved = config_store::load_ai_config();
  ASSERT_TRUE(saved.project_root);
  EXPECT_EQ(*saved.project_root, dir("project"));
}

TEST_F(IdeSync, TakesTheGivenConfigurationAndPublishesIt) {
  auto services = std::make_shared<RecordingServices>();
  auto session = session_with(services);
  auto runtime = new_runtime_state();
  session.remote_runtime = runtime;
  auto given = std::make_unique<config::AiConfig>();
  given->model = "from-ide";
  given->remote.api_token = "token-1";
  auto run = run_driver(std::move(session),
                        commands_of(SyncIdeState{{dir("workspace"), dir("missing"), dir("workspace")},
                                                 std::nullopt, std::nullopt, std::move(given)}));
  ASSERT_TRUE(run.session);
  EXPECT_EQ(run.session->config.model, "from-ide");
  EXPECT_EQ(run.session->config.authorized_roots.size(), 1u) << "only existing folders, each once";
  auto snapshot = remote_config_snapshot(*runtime);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->model, "from-ide");
  EXPECT_EQ(runtime_api_token(*runtime), "token-1");
  EXPECT_EQ(std::count(services->calls.begin(), services->calls.end(), "update_config"), 1);
}

// Hands out the times the test feeds, one per reading, and reports each reading; once the feed is
// closed it repeats the last time.
class FedClockServices : public RecordingServices {
 public:
  base::Channel<std::chrono::steady_clock::time_point> times;
  base::Channel<int> readings;
  std::size_t expiry_calls = 0;

  std::chrono::steady_clock::time_point now() override {
    if (auto next = times.receive()) last_ = *next;
    readings.send(1);
    return last_;
  }
  std::size_t expire_waiting_steering(Session&, std::uint64_t minutes) override {
    ++expiry_calls;
    EXPECT_EQ(minutes, 15u);
    return 2;
  }

 private:
  std::chrono::steady_clock::time_point last_;
};

TEST(IdleLoop, UpkeepRunsAtMostOnceAMinute) {
  for (std::uint64_t ttl : {15u, 0u}) {
    SCOPED_TRACE(ttl);
    auto services = std::make_shared<FedClockServices>();
    auto session = session_with(services);
    session.config.task.inbox_steer_ttl_mins = ttl;
    const std::chrono::steady_clock::time_point t0{std::chrono::hours(5)};
    // The loop's start, then one reading per idle wait that ends without a command.
    for (int offset : {0, 30, 61, 90, 122}) services->times.send(t0 + std::chrono::seconds(offset));
    services->times.close();
    auto handle = spawn_session_driver(std::move(session), false);
    ASSERT_TRUE(handle);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(services->readings.receive_for(std::chrono::seconds(10)));
    ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
    auto back = take_session_back(std::move(*handle));
    ASSERT_TRUE(back);
    EXPECT_EQ(services->expiry_calls, ttl ? 2u : 0u);
    // The user is told, in the session's UI messages; the model's history is left alone.
    EXPECT_TRUE(back->history().empty());
    std::size_t notes = 0;
    for (const auto& message : back->ui_messages()) {
      EXPECT_EQ(message.role, chat::UiRole::System);
      EXPECT_EQ(message.text, "⏳ 2 条纠偏等待超过 15 分钟，已转为下一回合处理。");
      ++notes;
    }
    EXPECT_EQ(notes, ttl ? 2u : 0u);
  }
}

TEST(IdleLoop, PublishesTheSessionIntoTheLiveStateWhileIdle) {
  auto services = std::make_shared<FedClockServices>();
  services->times.close();
  auto session = session_with(services);
  session.conversation_id = "c7";
  session.plan_pending = true;
  session.pending_tool_calls = {{"call-1", "write_file", "write a.txt"}};
  session.pending_confirm_slot->show(PendingConfirm{3, "allow?", std::nullopt});
  auto handle = spawn_session_driver(std::move(session), false);
  ASSERT_TRUE(handle);
  // The start reading and one idle wait.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(services->readings.receive_for(std::chrono::seconds(10)));
  ASSERT_TRUE(send_session_command(*handle, Shutdown{}));
  auto live = handle->live_state;
  ASSERT_TRUE(take_session_back(std::move(*handle)));
  const auto state = live->snapshot();
  EXPECT_EQ(state.conversation_id, "c7");
  EXPECT_TRUE(state.plan_pending);
  EXPECT_EQ(state.pending_tool_entries, (std::vector<PendingToolEntry>{{"call-1", "write_file", "write a.txt"}}));
  ASSERT_TRUE(state.pending_confirm);
  EXPECT_EQ(state.pending_confirm->request_id, 3u);
  EXPECT_EQ(state.mirror.mirror_conversation_id, "c7");
}

TEST(PublishLiveState, RecomputesTheExpensivePartsOnlyWhenDue) {
  struct CountingServices : SessionServices {
    int activity = 0, summary = 0;
    nlohmann::json build_activity_list(const Session&) override { return ++activity; }
    nlohmann::json build_tool_batch_summary(const Session&) override { return ++summary; }
  };
  auto services = std::make_shared<CountingServices>();
  auto session = session_with(services);
  LiveStateCell live;
  PublicationCache cache;
  const std::chrono::steady_clock::time_point t0{std::chrono::hours(2)};
  for (int ms : {0, 500, 999, 1000, 1999, 2000}) {
    // A task added before each publication shows in the notice only when the notice is rebuilt.
    const std::string title = "task-" + std::to_string(ms);
    {
      std::lock_guard lock(session.task_board->mu);
      tasks::TaskItem task;
      task.title = title;
      session.task_board->tasks.push_back(task);
    }
    publish_live_state(live, session, cache, t0 + std::chrono::milliseconds(ms));
    const bool due = ms == 0 || ms == 1000 || ms == 2000;
    EXPECT_EQ(live.snapshot().task_board_notice.find(title) != std::string::npos, due) << ms;
  }
  EXPECT_EQ(services->activity, 2) << "at 0 and 2000 ms";
  EXPECT_EQ(services->summary, 3) << "at 0, 1000 and 2000 ms";
  EXPECT_EQ(live.snapshot().activity_list, 2);
}

TEST(RefreshLiveStateLists, RebuildsTheActivityListAndTheMirrorAtOnce) {
  struct ActivityServices : SessionServices {
    nlohmann::json build_activity_list(const Session& session) override { return session.running_members->ids().size(); }
  };
  auto session = session_with(std::make_shared<ActivityServices>());
  session.conversation_id = "c1";
  LiveStateCell live;
  refresh_live_state_lists(live, session);
  session.running_members->replace({"developer", "tester"});
  session.mutable_history().push_back(chat::text_message("user", "go"));
  refresh_live_state_lists(live, session);
  const auto state = live.snapshot();
  EXPECT_EQ(state.activity_list, 2);
  ASSERT_EQ(state.mirror.mirror_messages.size(), 1u);
  EXPECT_EQ(*state.mirror.mirror_messages[0].content_text(), "go");
}

TEST(OfferedTrustUses, NeverAbove20) {
  const struct {
    std::uint64_t configured;
    std::uint32_t offered;
  } cases[] = {{0, 0}, {3, 3}, {20, 20}, {21, 20}, {1ULL << 40, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(offered_trust_uses(c.configured), c.offered);
  }
}

TEST(SessionCommandName, FollowsTheVariantOrder) {
  EXPECT_EQ(session_command_name(StartTurn{}), "StartTurn");
  EXPECT_EQ(session_command_name(WatchdogChoice{}), "WatchdogChoice");
  EXPECT_EQ(session_command_name(SetToolGrantExpiry{}), "SetToolGrantExpiry");
  EXPECT_EQ(session_command_name(SyncIdeState{}), "SyncIdeState");
  EXPECT_EQ(session_command_name(Shutdown{}), "Shutdown");
}

}  // namespace
}  // namespace zelt::session
