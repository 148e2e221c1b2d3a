#include "ai/ingress/planning_heuristics.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelt::ingress {
namespace {

TEST(PlanningHeuristics, SkipPlanningAndProjectTasks) {
  const struct {
    std::string text;
    bool skip;
    bool project;
  } cases[] = {
      {"直接做吧", true, false},
      {"No Plan needed", true, false},
      {"实现一个用户登录系统，然后部署", false, true},
      {"部署", false, false},                      // under 8 characters
      {"为什么要重构这个系统？", false, false},       // an explanatory question
      {"fix the api", false, false},                // an area word, 11 characters
      {"fix the api!", false, true},                // 12 characters
      {"fix the thing then tell me", false, false},  // a sequence word under 40 characters
      {"fix the thing in the office then tell me all", false, true},
      {"refactor our platform", false, false},       // a scope word alone
      {"refactor our platform；清理旧的接口代码", false, true},  // scope, area word "接口"
      {"please just write a poem", false, false},    // no build verb
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(asks_to_skip_planning(c.text), c.skip);
    EXPECT_EQ(looks_like_project_task(c.text), c.project);
  }
}

TEST(PlanningHeuristics, MultiStepRequests) {
  const std::string three_semicolons = "整理一下目录结构；更新说明文档内容；检查配置文件格式";
  const struct {
    std::string text;
    bool board_has_tasks;
    bool multi_step;
  } cases[] = {
      {three_semicolons, false, true},
      {three_semicolons, true, false},  // the board already has tasks
      {"整理一下目录结构、更新说明文档内容、检查配置文件格式", false, false},  // "、" does not cut
      {"organise the folder tree, update the docs, check config files", false, false},  // nor ","
      {"Implement the parser, then add tests", false, true},
      {"IMPLEMENT the parser, THEN ADD TESTS", false, false},  // step verbs are matched as written
      {"请给张三发邮件，告诉他会议改到周五，然后抄送李四", false, false},  // a short mail request
      {"a;b;c", false, false},  // under 32 bytes
      {"what is the difference between tests, and then fix them?", false, false},  // a question
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(looks_like_multi_step_request(c.text, c.board_has_tasks), c.multi_step);
  }
}

TEST(PlanningHeuristics, ToolCallEstimates) {
  const struct {
    std::string text;
    ToolCallEstimate estimate;
  } cases[] = {
      {"", {2, 2, 3, "high", "small"}},
      {std::string(300, 'a'), {2, 2, 5, "low", "small"}},
      {"fix src/main.rs and src/lib.rs, run npm test", {11, 8, 14, "high", "small"}},
      // One file over 200 characters: medium; the "." of the name cuts a clause.
      {"look at README.md " + std::string(300, 'b'), {4, 2, 7, "medium", "small"}},
      {std::string(4001, 'c'), {2, 2, 5, "low", "large"}},
      {"see a/1 b/2 c/3 d/4 " + std::string(801, 'd'), {6, 4, 8, "high", "medium"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(estimate_tool_calls(c.text), c.estimate);
  }
}

}  // namespace
}  // namespace zelt::ingress
