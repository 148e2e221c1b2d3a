#include "ai/builtin_tools/shell_guards.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;

TEST(LongRunningCommand, TableOfCommands) {
  const struct {
    const char* command;
    bool long_running;
  } cases[] = {
      {"cargo build --release", true},
      {"DOCKER BUILD -t x .", true},
      {"  npm install  ", true},
      {"automake --version", true},  // holds "make "
      {"make", false},               // the pattern needs the blank after it
      {"tail -f /var/log/syslog", true},
      {"zelt-agent serve --bind 127.0.0.1", true},
      {"sleep 31", true},
      {"sleep 30", false},
      {"sleep +45", true},
      {"sleep -45", false},
      {"sleep +", false},
      {"SLEEP 31", true},
      {"echo 100; sleep 1", false},          // the second word is "100;"
      {"x 100 && sleep 1", true},            // second word 100, "sleep " further on
      {"cd /tmp && sleep 100", false},       // the second word is a folder
      {"sleep 99999999999999999999", false}, // does not fit 64 bits
      {"ls -la", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(is_long_running_command(c.command), c.long_running);
  }
}

TEST(CancelBackgroundShell, AnUnknownIdCancelsNothing) {
  EXPECT_FALSE(cancel_background_shell("bg_never_started"));
  EXPECT_FALSE(cancel_background_shell(""));
}

class WorkspaceLeaseTest : public ::testing::Test {
 protected:
  void TearDown() override { install_workspace_lease_services({}); }

  // A lease that is busy until the interactive write lock pre-empted its holder.
  void install_busy_lease(bool preempts) {
    WorkspaceLeaseServices services;
    services.acquire_workspace_lease = [this](const fs::path&, std::chrono::seconds wait, bool, bool interactive) {
      asks.push_back({wait, interactive});
      if (holder_running) return WorkspaceLeaseAnswer{WorkspaceLeaseAnswer::State::Busy, nullptr, ""};
      return WorkspaceLeaseAnswer{WorkspaceLeaseAnswer::State::Held, std::make_shared<int>(1), ""};
    };
    services.acquire_interactive_write_lock = [this, preempts](const fs::path&) {
      ++preemptions;
      if (preempts) holder_running = false;
      return preempts;
    };
    install_workspace_lease_services(std::move(services));
  }

  struct Ask {
    std::chrono::seconds wait;
    bool interactive;
  };
  std::vector<Ask> asks;
  int preemptions = 0;
  bool holder_running = true;
};

TEST_F(WorkspaceLeaseTest, AnInteractiveCallPreemptsTheBackgroundHolderAndAsksOnceMore) {
  install_busy_lease(true);
  const auto answer = acquire_workspace_lease_preempting("/w", std::chrono::seconds(5), false, true);
  EXPECT_EQ(answer.state, WorkspaceLeaseAnswer::State::Held);
  EXPECT_NE(answer.hold, nullptr);
  EXPECT_EQ(preemptions, 1);
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[1].wait, std::chrono::seconds(5));
}

TEST_F(WorkspaceLeaseTest, ABackgroundCallNeverPreempts) {
  install_busy_lease(true);
  const auto answer = acquire_workspace_lease_preempting("/w", std::chrono::seconds(60), false, false);
  EXPECT_EQ(answer.state, WorkspaceLeaseAnswer::State::Busy);
  EXPECT_EQ(preemptions, 0);
  EXPECT_EQ(asks.size(), 1u);
}

TEST_F(WorkspaceLeaseTest, NothingPreemptedKeepsTheBusyAnswerAndTheLockSlotGivesNull) {
  install_busy_lease(false);
  EXPECT_EQ(acquire_workspace_lease_preempting("/w", std::chrono::seconds(5), false, true).state,
            WorkspaceLeaseAnswer::State::Busy);
  EXPECT_EQ(asks.size(), 1u);
  EXPECT_EQ(workspace_lock_via_lease()("/w", std::chrono::seconds(5), true), nullptr);
}

TEST_F(WorkspaceLeaseTest, WithoutALeaseServiceTheAnswerSaysSo) {
  const auto answer = acquire_workspace_lease_preempting("/w", std::chrono::seconds(5), false, true);
  EXPECT_EQ(answer.state, WorkspaceLeaseAnswer::State::Failed);
  EXPECT_EQ(answer.error, kWorkspaceLeaseUnavailable);
}

class OrgJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OrgJournalServices services;
    // The organisation folder's id rule: 1 to 64 letters, digits, "-" or "_".
    services.org_dir = [](const fs::path& root, std::string_view id) -> std::expected<fs::path, std::string> {
      const bool valid = !id.empty() && id.size() <= 64 &&
                         std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
      if (!valid) return std::unexpected("invalid org id");
      return root / ".zelt-agent" / "org" / std::string(id);
    };
    services.append_jsonl = [this](const fs::path& file, const nlohmann::json& value) -> std::expected<void, std::string> {
      lines.push_back({file, value.dump()});
      return {};
    };
    install_org_journal_services(std::move(services));
  }
  void TearDown() override { install_org_journal_services({}); }

  std::vector<std::pair<fs::path, std::string>> lines;
};

TEST_F(OrgJournalTest, ATicketDecisionLineHasItsKeysInOrder) {
  record_org_ticket_decision("/w", "acme", "t-1", "approved", "web");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, fs::path("/w/.zelt-agent/org/acme/journal.jsonl"));
  const std::string& line = lines[0].second;
  const std::vector<std::string> keys = {"\"event\":\"ticket_decision\"", "\"org\":\"acme\"", "\"source\":\"web\"",
                                         "\"status\":\"approved\"", "\"ticket_id\":\"t-1\"", "\"ts\":"};
  std::size_t at = 0;
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    const auto found = line.find(key, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
}

TEST_F(OrgJournalTest, AGrantUseLineNamesToolAndScope) {
  record_org_tool_grant_used("/w", "team_1", "write_file", "session");
  ASSERT_EQ(lines.size(), 1u);
  const auto value = nlohmann::json::parse(lines[0].second);
  EXPECT_EQ(value["event"], "tool_grant_used");
  EXPECT_EQ(value["org"], "team_1");
  EXPECT_EQ(value["scope"], "session");
  EXPECT_EQ(value["tool"], "write_file");
  EXPECT_EQ(value["ts"].get<std::string>().size(), std::string("2026-01-01 00:00:00").size());
}

TEST_F(OrgJournalTest, AnOrganisationIdWithASpaceWritesNoEvent) {
  record_org_ticket_decision("/w", "ac me", "t-1", "approved", "web");
  record_org_tool_grant_used("/w", "ac me", "write_file", "turn");
  EXPECT_TRUE(lines.empty());
}

TEST(OrgJournal, WithoutAJournalWriterNothingIsWritten) {
  record_org_ticket_decision("/w", "acme", "t-1", "approved", "web");  // must simply return
  SUCCEED();
}

}  // namespace
}  // namespace zelt::tools::builtin
