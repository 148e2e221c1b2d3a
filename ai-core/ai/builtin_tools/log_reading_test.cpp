// The log reading tool over real log files in the test's data directory.
#include "ai/builtin_tools/log_reading.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "log/log.hpp"

namespace zelt::tools::builtin {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ReadLogsTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(log::log_dir()); }
  void TearDown() override {
    std::filesystem::remove(log::main_log_path());
    std::filesystem::remove(log::chat_log_path());
  }
  static void write_log(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static std::string numbered(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }
  // The lines after the header.
  static std::vector<std::string> body_lines(const std::string& result) {
    std::vector<std::string> lines;
    std::size_t start = result.find('\n');
    while (start != std::string::npos) {
      const auto end = result.find('\n', start + 1);
      lines.push_back(result.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
      start = end;
    }
    return lines;
  }
};

TEST_F(ReadLogsTest, TheDefaultShowsTheNewestHundredLinesOfTheMainLog) {
  write_log(log::main_log_path(), numbered(150));
  const auto result = read_log_tool(nlohmann::json::object());
  ASSERT_TRUE(result);
  EXPECT_THAT(*result, StartsWith(fmt::format("运行日志 · {} · 尾部 150 行 · 文件 1 KB · 显示最后 100\n",
                                              log::main_log_path().string())));
  const auto lines = body_lines(*result);
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "line 50");
  EXPECT_EQ(lines.back(), "line 149");
}

TEST_F(ReadLogsTest, LineCountsAreClamped) {
  write_log(log::main_log_path(), numbered(600));
  const struct {
    nlohmann::json lines;
    std::size_t shown;
  } cases[] = {{0, 1}, {9999, 500}, {"7", 100}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.dump());
    const auto result = read_log_tool({{"lines", c.lines}});
    ASSERT_TRUE(result);
    EXPECT_THAT(*result, HasSubstr(fmt::format("显示最后 {}\n", c.shown)));
    EXPECT_EQ(body_lines(*result).size(), c.shown);
  }
}

TEST_F(ReadLogsTest, TheByteBudgetStopsAtTheFirstLineThatDoesNotFit) {
  // 30 lines of 2000 bytes: 23 fit below 48000 bytes (each counted with its line feed).
  std::string text;
  for (int i = 0; i < 30; ++i) text += std::string(1999, 'a' + i % 26) + std::to_string(i % 10) + "\n";
  write_log(log::main_log_path(), text);
  const auto result = read_log_tool(nlohmann::json::object());
  ASSERT_TRUE(result);
  EXPECT_EQ(body_lines(*result).size(), 23u);
}

TEST_F(ReadLogsTest, AFilterInCapitalsMatchesLowerCaseLines) {
  write_log(log::chat_log_path(), "WARN ai.tool x\ninfo y\nwarn ai.tool z\n");
  const auto result = read_log_tool({{"file", "chat"}, {"filter", "  WARN  "}});
  ASSERT_TRUE(result);
  EXPECT_THAT(*result, StartsWith("IDE 聊天审计 · "));
  EXPECT_THAT(*result, HasSubstr(" · 匹配 `WARN` 的 2 条，显示最后 2\nWARN ai.tool x\nwarn ai.tool z"));
  const auto none = read_log_tool({{"file", "chat"}, {"filter", "absent"}});
  EXPECT_THAT(*none, EndsWith(" · 匹配 `absent` 的 0 条，显示最后 0"));
}

TEST_F(ReadLogsTest, AnOverLongNewestMatchGivesTheNote) {
  write_log(log::main_log_path(), "short match\n" + std::string(48000, 'm') + " match\n");
  const auto result = read_log_tool({{"filter", "match"}});
  ASSERT_TRUE(result);
  EXPECT_THAT(*result, EndsWith(" · 匹配 `match` 的 2 条，显示最后 2\n（匹配到的行都超长，已略去）"));
}

TEST_F(ReadLogsTest, UnknownMissingAndUnreadableLogs) {
  EXPECT_EQ(read_log_tool({{"file", "Main"}}),
            std::unexpected(std::string("未知日志 `Main`：file 只接受 main（运行日志）/ chat（IDE 聊天审计）")));
  const std::string empty_text =
      fmt::format("运行日志暂无内容：{}（文件不存在或尚未写入；首次运行属正常）。", log::main_log_path().string());
  EXPECT_EQ(read_log_tool(nlohmann::json::object()), empty_text);
  write_log(log::main_log_path(), "bad \xff\xfe bytes\n");
  EXPECT_EQ(read_log_tool(nlohmann::json::object()), empty_text);
}

}  // namespace
}  // namespace zelt::tools::builtin
