#include "ai/session/live_state.hpp"

#include <gtest/gtest.h>

namespace zelt::session {
namespace {

std::vector<chat::ChatMessage> numbered(std::size_t count) {
  std::vector<chat::ChatMessage> messages;
  for (std::size_t i = 0; i < count; ++i) messages.push_back(chat::text_message("user", std::to_string(i)));
  return messages;
}

std::string first_text(const MessageMirror& mirror) { return *mirror.mirror_messages.front().content_text(); }
std::string last_text(const MessageMirror& mirror) { return *mirror.mirror_messages.back().content_text(); }

TEST(MessageMirror, ANewConversationStartsEmptyAndTakesWhatFollows) {
  MessageMirror mirror;
  auto history = numbered(10);
  mirror_session_messages(mirror, "c1", history);
  EXPECT_EQ(mirror.mirror_conversation_id, "c1");
  EXPECT_TRUE(mirror.mirror_messages.empty());
  EXPECT_EQ(mirror.mirrored_count, 10u);

  history = numbered(13);
  mirror_session_messages(mirror, "c1", history);
  ASSERT_EQ(mirror.mirror_messages.size(), 3u);
  EXPECT_EQ(first_text(mirror), "10");
  EXPECT_EQ(last_text(mirror), "12");

  mirror_session_messages(mirror, "c1", history);
  EXPECT_EQ(mirror.mirror_messages.size(), 3u) << "the same count changes nothing";

  mirror_session_messages(mirror, "c2", numbered(2));
  EXPECT_TRUE(mirror.mirror_messages.empty());
  EXPECT_EQ(mirror.mirrored_count, 2u);
}

TEST(MessageMirror, KeepsTheLast256) {
  const struct {
    std::size_t step_one, step_two;
  } cases[] = {{300, 300}, {200, 300}, {1, 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step_two);
    MessageMirror mirror;
    mirror_session_messages(mirror, "c", {});
    mirror_session_messages(mirror, "c", numbered(c.step_one));
    mirror_session_messages(mirror, "c", numbered(c.step_two));
    ASSERT_EQ(mirror.mirror_messages.size(), std::min<std::size_t>(c.step_two, kMirrorCapacity));
    EXPECT_EQ(first_text(mirror), std::to_string(c.step_two - mirror.mirror_messages.size()));
    EXPECT_EQ(last_text(mirror), std::to_string(c.step_two - 1));
    EXPECT_EQ(mirror.mirrored_count, c.step_two);
  }
}

TEST(MessageMirror, AShorterHistoryEmptiesIt) {
  MessageMirror mirror;
  mirror_session_messages(mirror, "c", {});
  mirror_session_messages(mirror, "c", numbered(5));
  ASSERT_EQ(mirror.mirror_messages.size(), 5u);
  mirror_session_messages(mirror, "c", numbered(2));
  EXPECT_TRUE(mirror.mirror_messages.empty());
  EXPECT_EQ(mirror.mirrored_count, 2u);
  mirror_session_messages(mirror, "c", numbered(4));
  ASSERT_EQ(mirror.mirror_messages.size(), 2u);
  EXPECT_EQ(first_text(mirror), "2");
}

}  // namespace
}  // namespace zelt::session
