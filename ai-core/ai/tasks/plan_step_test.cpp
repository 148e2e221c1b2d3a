#include "ai/tasks/plan_step.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using Texts = std::vector<std::string>;
using Numbers = std::vector<std::uint64_t>;

PlanStep only_step(std::string_view detail) {
  auto steps = parse_plan_steps(detail);
  EXPECT_EQ(steps.size(), 1u) << detail;
  return steps.empty() ? PlanStep{} : steps[0];
}

// The three readers on one step value each, as the task board calls them.
TEST(PlanSteps, TheStepReadersOnOneValue) {
  using nlohmann::json;
  const struct {
    const char* step;
    Texts paths;
    const char* text;
    Numbers depends;
  } cases[] = {
      {R"({"paths":null,"allowed_paths":["a"]})", {}, "", {}},
      {R"({"paths":"a;b,, \n c "})", {"a", "b", "c"}, "", {}},
      {R"({"path_prefixes":[" x ",7,""]})", {"x"}, "", {}},
      {R"({"title":"读","description":"读"})", {}, "读", {}},
      {R"({"title":"读","desc":"看文件"})", {}, "读 —— 看文件", {}},
      {R"({"description":"","summary":"   ","name":"名字"})", {}, "名字", {}},
      {R"({"depends_on":"1,2;3 +4 x 0"})", {}, "", {1, 2, 3, 4}},
      {R"({"depends":[2,"3",0,1.5,-1,"2"]})", {}, "", {2, 3, 2}},
      {R"({"depends_on":0,"depends":[1]})", {}, "", {}},
      {R"({"depends_on":-3})", {}, "", {}},
      {R"({"depends_on":4.0})", {}, "", {4}},
      {R"(["paths","title"])", {}, "", {}},
      {R"("plain")", {}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const json step = json::parse(c.step);
    EXPECT_EQ(read_step_paths(step), c.paths);
    EXPECT_EQ(read_step_text(step), c.text);
    EXPECT_EQ(read_step_depends_on(step), c.depends);
  }
}

TEST(PlanSteps, DescriptionFromTitleAndText) {
  const struct {
    const char* detail;
    const char* description;
  } cases[] = {
      {R"([{"title":"构建","description":"运行 make"}])", "构建 —— 运行 make"},
      {R"([{"title":" 构建 ","description":"构建"}])", "构建"},
      {R"([{"title":"Build"}])", "Build"},
      {R"([{"desc":"  only text  "}])", "only text"},
      // The first of the text keys that holds a non-empty string wins.
      {R"([{"description":"   ","desc":5,"detail":"from detail","summary":"s"}])", "from detail"},
      {R"([{"name":"by name"}])", "by name"},
      {R"([{"title":"   ","summary":"s"}])", "s"},
      {R"([{"title":7,"summary":"s"}])", "s"},
      {R"([{"other":"x"}])", ""},
      {"[\"not an object\"]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(only_step(c.detail).description, c.description);
  }
}

TEST(PlanSteps, ListsAndNumbersInTheFormsModelsWrite) {
  const PlanStep s = only_step(R"([{
      "depends": "1, 2; 3",
      "paths": "src/a.cpp;\nsrc/b.cpp, ,",
      "produces": [" out.txt ", "", 4, "log"],
      "consumes": "x\ny",
      "expected_tool": "shell",
      "work_item": "  WI-7 ",
      "estimated_tool_calls": 4,
      "estimated_context": "large"}])");
  EXPECT_EQ(s.depends_on, (Numbers{1, 2, 3}));
  EXPECT_EQ(s.paths, (Texts{"src/a.cpp", "src/b.cpp"}));
  EXPECT_EQ(s.produces, (Texts{"out.txt", "log"}));
  EXPECT_EQ(s.consumes, (Texts{"x", "y"}));
  EXPECT_EQ(s.expected_tool, "shell");
  EXPECT_EQ(s.work_item_id, "WI-7");
  EXPECT_EQ(s.expected_tool_calls, 4u);
  EXPECT_EQ(s.context_need, "large");
  EXPECT_EQ(s.status, StepStatus{step_status::Pending{}});
  EXPECT_FALSE(s.note);

  const struct {
    const char* depends;
    Numbers expected;
  } numbers[] = {
      {"3", {3}},
      {"0", {}},
      {"2.5", {}},
      {"-2", {}},
      {"4.0", {4}},
      {R"("+4 x 0 5")", {4, 5}},
      {R"("99999999999999999999")", {}},
      {R"([1, "2", 0, "+3", 1.5, "x", null, [4]])", {1, 2, 3}},
      {"true", {}},
      {"{}", {}},
  };
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.depends);
    EXPECT_EQ(only_step(std::string(R"([{"depends_on":)") + n.depends + "}]").depends_on, n.expected);
  }
}

TEST(PlanSteps, FirstPresentKeyWinsWhateverItsValue) {
  // work_item_id holds a number: the step has no work item, work_item is not tried.
  const PlanStep s = only_step(R"([{"work_item_id":5,"work_item":"W","paths":null,"allowed_paths":"a",
                                   "expected_tool_calls":"3","estimated_tool_calls":3,"depends_on":"x","depends":"2"}])");
  EXPECT_FALSE(s.work_item_id);
  EXPECT_TRUE(s.paths.empty());
  EXPECT_FALSE(s.expected_tool_calls);
  EXPECT_TRUE(s.depends_on.empty());
  EXPECT_EQ(only_step(R"([{"allowed_paths":"a","path_prefixes":"b"}])").paths, Texts{"a"});
  EXPECT_EQ(only_step(R"([{"path_prefixes":["b"]}])").paths, Texts{"b"});

  const struct {
    const char* detail;
  } absent[] = {{R"([{"expected_tool_calls":-1}])"}, {R"([{"expected_tool_calls":2.5}])"}, {R"([{"work_item":"  "}])"},
                {R"([{"expected_tool":3,"context_need":["x"]}])"}};
  for (const auto& a : absent) {
    SCOPED_TRACE(a.detail);
    const PlanStep step = only_step(a.detail);
    EXPECT_FALSE(step.expected_tool_calls);
    EXPECT_FALSE(step.work_item_id);
    EXPECT_FALSE(step.expected_tool);
    EXPECT_FALSE(step.context_need);
  }
}

TEST(PlanSteps, NumberedInArrayOrderAndNeverFailing) {
  auto steps = parse_plan_steps(R"([{"title":"a"}, 17, {"title":"c"}])");
  ASSERT_EQ(steps.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(steps[i].step_id, i + 1);
  EXPECT_EQ(steps[1].description, "");
  EXPECT_EQ(steps[2].description, "c");
  for (const char* detail : {"", "not json", R"({"steps":[{"title":"a"}]})", "[", "[] trailing", "null", "[]"}) {
    SCOPED_TRACE(detail);
    EXPECT_TRUE(parse_plan_steps(detail).empty());
  }
  // Hostile nesting is refused by the reader's depth limit, not by the stack.
  EXPECT_TRUE(parse_plan_steps(std::string(100000, '[')).empty());
}

TEST(PlanStep, RecordFormsAndStatus) {
  PlanStep s;
  s.step_id = 2;
  s.description = "d";
  s.depends_on = {1};
  s.status = step_status::Failed{"tests failed"};
  EXPECT_EQ(record::to_text_compact(s),
            R"({"step_id":2,"description":"d","expected_tool":null,"work_item_id":null,"expected_tool_calls":null,)"
            R"("context_need":null,"paths":[],"depends_on":[1],"produces":[],"consumes":[],)"
            R"("status":{"Failed":"tests failed"},"note":null})");
  testing::expect_round_trip(s);
  const PlanStep minimal = testing::read_both<PlanStep>(R"({"step_id":1,"description":"d","status":"Skipped"})");
  EXPECT_EQ(minimal.status, StepStatus{step_status::Skipped{}});
  EXPECT_EQ(testing::text_error<PlanStep>(R"({"step_id":1,"description":"d","status":"Failed"})"),
            "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(testing::text_error<PlanStep>(R"({"step_id":1,"description":"d","status":"pending"})"),
            "unknown variant `pending`, expected one of `Pending`, `InProgress`, `Completed`, `Skipped`, `Failed`");
  const struct {
    const char* json;
    const char* error;
  } arrays[] = {
      {R"([1,"d"])", "invalid length 2, expected struct PlanStep with 12 elements"},
      {R"([1,"d",null])", "invalid length 10, expected struct PlanStep with 12 elements"},
      {R"([1,"d",null,null,null,null,[],[],[],[],"Pending"])", "invalid length 11, expected struct PlanStep with 12 elements"},
  };
  for (const auto& a : arrays) {
    SCOPED_TRACE(a.json);
    EXPECT_EQ(testing::value_error<PlanStep>(a.json), a.error);
  }
  EXPECT_EQ(plan_step_field_from_str("status"), 10u);
  EXPECT_EQ(plan_step_field_from_str("depends"), 12u);
}

}  // namespace
}  // namespace zelt::tasks
