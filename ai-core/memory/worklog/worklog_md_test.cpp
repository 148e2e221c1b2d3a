// The work-log file with an injected clock: the entry form, once per day, the header of a
// project's file, the 64 KiB tail and the line lookup.
#include "memory/worklog/worklog_md.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::memory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& path) { return base::read_file_bytes(path).value_or(std::nullopt).value_or(""); }

class WorklogMdTest : public ::testing::Test {
 protected:
  base::WallClock at(base::WallTime when) {
    return [when] { return when; };
  }
  static std::string stamp(base::WallTime when) { return base::local_time_text(when, "%Y-%m-%d %H:%M"); }
  const base::WallTime day1_ = base::WallTime(std::chrono::seconds(1767225600)) + 10h;  // a morning
  const base::WallTime day2_ = day1_ + 24h;
  zelt::testing::ScopedTempDir root_;
};

TEST_F(WorklogMdTest, PathsWithAndWithoutAProject) {
  EXPECT_EQ(worklog_md_path(fs::path("/p")), fs::path("/p/.zelt-agent/worklog.md"));
  EXPECT_EQ(worklog_md_path(std::nullopt), base::data_path("ai") / "worklog.md");
  EXPECT_EQ(task_worklog_path(fs::path("/p"), "t1").value(), fs::path("/p/.zelt-agent/tasks/t1/worklog.md"));
  EXPECT_EQ(task_worklog_path(std::nullopt, "t1").value(), base::data_path("ai") / "tasks" / "t1" / "worklog.md");
  for (const char* bad : {"..", "a/b", "", "x\ny"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(task_worklog_path(fs::path("/p"), bad));
  }
  config::testing::LogLines log;
  EXPECT_FALSE(append_task_worklog_md(root_.path(), "../escape", "c", "", "", at(day1_)));
  EXPECT_EQ(log.count("[WARN ] [ai.worklog] 工作日志写入失败（../escape）: "), 1u);
  EXPECT_FALSE(fs::exists(root_.path() / ".zelt-agent" / "escape"));
  EXPECT_TRUE(append_task_worklog_md(root_.path(), "t1", "c", "", "", at(day1_)));
  EXPECT_TRUE(fs::exists(root_.path() / ".zelt-agent" / "tasks" / "t1" / "worklog.md"));
}

TEST_F(WorklogMdTest, EntriesOncePerDayWithTheHeaderOfAProject) {
  const fs::path file = worklog_md_path(root_.path());
  config::testing::LogLines log;
  EXPECT_FALSE(append_worklog_md(file, root_.path(), "  ", "next", "src", at(day1_)));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(append_worklog_md(file, root_.path(), " first\nline ", "do\nmore", " state ", at(day1_)));
  EXPECT_FALSE(append_worklog_md(file, root_.path(), "first\nline", "do more", "state", at(day1_ + 1h)));
  EXPECT_FALSE(append_worklog_md(file, root_.path(), "first line", "", "", at(day1_ + 2h)));  // a substring of today's
  EXPECT_TRUE(append_worklog_md(file, root_.path(), "first line", "", "", at(day2_)));
  const std::string entry = "- [" + stamp(day1_) + "] first line | 下一步: do more | 出处: state";
  EXPECT_EQ(read(file),
            "# 工作日志（AI 自动追加）\n"
            "> 每行 `- [时间] 结论 | 下一步 | 出处`。**只追加、不重写**；同一天同一件事只记一次。\n"
            "> 这是 AI 给自己下次接着干用的线，压了上下文或重启后靠它接上。\n"
            "\n" +
                entry + "\n- [" + stamp(day2_) + "] first line\n");
  EXPECT_EQ(log.count("[INFO ] [ai.worklog] 工作日志 +1（" + file.string() + "）：- [" + stamp(day1_) + "] first line"),
            1u);

  const fs::path plain = root_.path() / "data" / "worklog.md";
  EXPECT_TRUE(append_worklog_md(plain, std::nullopt, "no header", "", "", at(day1_)));
  EXPECT_EQ(read(plain), "- [" + stamp(day1_) + "] no header\n");
}

TEST_F(WorklogMdTest, AWriteThatFailsIsLoggedAndGivesFalse) {
  const fs::path blocker = root_.path() / "file";
  std::ofstream(blocker) << "x";
  config::testing::LogLines log;
  EXPECT_FALSE(append_worklog_md(blocker / "worklog.md", std::nullopt, "c", "", "", at(day1_)));
  EXPECT_EQ(log.count("[WARN ] [ai.worklog] 工作日志写入失败（" + (blocker / "worklog.md").string() + "）: "), 1u);
}

TEST_F(WorklogMdTest, ReadersSeeTheCompleteLinesOfTheLast64KiB) {
  const fs::path file = root_.path() / "worklog.md";
  EXPECT_EQ(worklog_tail_lines(file, 15), "");
  EXPECT_FALSE(find_worklog_line(file, "x"));
  {
    std::ofstream out(file, std::ios::binary);
    out << "- [old] needle first\n";
    for (int i = 0; i < 2000; ++i) out << "- [filler " << i << "] " << std::string(40, 'f') << "\r\n";
    out << "- [new] needle last\n";
  }
  ASSERT_GT(fs::file_size(file), kWorklogTailBytes);
  const auto tail = read_file_tail(file, kWorklogTailBytes);
  ASSERT_TRUE(tail);
  EXPECT_TRUE(tail->starts_with("- [filler ")) << tail->substr(0, 40);
  EXPECT_EQ(worklog_tail_lines(file, 2), "- [filler 1999] " + std::string(40, 'f') + "\n- [new] needle last");
  EXPECT_EQ(find_worklog_line(file, "needle"), "- [new] needle last");
  EXPECT_EQ(find_worklog_line(file, "first"), std::nullopt);  // beyond the tail
  EXPECT_EQ(find_worklog_line(file, "  "), std::nullopt);

  std::ofstream(file, std::ios::binary) << std::string(70000, 'a');  // no line feed in the tail
  EXPECT_FALSE(read_file_tail(file, kWorklogTailBytes));
  EXPECT_EQ(worklog_tail_lines(file, 15), "");
}

}  // namespace
}  // namespace zelt::memory
