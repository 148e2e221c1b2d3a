// The reader of `task.durable_inbox_mode`: the words it takes, its errors, the one "on" it writes,
// and the legacy notice that a process logs once, also when many threads read legacy words at
// the same moment.
//
// The notice's flag lives for the whole process and is never reset, so every test that reads a
// legacy word does so in a forked child with a log file of its own; the parent then reads that
// file.
#include "ai/config/durable_inbox_mode.hpp"

#include <stdlib.h>

#include <filesystem>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/agent_task_settings.hpp"
#include "ai/config/feature_records_testing.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

constexpr std::string_view kTarget = "[inbox.mode_legacy_mapped]";

TEST(DurableInboxMode, TakesOnInAnyCaseAndRefusesOtherWords) {
  for (const char* text : {R"("on")", R"(" ON ")", "\"\\tOn\\u3000\""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_both<DurableInboxMode>(text), DurableInboxMode::On);
  }
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"("enabled")", "unknown variant `enabled`, expected one of `on`, `off`, `shadow`"},
      {R"(" ENABLED ")", "unknown variant `enabled`, expected one of `on`, `off`, `shadow`"},
      {R"("auto")", "unknown variant `auto`, expected one of `on`, `off`, `shadow`"},
      {R"("")", "unknown variant ``, expected one of `on`, `off`, `shadow`"},
      // Only A to Z are lowered.
      {R"("ÖN")", "unknown variant `Ön`, expected one of `on`, `off`, `shadow`"},
      {"true", "invalid type: boolean `true`, expected a string"},
      {"1", "invalid type: integer `1`, expected a string"},
      {"null", "invalid type: null, expected a string"},
      // Only a JSON string is a mode; the one-member object form of enumerations is not.
      {R"({"on": null})", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<DurableInboxMode>(c.text), c.error);
  }
  EXPECT_EQ(testing::read_text<DurableInboxMode>(R"(  "auto")").error().message,
            "unknown variant `auto`, expected one of `on`, `off`, `shadow` at line 1 column 8");
}

TEST(DurableInboxMode, WritesOnInEveryForm) {
  EXPECT_EQ(record::to_text_compact(DurableInboxMode::On), R"("on")");
  EXPECT_EQ(record::to_text_pretty(DurableInboxMode::On), R"("on")");
  EXPECT_EQ(record::to_json(DurableInboxMode::On), nlohmann::json("on"));
}

// A temporary folder for one child's log file.
class LegacyNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelt-inbox-notice-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path log_path() const { return dir_ / "zelt-agent.log"; }

  // Runs `body` in a child whose log is log_path(); the child's exit code is 0 when `body` held.
  void run_with_log(const std::function<bool()>& body) {
    const std::filesystem::path path = log_path();
    const auto result = log::testing::run_in_child([&] {
      // The chat log goes to the data directory: the test's own folder, never the user's.
      ::setenv("ZELT_DATA_DIR", dir_.c_str(), 1);
      log::init_log_at(path, log::Announce::No);
      // When an earlier test of this binary fixed the log elsewhere, the child inherited that log
      // and writes there; the lines written while `body` runs are copied to log_path().
      const std::filesystem::path actual = log::current_log_path();
      const std::size_t start = log::testing::read_file(actual).size();
      const bool held = body();
      if (actual != path) log::testing::write_file(path, log::testing::read_file(actual).substr(start));
      return held ? 0 : 1;
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
  }

  // The log lines under the notice's target.
  std::vector<std::string> notice_lines() const {
    std::vector<std::string> out;
    std::istringstream in(log::testing::read_file(log_path()));
    for (std::string line; std::getline(in, line);) {
      if (line.find(kTarget) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  std::filesystem::path dir_;
};

TEST_F(LegacyNotice, FirstLegacyWordIsLoggedOnceAsWritten) {
  run_with_log([] {
    bool ok = bool(record::from_text<DurableInboxMode>(R"(" ON ")"));  // not legacy: no line
    ok = ok && bool(record::from_text<DurableInboxMode>(R"(" Shadow ")"));
    auto value = record::parse_json(R"("off")");
    ok = ok && value && bool(record::from_json<DurableInboxMode>(*value));
    ok = ok && bool(record::from_text<DurableInboxMode>(R"("SHADOW")"));
    return ok;
  });
  const auto lines = notice_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[INFO ] [inbox.mode_legacy_mapped] durable_inbox_mode= Shadow  已废弃，按 on 处理"),
            std::string::npos)
      << lines[0];
}

TEST_F(LegacyNotice, EightThreadsReadingLegacyConfigurationsLogOneLine) {
  constexpr int kThreads = 8;
  run_with_log([] {
    std::latch start(kThreads);
    std::vector<int> results(kThreads, 0);
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
          const std::string text = std::string(R"({"profile": "long_running", "durable_inbox_mode": ")") +
                                   (i % 2 ? "off" : "shadow") + R"("})";
          start.arrive_and_wait();
          int ok = 0;
          for (int round = 0; round < 50; ++round) {
            // Half the threads on the text road, half on the value road.
            Result<AgentTaskSettings> read = i < kThreads / 2 ? testing::read_text<AgentTaskSettings>(text)
                                                              : testing::read_value<AgentTaskSettings>(text);
            ok += read && read->profile == TaskProfile::LongRunning;
          }
          results[i] = ok;
        });
      }
    }
    for (int ok : results) {
      if (ok != 50) return false;
    }
    return true;
  });
  const auto lines = notice_lines();
  ASSERT_EQ(lines.size(), 1u);
  const bool shadow = lines[0].ends_with("durable_inbox_mode=shadow 已废弃，按 on 处理");
  const bool off = lines[0].ends_with("durable_inbox_mode=off 已废弃，按 on 处理");
  EXPECT_TRUE(shadow || off) << lines[0];
}

}  // namespace
}  // namespace zelt::config
