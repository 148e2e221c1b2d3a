#include "ai/permissions/tool_open_notice.hpp"

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

TEST(ToolOpenNotice, SixTextsFromTheCatalogues) {
  using config::PromptLanguage;
  const struct {
    PromptLanguage language;
    GrantScope scope;
    const char* text;
  } cases[] = {
      {PromptLanguage::En, GrantScope::Turn,
       "✅ Tool `web_search` is available for this turn (explicit user instruction); confirmation policy is unchanged."},
      {PromptLanguage::En, GrantScope::Session,
       "✅ Tool `web_search` is available for this session (current project); it expires on restart or project "
       "switch."},
      {PromptLanguage::En, GrantScope::Always,
       "✅ Tool `web_search` is now available long-term (all agents, including future ones; all projects). High-risk "
       "tools still ask for confirmation; revoke in Settings → Tool grants."},
      {PromptLanguage::Zh, GrantScope::Turn, "✅ 已按你的显式指令开放工具 `web_search`（本回合）；确认策略不变。"},
      {PromptLanguage::Zh, GrantScope::Session, "✅ 已在本会话（当前项目）开放工具 `web_search`；重启或切换项目后失效。"},
      {PromptLanguage::Zh, GrantScope::Always,
       "✅ 已长期开放工具 `web_search`（所有 Agent，含以后新建；所有项目）。高风险工具执行前仍会确认；可在 设置 → "
       "工具授权 撤销。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tool_open_notice(c.language, "web_search", c.scope), c.text);
  }
}

}  // namespace
}  // namespace zelt::permissions
