#include "task-governor/quota_broker.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/paths.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/time.hpp"
#include "task-governor/claim_records.hpp"
#include "task-governor/governor.hpp"

namespace zelt::governor {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zelt::testing::ScopedEnv;
using zelt::testing::ScopedTempDir;

// Another agent process on the same governor folder: a forked child that takes a claim with the
// broker, says whether it got one, and holds it until it is told to let go (or is killed).
class BrokerChildProcess {
 public:
  BrokerChildProcess(const fs::path& dir, std::string kind, std::string key, std::uint32_t limit) {
    int to_child[2], to_parent[2];
    if (::pipe(to_child) != 0 || ::pipe(to_parent) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(to_parent[0]);
      auto claim = try_claim(dir, kind, key, limit);
      const char answer = !claim ? 'E' : *claim ? 'C' : 'N';
      if (::write(to_parent[1], &answer, 1) != 1) ::_exit(2);
      char c;
      (void)::read(to_child[0], &c, 1);
      if (claim && *claim) (*claim)->release();
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);
    release_ = to_child[1];
    if (::read(to_parent[0], &answer_, 1) != 1) answer_ = '?';
    ::close(to_parent[0]);
  }
  ~BrokerChildProcess() { finish(); }

  bool claimed() const { return answer_ == 'C'; }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  // Lets the child release its claim and end.
  void finish() {
    if (release_ < 0) return;
    char c = 'x';
    (void)::write(release_, &c, 1);
    reap();
  }
  void kill_hard() {
    ::kill(pid_, SIGKILL);
    reap();
  }

 private:
  void reap() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    int status;
    ::waitpid(pid_, &status, 0);
  }

  pid_t pid_ = -1;
  int release_ = -1;
  char answer_ = '?';
};

class QuotaBrokerTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  fs::path governor_ = dir_ / "governor";
  fs::path claims_ = governor_ / "claims";
  ScopedEnv host_{"HOSTNAME", "host-a"};
  std::int64_t now_ = static_cast<std::int64_t>(base::unix_now_secs());

  std::optional<ClaimGuard> claim(std::string_view kind, std::string_view key, std::uint32_t limit) {
    auto attempt = try_claim(governor_, kind, key, limit);
    EXPECT_TRUE(attempt) << attempt.error().message;
    return attempt ? std::move(*attempt) : std::nullopt;
  }
  void write_claim(const std::string& name, const Claim& c) {
    fs::create_directories(claims_);
    zelt::testing::write_file(claims_ / name, record::to_text_compact(c));
  }
  void write_beat(std::uint32_t pid, std::uint64_t count, std::int64_t updated_at) {
    fs::create_directories(governor_);
    zelt::testing::write_file(governor_ / fmt::format("interactive-{}.json", pid),
                              record::to_text_compact(InteractiveBeat{pid, "host-a", count, updated_at}));
  }
};

TEST_F(QuotaBrokerTest, ALimitOfTwoRefusesTheThirdProcessUntilOneLetsGo) {
  BrokerChildProcess first(governor_, "provider", "global", 2);
  BrokerChildProcess second(governor_, "provider", "global", 2);
  ASSERT_TRUE(first.claimed());
  ASSERT_TRUE(second.claimed());
  EXPECT_FALSE(claim("provider", "global", 2));
  first.finish();
  auto granted = claim("provider", "global", 2);
  ASSERT_TRUE(granted);
  // The claim file holds this process's record, compact and in key order.
  const auto written = read_claim(granted->path());
  ASSERT_TRUE(written);
  EXPECT_EQ(zelt::testing::read_file(granted->path()),
            fmt::format(R"({{"kind":"provider","key":"global","pid":{},"host":"host-a","created_at":{}}})",
                        ::getpid(), written->created_at));
  const fs::path file = granted->path();
  granted->release();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(QuotaBrokerTest, AKilledProcessLeavesAClaimThatTheNextAttemptSweeps) {
  BrokerChildProcess child(governor_, "workspace", "/srv/repo", 1);
  ASSERT_TRUE(child.claimed());
  EXPECT_FALSE(claim("workspace", "/srv/repo", 1));  // alive: it counts
  const std::uint32_t dead = child.pid();
  child.kill_hard();
  EXPECT_FALSE(process_alive(dead));
  EXPECT_TRUE(claim("workspace", "/srv/repo", 1));
}

TEST_F(QuotaBrokerTest, SweepRulesForOtherHostsOwnClaimsAgesAndOtherFiles) {
  const std::uint32_t gone = 0x7ffffff0;  // above any pid the kernel hands out
  const struct {
    const char* name;
    Claim claim;
    bool kept;
  } cases[] = {
      {"another host's dead process, 1795 s old", {"provider", "global", gone, "host-b", now_ - 1795}, true},
      {"another host's claim, 1801 s old", {"provider", "global", gone, "host-b", now_ - 1801}, false},
      {"a dead process of this host", {"provider", "global", gone, "host-a", now_}, false},
      {"a dead process with no host", {"provider", "global", gone, "", now_}, false},
      {"this process's own claim", {"provider", "global", static_cast<std::uint32_t>(::getpid()), "host-a", now_}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(claims_);
    write_claim("c.json", c.claim);
    EXPECT_TRUE(claim("other", "x", 1));  // any attempt sweeps, whatever it asks for
    EXPECT_EQ(fs::exists(claims_ / "c.json"), c.kept);
  }
}

TEST_F(QuotaBrokerTest, FilesThatAreNotClaimsAreNeitherSweptNorCounted) {
  fs::create_directories(claims_);
  zelt::testing::write_file(claims_ / "notes.txt", R"({"kind":"provider","key":"global"})");
  zelt::testing::write_file(claims_ / "broken.json", "{not json");
  auto only = claim("provider", "global", 1);
  EXPECT_TRUE(only);
  EXPECT_TRUE(fs::exists(claims_ / "notes.txt"));
  EXPECT_FALSE(fs::exists(claims_ / "broken.json"));
}

TEST_F(QuotaBrokerTest, KeysThatDifferInCaseAreDifferentKeys) {
  auto lower = claim("mcp", "server-a", 1);
  auto upper = claim("mcp", "Server-A", 1);
  ASSERT_TRUE(lower);
  ASSERT_TRUE(upper);
  EXPECT_NE(lower->path().filename(), upper->path().filename());
  EXPECT_FALSE(claim("mcp", "server-a", 1));
  EXPECT_FALSE(claim("mcp", "server-a", 0));  // a limit of 0 never grants
}

TEST_F(QuotaBrokerTest, ClaimFileNamesAreSafeAndUnique) {
  EXPECT_EQ(claim_file_name("mcp server/1", "k", 42, 1700000000, 7),
            "mcp_server_1-8254c329a92850f6d539dd37-42-1700000000-7.json");
  EXPECT_EQ(claim_file_name("日志", "k", 1, 2, 3).substr(0, 7), "______-");  // one "_" per byte
}

TEST_F(QuotaBrokerTest, OldBeatsAreSweptAndNotSummed) {
  write_beat(101, 2, now_ - 601);
  // A little under the limit: the check reads the real clock, which may have moved on a second.
  write_beat(102, 3, now_ - 595);
  write_beat(103, 4, now_);
  EXPECT_EQ(sum_interactive_beats(governor_), 7u);
  EXPECT_TRUE(claim("provider", "global", 1));
  EXPECT_FALSE(fs::exists(governor_ / "interactive-101.json"));
  EXPECT_TRUE(fs::exists(governor_ / "interactive-102.json"));
  write_interactive_beat(governor_, 5);
  const auto own = record::from_text<InteractiveBeat>(
      zelt::testing::read_file(governor_ / fmt::format("interactive-{}.json", ::getpid())));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->count, 5u);
  EXPECT_EQ(own->host, "host-a");
  EXPECT_EQ(sum_interactive_beats(governor_), 12u);
  EXPECT_EQ(sum_interactive_beats(dir_ / "missing"), 0u);
}

TEST(QuotaBrokerSwitch, ReadAnewAtEveryUse) {
  const struct {
    std::optional<std::string> value;
    bool enabled;
  } cases[] = {{std::nullopt, true}, {"", true},     {" OFF ", false}, {"off", false}, {"0", false},
               {"False", false},     {"no", true},   {"1", true},      {"\xff", true}, {"\toff\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    ScopedEnv env("ZELT_GOVERNOR_CROSS_PROCESS", c.value);
    EXPECT_EQ(cross_process_enabled(), c.enabled);
  }
}

TEST(QuotaBrokerSwitch, SwitchedOffTheProviderAndMcpClaimsAreNone) {
  ScopedEnv off("ZELT_GOVERNOR_CROSS_PROCESS", "off");
  EXPECT_FALSE(claim_provider_slot(2, 0, 0s));
  EXPECT_FALSE(claim_mcp_slot("server", 1, 0ms));
  EXPECT_EQ(cross_process_snapshot().at("enabled"), false);
}

TEST(QuotaBrokerProviderClaim, AllReservedWhileATurnRunsItGivesUpAtTheLimitAndSaysSo) {
  ScopedEnv on("ZELT_GOVERNOR_CROSS_PROCESS", std::nullopt);
  {
    auto granted = claim_provider_slot(2, 1, 0s);  // no turn anywhere: the whole request
    ASSERT_TRUE(granted);
    EXPECT_EQ(cross_process_snapshot().at("claims").size(), 1u);
  }
  auto turn = begin_interactive_turn();
  EXPECT_EQ(cross_process_snapshot().at("interactive_turns"), 1);
  EXPECT_FALSE(claim_provider_slot(2, 2, 0s));  // limit 0: never tried
  EXPECT_EQ(cross_process_snapshot().at("claims").size(), 0u);
  finish_interactive_turn(std::move(turn));
  EXPECT_EQ(cross_process_snapshot().at("interactive_turns"), 0);
  const std::string log = zelt::testing::read_file(base::logs_dir() / "zelt-agent.log");
  EXPECT_NE(log.find("[ai.governor] 跨进程 provider 槽位等待超时（configured=2, reserved=2），本次降级放行"),
            std::string::npos)
      << log;
}

TEST(QuotaBrokerProcesses, AliveMeansExactlyThatId) {
  EXPECT_FALSE(process_alive(0));
  EXPECT_TRUE(process_alive(static_cast<std::uint32_t>(::getpid())));
  // A dead id whose digits occur in a running one (this process's own id): a text search over
  // the process list would call it alive.
  const std::string own = std::to_string(::getpid());
  std::optional<std::uint32_t> dead_prefix;
  for (std::size_t len = own.size() - 1; len > 0 && !dead_prefix; --len) {
    const auto candidate = static_cast<std::uint32_t>(std::stoul(own.substr(0, len)));
    if (candidate != 0 && !fs::exists(fmt::format("/proc/{}", candidate))) dead_prefix = candidate;
  }
  if (!dead_prefix) GTEST_SKIP() << "every prefix of " << own << " is a running process";
  EXPECT_FALSE(process_alive(*dead_prefix));
}

}  // namespace
}  // namespace zelt::governor
