#include "ai/terminal/session_listing.hpp"

#include <gtest/gtest.h>

#include "base/text_truncate.hpp"

namespace zelt::terminal {
namespace {

conversation::ConversationMeta meta(std::string id, std::string agent, std::uint64_t turns, std::string title,
                                    std::string root = {}) {
  conversation::ConversationMeta m;
  m.id = std::move(id);
  m.agent_id = std::move(agent);
  m.turn_count = turns;
  m.title = std::move(title);
  m.project_root = std::move(root);
  return m;
}

TEST(SessionListing, HeaderHasTheFixedWidthsAndEightyDashes) {
  EXPECT_EQ(session_listing_header(), std::string("ID") + std::string(36, ' ') + " AGENT" + std::string(7, ' ') +
                                          " TURNS  TITLE\n" + std::string(80, '-') + "\n");
}

TEST(SessionListing, RowsPadByCharactersAndNeverCutTheColumns) {
  const struct {
    const char* name;
    conversation::ConversationMeta meta;
    ProjectColumn project;
    std::string row;
  } cases[] = {
      {"plain", meta("abc", "assistant", 3, "你好"), ProjectColumn::Hidden,
       "abc" + std::string(35, ' ') + " assistant   " + "     3  你好\n"},
      {"a long agent pushes the columns", meta("abc", "a-very-long-agent-id", 12, "t"), ProjectColumn::Hidden,
       "abc" + std::string(35, ' ') + " a-very-long-agent-id " + "   12  t\n"},
      {"title of 36 characters stays whole", meta("x", "a", 1, std::string(36, 'T')), ProjectColumn::Hidden,
       "x" + std::string(37, ' ') + " a" + std::string(11, ' ') + "     1  " + std::string(36, 'T') + "\n"},
      {"title of 37 characters is cut", meta("x", "a", 1, std::string(36, 'T') + "U"), ProjectColumn::Hidden,
       "x" + std::string(37, ' ') + " a" + std::string(11, ' ') + "     1  " + std::string(36, 'T') + "…\n"},
      {"a 25-character project shows its last 19", meta("x", "a", 1, "t", "/abcdefghijklmnopqrstuvwx"),
       ProjectColumn::Shown, "x" + std::string(37, ' ') + " a" + std::string(11, ' ') + "     1  t @…fghijklmnopqrstuvwx\n"},
      {"a 24-character project shows whole", meta("x", "a", 1, "t", "/abcdefghijklmnopqrstuvw"), ProjectColumn::Shown,
       "x" + std::string(37, ' ') + " a" + std::string(11, ' ') + "     1  t @/abcdefghijklmnopqrstuvw\n"},
      {"the chat's listing shows no project", meta("x", "a", 1, "t", "/p"), ProjectColumn::Hidden,
       "x" + std::string(37, ' ') + " a" + std::string(11, ' ') + "     1  t\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_listing_row(c.meta, c.project), c.row);
  }
}

TEST(SessionListing, TitlesCountCharactersNotBytes) {
  std::string chinese;
  for (int i = 0; i < 37; ++i) chinese += "字";
  const std::string row = session_listing_row(meta("x", "a", 1, chinese), ProjectColumn::Hidden);
  EXPECT_TRUE(row.ends_with(std::string(base::prefix_chars(chinese, 36)) + "…\n"));
}

}  // namespace
}  // namespace zelt::terminal
