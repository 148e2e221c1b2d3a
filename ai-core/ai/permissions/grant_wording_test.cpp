#include "ai/permissions/grant_wording.hpp"

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

using Tools = std::vector<RequestedTool>;
constexpr auto Turn = GrantScope::Turn;
constexpr auto Always = GrantScope::Always;

TEST(GrantWordingTest, MessagesAndTheToolsTheyAskFor) {
  const struct {
    const char* message;
    Tools expected;
  } cases[] = {
      {"以后都用浏览器打开网页", {{"browser", Always}}},
      {"别用浏览器", {}},
      {"能不能用浏览器？", {}},
      {"请用 read_file 读一下配置。以后也一直用 web_search 查资料", {{"read_file", Turn}, {"web_search", Always}}},
      {"from now on, use web_search", {{"web_search", Always}}},
      {"Can you use web_search?", {}},
      {"we used to use git", {}},
      {"请用 `read_file` 看看", {}},
      {"看这个：\n```\nuse read_file\n```\n就这样", {}},
      {"  ```sh\r\nuse read_file\r\n```\r\n", {}},
      {"应用 read_file", {}},
      {"用 read_file", {{"read_file", Turn}}},
      {"use read_file_extra", {}},
      {"use Read_File", {{"read_file", Turn}}},
      {"use read_file; from now on use read_file", {{"read_file", Always}}},
      {"use read_file and memory_search", {{"memory_search", Turn}}},
      {"use send_email now", {{"email", Turn}}},
      {"帮我发邮件给老板", {{"email", Turn}}},
      {"以后可以用数据库查一下", {{"database", Always}}},
      {"在笔记本里跑一下", {{"notebook", Turn}}},
      {"创建一个定时任务", {{"automation", Turn}}},
      {"我觉得 read_file 不错", {}},
      {"上次用过 read_file", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(parse_persistent_grant_request(c.message), c.expected);
  }
}

TEST(GrantWordingTest, WholeWordsIgnoreCaseAndStopAtWordCharacters) {
  const struct {
    const char* text;
    const char* word;
    bool found;
  } cases[] = {{"use read_file now", "read_file", true}, {"READ_FILE", "read_file", true},
               {"read_file_extra", "read_file", false}, {"xread_file", "read_file", false},
               {"(read_file)", "read_file", true},      {"读read_file读", "read_file", true},
               {"read_file2 read_file", "read_file", true}, {"anything", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(contains_word(c.text, c.word), c.found);
  }
}

}  // namespace
}  // namespace zelt::permissions
