#include "ai/session/topic_candidates.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace zelt::session {
namespace {

conversation::ConversationMeta meta(std::string id, std::string title) {
  conversation::ConversationMeta m;
  m.id = std::move(id);
  m.title = std::move(title);
  m.updated_at = 1700;
  return m;
}

TEST(TopicCandidatesTest, Scores) {
  struct Case {
    std::string title, message;
    std::optional<std::uint64_t> score;
  };
  const std::vector<Case> cases = {
      {"Release notes", "notes", 109},  // 9 of its characters occur in the message, and it contains it
      {"Release notes", "zzz", 0},
      {"周报整理", "整理周报", 4},
      {"周报整理", "周报", 102},
      {"ÉTÉ", "été", 103},
      {"abc", "", 0},
      {"   ", "notes", std::nullopt},
      {"", "notes", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " / " + c.message);
    const auto got = score_topic_candidate(meta("t1", c.title), "current", c.message);
    ASSERT_EQ(got.has_value(), c.score.has_value());
    if (!got) continue;
    EXPECT_EQ(got->score, *c.score);
    EXPECT_EQ(got->id, "t1");
    EXPECT_EQ(got->updated_at, 1700);
  }
  EXPECT_EQ(score_topic_candidate(meta("current", "Release notes"), "current", "notes"), std::nullopt);
}

}  // namespace
}  // namespace zelt::session
