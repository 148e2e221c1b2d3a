// The process-wide log. Each case runs in a forked child, because the log's state is set once
// per process; the parent only reads the files the child left.
#include "log/log.hpp"

#include <gtest/gtest.h>

#include "base/early_log.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/tail.hpp"
#include "log/test_support.hpp"

namespace zelt::log {
namespace {

using testing::run_in_child;

// Strips the "[time stamp] " prefix of each line.
std::vector<std::string> without_stamps(std::vector<std::string> lines) {
  for (auto& line : lines)
    if (line.size() > 22 && line[0] == '[') line.erase(0, 22);
  return lines;
}

TEST(ProcessLogTest, SetUpWritesTheEarlyLogInOrderThenTakesNewEntriesDirectly) {
  zelt::testing::ScopedTempDir dir;
  const auto custom = dir / "custom" / "main.log";
  const auto child = run_in_child([&] {
    ::setenv("ZELT_DATA_DIR", dir.path().c_str(), 1);
    base::push_log_ring("INFO", "paths", "one");
    base::push_log_ring("WARN", "tls", "two");
    base::push_log_ring("ERROR", "state", "three");
    base::push_log_ring("DEBUG", "misc", "four");
    init_log_at(custom, Announce::No);
    base::push_log_ring("WARN", "paths", "five");
    info("app", "six");
    init_log_at(dir / "other.log", Announce::No);  // the first path stays
    info("app", "seven");
    return 0;
  });
  ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
  EXPECT_EQ(without_stamps(tail_lines(custom, 20)),
            (std::vector<std::string>{"[INFO ] [paths] one", "[WARN ] [tls] two",
                                      "[ERROR] [state] three", "[INFO ] [misc] four",
                                      "[WARN ] [paths] five", "[INFO ] [app] six",
                                      "[INFO ] [app] seven"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "other.log"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));  // ready for the chat log
}

TEST(ProcessLogTest, InitLogFilesAnnouncesBothFilesAndChatLinesFollow) {
  zelt::testing::ScopedTempDir dir;
  const auto child = run_in_child([&] {
    ::setenv("ZELT_DATA_DIR", dir.path().c_str(), 1);
    write_chat_log_line(Level::Info, "early", std::nullopt, "dropped", "before set-up");
    const auto path = init_log_files();
    if (path != dir / "logs" / "zelt-agent.log" || current_log_path() != path) return 2;
    write_chat_log_line(Level::Info, "vscode", std::nullopt, "open", "hello");
    write_chat_log_line(Level::Warn, "vscode", "c-42", "send", std::string(400, 'z'));
    return 0;
  });
  ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
  const auto logs = dir / "logs";
  EXPECT_EQ(without_stamps(tail_lines(logs / "zelt-agent.log", 5)),
            (std::vector<std::string>{
                "[INFO ] [app] Zelt Agent 启动 · 日志: " + (logs / "zelt-agent.log").string(),
                "[INFO ] [app] IDE 聊天审计: " + (logs / "zelt-agent-chat.log").string()}));
  EXPECT_EQ(without_stamps(tail_lines(logs / "zelt-agent-chat.log", 5)),
            (std::vector<std::string>{
                "[INFO ] [ide.chat] client=vscode conv=- event=open hello",
                "[WARN ] [ide.chat] client=vscode conv=c-42 event=send " + std::string(400, 'z')}));
}

TEST(ProcessLogTest, FirstLineSetsTheLogUpQuietly) {
  zelt::testing::ScopedTempDir dir;
  const auto child = run_in_child([&] {
    ::setenv("ZELT_DATA_DIR", dir.path().c_str(), 1);
    if (current_log_path() != dir / "logs" / "zelt-agent.log") return 2;
    warn("ai.session", "first");
    ::setenv("ZELT_DATA_DIR", (dir / "moved").c_str(), 1);
    warn("ai.session", "second");  // the file stays where it was set up
    if (current_log_path() != dir / "logs" / "zelt-agent.log") return 3;
    return 0;
  });
  ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
  EXPECT_EQ(without_stamps(tail_lines(dir / "logs" / "zelt-agent.log", 5)),
            (std::vector<std::string>{"[WARN ] [ai.session] first", "[WARN ] [ai.session] second"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "moved"));
}

}  // namespace
}  // namespace zelt::log
