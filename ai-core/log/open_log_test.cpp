#include "log/open_log.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "base/testing/scoped_temp_dir.hpp"
#include "log/test_support.hpp"

namespace zelt::log {
namespace {

TEST(OpenLogTest, MissingFilesAreReportedAndNotCreated) {
  zelt::testing::ScopedTempDir dir;
  zelt::testing::ScopedEnv data_dir("ZELT_DATA_DIR", dir.path().string());
  const auto logs = dir / "logs";
  const auto main = open_main_log();
  ASSERT_FALSE(main);
  EXPECT_EQ(main.error().message, "日志文件不存在: " + (logs / "zelt-agent.log").string());
  const auto chat = open_chat_log();
  ASSERT_FALSE(chat);
  EXPECT_EQ(chat.error().message, "聊天日志不存在: " + (logs / "zelt-agent-chat.log").string());
  EXPECT_FALSE(std::filesystem::exists(logs));
}

// The desktop's opener is a stand-in on PATH that records what it was asked to open.
TEST(OpenLogTest, OpensTheFileWithTheDesktopOpener) {
  zelt::testing::ScopedTempDir dir;
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                                        "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  zelt::testing::ScopedEnv path("PATH", bin.string() + ":" + (old_path ? old_path : "/usr/bin:/bin"));
  zelt::testing::ScopedEnv data_dir("ZELT_DATA_DIR", dir.path().string());
  std::filesystem::create_directories(dir / "logs");
  testing::write_file(dir / "logs" / "zelt-agent.log", "line\n");

  ASSERT_TRUE(open_main_log());
  // The opener runs detached; give it a bounded while to leave its record.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(bin / "opened") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::read_file(bin / "opened"), (dir / "logs" / "zelt-agent.log").string());
}

}  // namespace
}  // namespace zelt::log
