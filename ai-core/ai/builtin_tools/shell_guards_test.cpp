#include "ai/builtin_tools/shell_guards.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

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

// The grant-use line lands in the organisation's own journal with its keys sorted; an id the
// folder rule refuses writes nowhere.
TEST(OrgJournal, AGrantUseLineNamesToolAndScope) {
  zelt::testing::ScopedTempDir project;
  record_org_tool_grant_used(project.path(), "team_1", "write_file", "turn");
  record_org_tool_grant_used(project.path(), "ac me", "write_file", "turn");
  record_org_tool_grant_used(project.path(), "../x", "write_file", "turn");
  const std::string text = zelt::testing::read_file(project.path() / ".zelt-agent/org/team_1/journal.jsonl");
  ASSERT_TRUE(text.ends_with("\n")) << text;
  const auto value = nlohmann::json::parse(text);
  EXPECT_EQ(value["event"], "tool_grant_used");
  EXPECT_EQ(value["org"], "team_1");
  EXPECT_EQ(value["scope"], "turn");
  EXPECT_EQ(value["tool"], "write_file");
  EXPECT_EQ(value["ts"].get<std::string>().size(), std::string("2026-01-01 00:00:00").size());
  EXPECT_TRUE(text.starts_with(R"({"event":"tool_grant_used","org":"team_1","scope":"turn","tool":"write_file","ts":)"));
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(project.path() / ".zelt-agent/org")) entries += entry.is_directory();
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace zelt::tools::builtin
