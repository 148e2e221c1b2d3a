#include "ai/session/new_session.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai/config/config_file.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/inbox/inbox_settings.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session_testing.hpp"
#include "base/atomic_write.hpp"
#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

namespace fs = std::filesystem;

// Noon UTC, so the local date is 2025-03-07 in every time zone within eleven hours of UTC.
constexpr std::int64_t kMarch7Noon = 1741348800;

base::WallClock fixed_clock(std::int64_t unix_secs) {
  return [unix_secs] { return base::WallTime(std::chrono::seconds(unix_secs)); };
}

TEST(NewSession, LimitsAreFlooredAndInboxSettingsPublished) {
  const struct {
    const char* name;
    std::size_t inbox_max_pending;
    std::uint64_t backoff_ms;
    std::size_t delegation_budget;
    std::uint64_t retention_days;
    std::uint64_t expect_pending, expect_backoff, expect_budget, expect_retention;
  } cases[] = {
      {"all zero", 0, 0, 0, 0, 1, 100, 1, 0},
      {"backoff 50", 5, 50, 3, 2, 5, 100, 3, 2},
      {"backoff 100", 7, 100, 90, 7, 7, 100, 90, 7},
      {"backoff 101", 100, 101, 1, 30, 100, 101, 1, 30},
  };
  zelt::testing::ScopedTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::AiConfig config;
    config.task.inbox_max_pending = c.inbox_max_pending;
    config.task.inbox_max_per_source = 0;
    config.task.inbox_lease_secs = 0;
    config.task.inbox_retention_days = c.retention_days;
    config.task.reflexion_backoff_base_ms = c.backoff_ms;
    config.task.reflexion_max_retries = 0;
    config.task.reflexion_max_consecutive_failures = 0;
    config.task.delegation.iteration_budget = c.delegation_budget;
    config.correction.enabled = c.retention_days % 2 == 0;
    config.correction.merge_gap_ms = 1000 + c.backoff_ms;
    SessionSources sources;
    sources.usage_file.path = dir.path() / "usage.json";
    const Session session = new_session(config, sources);
    EXPECT_EQ(session.reflexion_limits, (ReflexionLimits{1, c.expect_backoff, 1}));
    EXPECT_EQ(session.delegation_budget, c.expect_budget);
    EXPECT_EQ(inbox::inbox_settings_snapshot(),
              (inbox::InboxSettings{{c.expect_pending, 1, 200000, 1}, c.expect_retention, c.retention_days % 2 == 0,
                                    1000 + c.backoff_ms}));
  }
}

TEST(NewSession, StartsAsTheAssistantWithAnEmptyConversation) {
  config::AiConfig config;
  config::AgentProfile developer;
  developer.id = "developer";
  config.custom_agents.push_back(developer);
  zelt::testing::ScopedTempDir dir;
  SessionSources sources;
  sources.usage_file.path = dir.path() / "usage.json";
  sources.clock = fixed_clock(kMarch7Noon);
  sources.usage_file.clock = fixed_clock(kMarch7Noon);
  const Session session = new_session(config, sources);
  EXPECT_EQ(session.agent_id, "assistant");
  EXPECT_TRUE(session.conversation_id.empty());
  EXPECT_TRUE(session.history().empty());
  EXPECT_TRUE(session.ui_messages().empty());
  EXPECT_EQ(session.conversation.turn_count, 0u);
  EXPECT_FALSE(session.conversation.parent_conversation);
  EXPECT_FALSE(session.execution_plan || session.task_contract || session.ide_session || session.remote_session);
  ASSERT_TRUE(session.task_board);
  EXPECT_EQ(session.task_board->last_active_secs, kMarch7Noon);
  EXPECT_EQ(session.usage.ledger.daily_date, "2025-03-07");
  EXPECT_FALSE(fs::exists(sources.usage_file.path)) << "construction writes no ledger";
}

TEST(NewSession, ConversationListsAreSharedAndCopiedOnWrite) {
  Session session;
  session.mutable_history().push_back(chat::text_message("user", "one"));
  const auto reader = session.conversation.api_messages;
  session.mutable_history().push_back(chat::text_message("user", "two"));
  EXPECT_EQ(reader->size(), 1u) << "a reader keeps the list it took";
  EXPECT_EQ(session.history().size(), 2u);
  const auto ui_reader = session.conversation.ui_messages;
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::User, "one"));
  EXPECT_TRUE(ui_reader->empty());
  EXPECT_EQ(session.ui_messages().size(), 1u);
}

TEST(NewSession, UsageLedgerRollsOverToTodayAndThisMonth) {
  const struct {
    const char* daily_date;
    const char* monthly_key;
    bool daily_kept, monthly_kept;
  } cases[] = {
      {"2025-03-07", "2025-03", true, true},
      {"2025-03-06", "2025-03", false, true},
      {"2025-02-28", "2025-02", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.daily_date);
    zelt::testing::ScopedTempDir dir;
    provider::UsageLedger stored;
    stored.session.prompt_tokens = 7;
    stored.daily.prompt_tokens = 11;
    stored.monthly.prompt_tokens = 13;
    stored.daily_date = c.daily_date;
    stored.monthly_key = c.monthly_key;
    stored.estimated_cost_usd = 0.25;
    SessionSources sources;
    sources.usage_file.path = dir.path() / "ai" / "usage.json";
    sources.usage_file.clock = fixed_clock(kMarch7Noon);
    ASSERT_TRUE(base::atomic_write(sources.usage_file.path, record::to_text_pretty(stored)));
    const Session session = new_session(config::AiConfig{}, sources);
    const auto& ledger = session.usage.ledger;
    EXPECT_EQ(ledger.session.prompt_tokens, 7u);
    EXPECT_EQ(ledger.daily.prompt_tokens, c.daily_kept ? 11u : 0u);
    EXPECT_EQ(ledger.monthly.prompt_tokens, c.monthly_kept ? 13u : 0u);
    EXPECT_EQ(ledger.daily_date, "2025-03-07");
    EXPECT_EQ(ledger.monthly_key, "2025-03");
    EXPECT_DOUBLE_EQ(ledger.estimated_cost_usd, 0.25);
  }
}

// Loads what the test sets; saves through the real saver and counts the saves.
class IdeServices : public SessionServices {
 public:
  config::AiConfig loaded;
  int saves = 0;
  config::AiConfig load_config() override { return loaded; }
  Result<void> update_config(const std::function<Result<void>(config::AiConfig&)>& change) override {
    ++saves;
    return SessionServices::update_config(change);
  }
};

TEST(OpenIdeSession, AStaleProjectRootIsClearedAndSavedOnce) {
  zelt::testing::ScopedTempDir dir;
  const fs::path file = dir.path() / "a-file.txt";
  std::ofstream(file) << "x";
  const struct {
    const char* name;
    fs::path root;
  } cases[] = {{"a file", file}, {"a vanished folder", dir.path() / "gone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(config_store::ai_config_path());
    auto services = std::make_shared<IdeServices>();
    services->loaded.project_root = c.root.string();
    SessionSources sources;
    sources.usage_file.path = dir.path() / "usage.json";
    sources.services = services;
    testing::LogWatch log;
    const Session session = open_ide_session(sources);
    EXPECT_TRUE(session.ide_session);
    EXPECT_FALSE(session.config.project_root);
    EXPECT_EQ(log.count("项目根已失效，已清除: " + c.root.string()), 1u);
    EXPECT_EQ(services->saves, 1);
    const auto stored = config::ai_config_from_text(log::testing::read_file(config_store::ai_config_path()));
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_FALSE(stored->project_root);
  }
  fs::remove(config_store::ai_config_path());
}

TEST(OpenIdeSession, AnExistingProjectRootStaysAndNothingIsSaved) {
  zelt::testing::ScopedTempDir dir;
  auto services = std::make_shared<IdeServices>();
  services->loaded.project_root = dir.path().string();
  SessionSources sources;
  sources.usage_file.path = dir.path() / "usage.json";
  sources.services = services;
  const Session session = open_ide_session(sources);
  EXPECT_EQ(session.config.project_root, dir.path().string());
  EXPECT_EQ(services->saves, 0);
  EXPECT_EQ(session.trusted_categories, std::set<std::string>{"Read"}) << "the automatic category trust ran";
}

TEST(OpenIdeSession, LoadsTheConfigurationFileWithoutInstalledServices) {
  zelt::testing::ScopedTempDir dir;
  config::AiConfig stored;
  stored.task.inbox_max_pending = 42;
  ASSERT_TRUE(config_store::save_ai_config(stored));
  SessionSources sources;
  sources.usage_file.path = dir.path() / "usage.json";
  const Session session = open_ide_session(sources);
  EXPECT_EQ(session.config.task.inbox_max_pending, 42u);
  fs::remove(config_store::ai_config_path());
}

TEST(AutoTrust, WriteOnlyForExactlyTheDeveloperWithBothSettings) {
  const struct {
    const char* agent;
    bool read, write;
    std::set<std::string> expected;
  } cases[] = {
      {"developer", true, true, {"Read", "Write"}},
      {"developer", false, true, {"Write"}},
      {"developer", true, false, {"Read"}},
      {"Developer", true, true, {"Read"}},
      {"assistant", true, true, {"Read"}},
      {"assistant", false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.agent) + (c.read ? " read" : "") + (c.write ? " write" : ""));
    Session session;
    session.agent_id = c.agent;
    session.trusted_categories = {"Stale"};
    session.config.task.auto_trust_read_tools = c.read;
    session.config.task.auto_trust_developer_write = c.write;
    auto_trust_write_for_developer_agent(session);
    EXPECT_EQ(session.trusted_categories, c.expected);
  }
}

TEST(SessionUpkeep, DiscardStashedBatchEmptiesIt) {
  Session session;
  session.stashed_batch.assistant = chat::text_message("assistant", "x");
  session.stashed_batch.text = "x";
  session.stashed_batch.pending.push_back({"c1", "Write", "s"});
  discard_stashed_batch(session);
  EXPECT_FALSE(session.stashed_batch.assistant);
  EXPECT_TRUE(session.stashed_batch.text.empty());
  EXPECT_TRUE(session.stashed_batch.pending.empty());
}

TEST(SessionUpkeep, TouchSetsTheActivityOfAKnownEntryOnly) {
  auto runtime = new_runtime_state();
  auto entry = std::make_shared<PoolSession>();
  entry->last_used = 3600;
  runtime->sessions.value["telegram:1"] = entry;
  touch_session_activity(*runtime, "telegram:2", 7200);
  EXPECT_EQ(entry->last_used, 3600);
  EXPECT_EQ(runtime->sessions.value.size(), 1u);
  touch_session_activity(*runtime, "telegram:1", 7200);
  EXPECT_EQ(entry->last_used, 7200);
}

}  // namespace
}  // namespace zelt::session
