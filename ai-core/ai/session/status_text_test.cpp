#include "ai/session/status_text.hpp"

#include <gtest/gtest.h>

#include "i18n/message_ids.hpp"

namespace zelt::session {
namespace {

TEST(StatusText, TheSessionStatusLinesInBothLanguagesWithTheirArguments) {
  const struct {
    std::string_view key;
    std::initializer_list<i18n::MessageArg> args;
    const char* en;
    const char* zh;
  } cases[] = {
      {i18n::msg::kCommonCoreStatusDelegationDone, {}, "The delegated task is finished.", "委派任务已完成"},
      {i18n::msg::kCommonCoreStatusRejectedStopped,
       {{"tool", "run_shell_command"}},
       "You rejected run_shell_command; the turn stopped.",
       "已拒绝 run_shell_command，本轮已停止"},
      {i18n::msg::kCommonCoreStatusRejectedTool,
       {{"tool", "write_file"}, {"remaining", "2"}},
       "You rejected write_file; 2 more tool calls go on.",
       "已拒绝 write_file，其余 2 个工具调用继续执行"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(render_status_text(true, c.key, c.args), c.en);
    EXPECT_EQ(render_status_text(false, c.key, c.args), c.zh);
  }
}

TEST(StatusText, UnknownKeysFallBackAsTheCataloguesDo) {
  // A key no catalogue has comes back as the key, its arguments put in.
  EXPECT_EQ(render_status_text(true, "common-core-status-no-such-line"), "common-core-status-no-such-line");
  EXPECT_EQ(render_status_text(false, "common-core-status-no-such-line"), "common-core-status-no-such-line");
  EXPECT_EQ(render_status_text(false, "status {tool}", {{"tool", "grep"}}), "status grep");
  // A message that lacks one of its arguments cannot be formatted in any locale: the key again.
  EXPECT_EQ(render_status_text(true, i18n::msg::kCommonCoreStatusRejectedTool, {{"tool", "x"}}),
            i18n::msg::kCommonCoreStatusRejectedTool);
}

}  // namespace
}  // namespace zelt::session
