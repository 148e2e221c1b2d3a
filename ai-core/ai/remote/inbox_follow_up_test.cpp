#include "ai/remote/inbox_follow_up.hpp"

#include <gtest/gtest.h>

#include "ai/remote/dingtalk_heartbeat.hpp"
#include "log/log.hpp"
#include "log/tail.hpp"

namespace zelt::remote {
namespace {

class InboxFollowUp : public ::testing::Test {
 protected:
  void TearDown() override { install_inbox_follow_up_services({}); }
};

TEST_F(InboxFollowUp, TheReplyGoesToTheChatUnlessItIsBlank) {
  struct Case {
    std::string reply;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases{{"  \n\u3000", {}}, {"", {}}, {"  好的，已改为周五 \n", {"  好的，已改为周五 \n"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    std::vector<std::string> asked, sent;
    install_inbox_follow_up_services(
        {[&](const config::AiConfig&, std::string_view source, std::string_view text) {
           asked.push_back(std::string(source) + "|" + std::string(text));
           return c.reply;
         },
         [&](std::string_view source, std::string_view reply) {
           EXPECT_EQ(source, "telegram:42");
           sent.emplace_back(reply);
         }});
    answer_inbox_leftovers_thread({{}, "telegram:42", "改成周五\n还有地址"});
    EXPECT_EQ(asked, (std::vector<std::string>{"telegram:42|改成周五\n还有地址"}));
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(InboxFollowUp, WithoutTheInboundHandlingNothingIsSent) {
  int sent = 0;
  install_inbox_follow_up_services({{}, [&](std::string_view, std::string_view) { ++sent; }});
  answer_inbox_leftovers_thread({{}, "wechat:1", "x"});
  EXPECT_EQ(sent, 0);
}

TEST(DingtalkHeartbeat, ABeatIsOneInfoLine) {
  log::ensure_log_initialized();
  dingtalk_heartbeat_beat();
  const auto lines = log::tail_lines(log::current_log_path(), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[INFO ] [dingtalk] 钉钉 bot 心跳正常"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace zelt::remote
