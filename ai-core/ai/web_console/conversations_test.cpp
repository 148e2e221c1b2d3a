// The channel label of a conversation, by the beginning of its id.
#include "ai/web_console/conversations.hpp"

#include <gtest/gtest.h>

namespace zelt::web_console {
namespace {

TEST(ConversationChannelLabel, TheIdsPrefixDecidesByteForByte) {
  const struct {
    const char* id;
    const char* label;
  } cases[] = {
      {"web-1", "Web"},         {"tg-42", "Telegram"}, {"tg-", "Telegram"}, {"wechat-room", "企业微信"},
      {"wx-alice", "个人微信"}, {"http-9", "HTTP"},    {"remote-x", "远程"}, {"http", "本机"},
      {"https-1", "本机"},      {"remote", "本机"},    {"Web-1", "本机"},    {"", "本机"},
      {"2f6c9a1e", "本机"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(conversation_channel_label(c.id), c.label);
  }
}

}  // namespace
}  // namespace zelt::web_console
