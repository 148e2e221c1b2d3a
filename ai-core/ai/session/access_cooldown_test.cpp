#include "ai/session/access_cooldown.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/permissions/permission_category.hpp"

namespace zelt::session {
namespace {

const nlohmann::json kDir = {{"path", "  D:\\work "}};

TEST(AccessCooldown, KeysAndLabels) {
  EXPECT_EQ(access_key("request_directory_access", kDir), "dir:D:\\work");
  EXPECT_EQ(access_key_label("dir:D:\\work"), "D:\\work");
  EXPECT_EQ(access_key("request_directory_access", {{"path", "  "}}), std::nullopt);
  EXPECT_EQ(access_key("request_directory_access", nlohmann::json::object()), std::nullopt);
  EXPECT_EQ(access_key("read_file", kDir), std::nullopt);
  EXPECT_EQ(access_key("request_security_permission", {{"policy", "odd-policy"}}), "odd-policy");
  const auto category = permissions::normalize_permission_category("Curl Wget");
  ASSERT_TRUE(category);
  EXPECT_EQ(access_key("request_security_permission", {{"policy", "Curl Wget"}}), *category);
  EXPECT_EQ(access_key_label(*category), std::string(*permissions::permission_category_label(*category)));
}

TEST(AccessCooldown, ADeclineCoolsDownOverThreeMessages) {
  AccessDeclineState state;
  EXPECT_EQ(access_denial_result("request_directory_access", kDir),
            "用户拒绝了权限申请 `dir:D:\\work`（D:\\work）。请向用户说明需要该权限的原因及影响，不要在本轮自动重试。"
            "用户发送新消息继续对话后，在接下来 3 条用户消息内请勿再次申请同一权限。");
  record_access_denial(state, "request_directory_access", kDir);
  EXPECT_TRUE(state.declined);
  EXPECT_EQ(state.notice, "⏸ 已拒绝权限申请：D:\\work（`dir:D:\\work`）。\n请**发送新消息**继续对话；同一权限在接下来 3 "
                          "条用户消息内不会再次弹出申请。");
  EXPECT_EQ(declined_access_result(state), state.notice);
  auto answer = [](std::uint32_t n) {
    return fmt::format("用户已在近期拒绝权限 `dir:D:\\work`（D:\\work）。冷却中：还需 {} "
                       "条用户消息后才可再次申请。请说明限制、汇报已完成部分，或提供不依赖该权限的替代方案。",
                       n);
  };
  EXPECT_EQ(access_cooldown_answer(state, "request_directory_access", kDir), answer(3));
  tick_access_cooldowns(state);
  EXPECT_FALSE(state.declined);
  EXPECT_EQ(state.notice, std::nullopt);
  EXPECT_EQ(access_cooldown_answer(state, "request_directory_access", kDir), answer(2));
  // Declining again while it cools down starts over at 3.
  record_access_denial(state, "request_directory_access", kDir);
  EXPECT_EQ(access_cooldown_answer(state, "request_directory_access", kDir), answer(3));
  tick_access_cooldowns(state);
  tick_access_cooldowns(state);
  EXPECT_EQ(access_cooldown_answer(state, "request_directory_access", kDir), answer(1));
  tick_access_cooldowns(state);
  EXPECT_EQ(access_cooldown_answer(state, "request_directory_access", kDir), std::nullopt);
  EXPECT_TRUE(state.cooldowns.empty());
}

TEST(AccessCooldown, AnotherToolHasNoKeyAndStartsNoCooldown) {
  AccessDeclineState state;
  EXPECT_EQ(access_denial_result("write_file", kDir), "用户拒绝");
  record_access_denial(state, "write_file", kDir);
  EXPECT_FALSE(state.declined);
  EXPECT_TRUE(state.cooldowns.empty());
  state.other_declined = true;
  state.other_notice = "other";
  EXPECT_EQ(declined_access_result(state), "other");
  clear_decline_state(state);
  EXPECT_EQ(declined_access_result(state), std::nullopt);
}

TEST(AccessCooldown, DeferredAnswersFollowTheReplysOrder) {
  AccessDeclineState state;
  state.deferred = {{"c2", "request_directory_access", "two"}, {"c1", "request_security_permission", "one"},
                    {"gone", "x", "dropped"}};
  std::vector<chat::ToolCall> calls(2);
  calls[0].id = "c1";
  calls[1].id = "c2";
  std::vector<chat::ChatMessage> history;
  deliver_deferred_answers(state, calls, history);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].tool_call_id, "c1");
  EXPECT_EQ(history[0].name, "request_security_permission");
  EXPECT_EQ(*history[0].content_text(), "one");
  EXPECT_EQ(history[1].tool_call_id, "c2");
  EXPECT_EQ(history[1].role, "tool");
  EXPECT_TRUE(state.deferred.empty());
}

}  // namespace
}  // namespace zelt::session
