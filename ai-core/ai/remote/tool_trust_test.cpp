// The chat tool trust against real files of a temporary data directory; the allow list and the
// second process run in child processes of this binary (the allow list is read once per process).
#include "ai/remote/tool_trust.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/remote/remote_state_records.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

constexpr const char* kTrustChildRole = "ZELT_TRUST_TEST_CHILD";
constexpr const char* kTrustChildDir = "ZELT_TRUST_TEST_DIR";

using Uses = std::map<std::string, std::uint32_t>;

class RemoteToolTrust : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_{"ZELT_DATA_DIR", dir_.path().string()};
  std::shared_ptr<session::RemoteRuntime> runtime_ = session::new_runtime_state();

  // A remote-driven turn runs for `source`.
  void busy(std::string_view source) {
    ASSERT_TRUE(session::set_remote_phase(runtime_->phases, source, std::nullopt, session::RemotePhase::BusyTurn));
  }
  static void write_store(std::string_view text) {
    std::filesystem::create_directories(remote_tool_trust_path().parent_path());
    zelt::testing::write_file(remote_tool_trust_path(), text);
  }
  static RemoteToolTrustStore stored() { return remote_tool_trust_store_from_json(zelt::testing::read_file(remote_tool_trust_path())).value(); }
  Uses in_memory(std::string_view source) {
    const auto found = runtime_->tool_trust.value.by_source.find(source);
    if (found == runtime_->tool_trust.value.by_source.end()) return {};
    return Uses(found->second.begin(), found->second.end());
  }
};

TEST_F(RemoteToolTrust, GrantsAreCappedKeptPerSourceAndWritten) {
  {
    config::testing::LogLines log;
    EXPECT_TRUE(grant_remote_trust(*runtime_, "tg:1", "read_file", 50));
    EXPECT_EQ(log.count("[INFO ] [remote.tool_trust] 远程工具 `read_file` 已信任，接下来 20 次免确认"), 1u);
  }
  EXPECT_EQ(stored().sources, (std::map<std::string, Uses>{{"tg:1", {{"read_file", 20}}}}));
  EXPECT_TRUE(stored().skips_remaining.empty());
  EXPECT_TRUE(std::filesystem::exists(remote_tool_trust_path().string() + ".lock"));
  EXPECT_FALSE(grant_remote_trust(*runtime_, "  ", "read_file", 3)) << "no chat, no trust";

  // Another chat's trust is its own; the grant never reaches a second source.
  busy("tg:2");
  EXPECT_FALSE(consume_remote_trust(*runtime_, "tg:2", "read_file"));
  EXPECT_FALSE(tool_flag_lookup(*runtime_, "tg:2", "read_file"));
  EXPECT_TRUE(tool_flag_lookup(*runtime_, "tg:1", "read_file"));
  EXPECT_EQ(in_memory("tg:1"), (Uses{{"read_file", 20}}));
}

TEST_F(RemoteToolTrust, ASideEffectToolIsRefusedAndItsStaleCountsGo) {
  ASSERT_TRUE(grant_remote_trust(*runtime_, "tg:1", "read_file", 2));
  runtime_->tool_trust.value.by_source["tg:1"]["git"] = 4;  // an entry no grant would make
  {
    config::testing::LogLines log;
    EXPECT_FALSE(grant_remote_trust(*runtime_, "tg:1", "write_file", 3));
    EXPECT_EQ(log.count("[WARN ] [remote.tool_trust] 拒绝信任高风险工具 `write_file`（远程信任池禁止写/壳/MCP/落盘/桌面控制）"),
              1u);
  }
  EXPECT_EQ(in_memory("tg:1"), (Uses{{"read_file", 2}}));
  EXPECT_EQ(stored().sources.at("tg:1"), (Uses{{"read_file", 2}}));
  // No uses revoke the tool.
  EXPECT_FALSE(grant_remote_trust(*runtime_, "tg:1", "read_file", 0));
  EXPECT_TRUE(in_memory("tg:1").empty());
  EXPECT_TRUE(stored().sources.empty());
  // A side-effect tool is never looked up as trusted, whatever a count says.
  runtime_->tool_trust.value.by_source["tg:1"]["run_shell_command"] = 3;
  EXPECT_FALSE(tool_flag_lookup(*runtime_, "tg:1", "run_shell_command"));
}

TEST_F(RemoteToolTrust, SpendsOnlyInARemoteDrivenTurn) {
  ASSERT_TRUE(grant_remote_trust(*runtime_, "tg:1", "web_search", 2));
  // The terminal or the IDE: no remote turn runs, nothing is spent.
  EXPECT_FALSE(consume_remote_trust(*runtime_, "tg:1", "web_search"));
  EXPECT_EQ(in_memory("tg:1"), (Uses{{"web_search", 2}}));
  busy("tg:1");
  EXPECT_TRUE(consume_remote_trust(*runtime_, "tg:1", "web_search"));
  EXPECT_EQ(stored().sources.at("tg:1"), (Uses{{"web_search", 1}}));
  EXPECT_TRUE(consume_remote_trust(*runtime_, "tg:1", "web_search"));
  EXPECT_TRUE(in_memory("tg:1").empty()) << "the last use takes the entry";
  EXPECT_TRUE(stored().sources.empty());
  EXPECT_FALSE(consume_remote_trust(*runtime_, "tg:1", "web_search"));
}

TEST_F(RemoteToolTrust, TheFileIsReadOnceAndCleanedOfSideEffectCounts) {
  write_store(R"({"skips_remaining":{"git":1,"read_file":7},"sources":{"tg:1":{"write_file":3,"read_file":2}},"x":1})");
  {
    config::testing::LogLines log;
    EXPECT_TRUE(tool_flag_lookup(*runtime_, "tg:1", "read_file"));
    EXPECT_EQ(log.count("[INFO ] [remote.tool_trust] 加载时清除 2 条禁止信任的陈旧额度"), 1u);
  }
  EXPECT_EQ(stored().sources, (std::map<std::string, Uses>{{"tg:1", {{"read_file", 2}}}}));
  // The pooled counts grant no chat anything.
  EXPECT_EQ(in_memory("tg:1"), (Uses{{"read_file", 2}}));
  EXPECT_FALSE(tool_flag_lookup(*runtime_, "tg:9", "read_file"));

  // Loaded once: a later change of the file is not read again.
  write_store(R"({"skips_remaining":{},"sources":{"tg:1":{"web_search":5}}})");
  EXPECT_FALSE(tool_flag_lookup(*runtime_, "tg:1", "web_search"));
}

TEST_F(RemoteToolTrust, AnInvalidFileLoadsEmptyAndStaysUntilTheNextSave) {
  const char* files[] = {
      R"({"sources":{"tg:1":{"read_file":2}}})",                      // no skips_remaining
      R"({"skips_remaining":{},"sources":{"tg:1":{"read_file":-1}}})",  // a negative count
      R"({"skips_remaining":{"read_file":-1}})",
      "not json",
      "{\"skips_remaining\":{}} trailing",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    auto runtime = session::new_runtime_state();
    write_store(file);
    EXPECT_FALSE(tool_flag_lookup(*runtime, "tg:1", "read_file"));
    EXPECT_EQ(zelt::testing::read_file(remote_tool_trust_path()), file);
    ASSERT_TRUE(grant_remote_trust(*runtime, "tg:2", "web_search", 1));
    EXPECT_EQ(stored().sources, (std::map<std::string, Uses>{{"tg:2", {{"web_search", 1}}}}));
  }
}

TEST_F(RemoteToolTrust, ALegacyNameFindsTheCountOfItsCurrentName) {
  ASSERT_TRUE(grant_remote_trust(*runtime_, "tg:1", "list_dir", 3));
  EXPECT_EQ(in_memory("tg:1"), (Uses{{"list_directory", 3}}));
  EXPECT_TRUE(tool_flag_lookup(*runtime_, "tg:1", "list_directory"));
  EXPECT_TRUE(tool_flag_lookup(*runtime_, "tg:1", "list_dir"));
}

TEST_F(RemoteToolTrust, TheLookupNeedsACountAndNeverCoversSideEffectsOrAnotherTool) {
  runtime_->tool_trust.value.by_source["tg:1"] = {{"read_file", 0}, {"run_shell_command", 5}, {"list_directory", 2}};
  const struct {
    const char* tool;
    bool trusted;
  } cases[] = {{"read_file", false},          // a count of zero is no trust
               {"run_shell_command", false},  // side effects, whatever the count
               {"list_dir", true},            // the legacy name finds its current name's entry
               {"list_directory", true},
               {"web_search", false}};        // no entry
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(tool_flag_lookup(*runtime_, "tg:1", c.tool), c.trusted);
  }
}

// Runs this binary again with `role` for the child test below, in this test's data directory.
pid_t start_trust_child(std::string_view role, const std::filesystem::path& dir, const char* allow = nullptr) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kTrustChildRole, std::string(role).c_str(), 1);
    ::setenv(kTrustChildDir, dir.c_str(), 1);
    if (allow) ::setenv("PELORA_REMOTE_TRUST_ALLOW", allow, 1);
    const char* argv[] = {"zelt_remote_tests", "--gtest_filter=RemoteToolTrustChild.*", "--gtest_brief=1", nullptr};
    ::execv("/proc/self/exe", const_cast<char**>(argv));
    ::_exit(127);
  }
  return child;
}

int wait_trust_child(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The child's side: "grants:<source>" grants 40 tools one after the other for its source; "allow"
// checks the allow list.
TEST(RemoteToolTrustChild, Role) {
  const char* role = std::getenv(kTrustChildRole);
  if (role == nullptr) GTEST_SKIP() << "runs as a child of the tests below";
  zelt::testing::ScopedEnv data("ZELT_DATA_DIR", std::getenv(kTrustChildDir));
  auto runtime = session::new_runtime_state();
  const std::string_view what = role;
  if (what.starts_with("grants:")) {
    for (int i = 0; i < 40; ++i)
      ASSERT_TRUE(grant_remote_trust(*runtime, what.substr(7), fmt::format("web_search_{}", i), 1));
  } else {
    EXPECT_TRUE(grant_remote_trust(*runtime, "tg:1", "write_file", 2));
    EXPECT_TRUE(grant_remote_trust(*runtime, "tg:1", "git", 2));
    EXPECT_FALSE(grant_remote_trust(*runtime, "tg:1", "run_shell_command", 2));
    EXPECT_TRUE(tool_flag_lookup(*runtime, "tg:1", "write_file"));
  }
}

TEST_F(RemoteToolTrust, TwoProcessesGrantingAtOnceKeepBothGrants) {
  const pid_t other = start_trust_child("grants:tg:child", dir_.path());
  ASSERT_GT(other, 0);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(grant_remote_trust(*runtime_, "tg:parent", fmt::format("web_search_{}", i), 1));
  ASSERT_EQ(wait_trust_child(other), 0);
  const auto sources = stored().sources;
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources.at("tg:parent").size(), 40u);
  EXPECT_EQ(sources.at("tg:child").size(), 40u);
}

TEST_F(RemoteToolTrust, TheAllowListLetsNamedToolsBeTrusted) {
  const pid_t child = start_trust_child("allow", dir_.path(), " write_file , ,git ");
  ASSERT_GT(child, 0);
  ASSERT_EQ(wait_trust_child(child), 0);
  EXPECT_EQ(stored().sources.at("tg:1"), (Uses{{"git", 2}, {"write_file", 2}}));
}

}  // namespace
}  // namespace zelt::remote
