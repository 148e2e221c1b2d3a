#include "ai/session/delegation/explicit_request.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::delegation {
namespace {

TEST(ExplicitDelegationRequest, RequestsAreRecognisedConservatively) {
  const std::vector<std::string> agents = {"coder", "reviewer", "测试员"};
  const struct {
    const char* message;
    bool request;
  } cases[] = {
      {"", false},
      {"   ", false},
      {"把这个任务交给子Agent去做", true},
      {"能交给子agent处理吗", false},
      {"交给子agent处理？", false},
      {"不要委派给别人，自己来", false},
      {"委派给你", false},
      {"委派给你们团队的 reviewer", true},
      {"让 REVIEWER 检查一下这段代码", true},
      {"reviewer 检查一下", false},
      {"让reviewer", false},
      {"请测试员 跑一下测试", true},
      {"delegate to reviewer", true},
      {"delegate to-do list cleanup", false},
      {"为什么要委派给子代理", false},
      {"Please hand this to the team", true},
      {"do not delegate to anyone", false},
      {"do not delegate, hand this to qa", true},
      {"先看日志。然后让 coder 修复它", true},
      {"explain how to delegate the task to a sub-agent", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(is_explicit_delegation_request(c.message, agents), c.request);
  }
}

}  // namespace
}  // namespace zelt::delegation
