// The reply that ends a remote turn and the chat key sanitiser.
#include "ai/remote/turn_texts.hpp"

#include <gtest/gtest.h>

#include "ai/chat/chat_message.hpp"
#include "ai/remote/pool.hpp"
#include "ai/session/session.hpp"

namespace zelt::remote {
namespace {

TEST(TurnTextsReply, TheNewestAnswerThatSaysSomething) {
  session::Session session;
  EXPECT_FALSE(last_reply_text(session));
  session.mutable_history().push_back(chat::text_message("assistant", " the earlier answer \n"));
  session.mutable_history().push_back(chat::text_message("assistant", "✓ 完成"));
  session.mutable_history().push_back(chat::text_message("user", "more"));
  EXPECT_EQ(last_reply_text(session), " the earlier answer \n") << "untrimmed, a placeholder passed over";

  for (const char* placeholder : {"  ", "✓ 完成", "（无回复）", "2 项操作待确认"})
    session.mutable_ui_messages().push_back(chat::UiMessage{.role = chat::UiRole::Assistant, .text = placeholder});
  EXPECT_EQ(last_reply_text(session), " the earlier answer \n") << "no displayed message qualifies";
  session.mutable_ui_messages().insert(session.mutable_ui_messages().begin(),
                                       chat::UiMessage{.role = chat::UiRole::Assistant, .text = "shown"});
  session.mutable_ui_messages().push_back(chat::UiMessage{.role = chat::UiRole::User, .text = "a question"});
  EXPECT_EQ(last_reply_text(session), "shown");

  EXPECT_EQ(no_text_summary_text(true), "Done (the model produced no text summary)");
  EXPECT_EQ(no_text_summary_text(false), "操作已完成（模型未生成文字总结）");
}

TEST(TurnTextsName, EveryCharacterOutsideAsciiLettersAndDigitsIsOneUnderscore) {
  EXPECT_EQ(sanitize_alnum_component("团队:ab-1"), "___ab_1");
  EXPECT_EQ(sanitize_alnum_component("Ab9"), "Ab9");
}

}  // namespace
}  // namespace zelt::remote
