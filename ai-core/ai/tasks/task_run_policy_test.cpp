#include "ai/tasks/task_run_policy.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;
using testing::value_error;

TEST(TaskRunPolicy, EmptyObjectAndEmptyArrayGiveTheDefaultPolicy) {
  for (const char* text : {"{}", "[]", R"({"Auto_Approve":"all"," auto_approve":"none"})"}) {
    SCOPED_TRACE(text);
    const TaskRunPolicy p = read_both<TaskRunPolicy>(text);
    EXPECT_EQ(p, TaskRunPolicy{});
    EXPECT_EQ(p.auto_approve, TaskAutoApproveMode::ReadOnly);
    EXPECT_EQ(p.remote_approval, RemoteApprovalMode::Ask);
    EXPECT_EQ(p.max_pending_approvals, 3u);
    EXPECT_TRUE(p.worktree_isolation);
    EXPECT_FALSE(p.approval_source);
  }
  // A short array takes the defaults of the missing trailing fields.
  const TaskRunPolicy short_array = read_both<TaskRunPolicy>(R"(["none",["read_file"]])");
  EXPECT_EQ(short_array.auto_approve, TaskAutoApproveMode::None);
  EXPECT_EQ(short_array.tool_allowlist, std::vector<std::string>{"read_file"});
  EXPECT_EQ(short_array.max_pending_approvals, 3u);
}

TEST(TaskRunPolicy, OnlyAutoApproveGivenWritesEveryKeyButTheApprovalSource) {
  const TaskRunPolicy p = read_both<TaskRunPolicy>(R"({"auto_approve":"all","approval_source":null})");
  EXPECT_EQ(p.auto_approve, TaskAutoApproveMode::All);
  EXPECT_FALSE(p.approval_source);
  EXPECT_EQ(record::to_text_compact(p),
            R"({"auto_approve":"all","tool_allowlist":[],"tool_denylist":[],"queue_high_risk":false,)"
            R"("allow_all_tools":false,"remote_approval":"ask","max_pending_approvals":3,"worktree_isolation":true})");
  EXPECT_EQ(record::to_json(p).dump(),
            R"({"allow_all_tools":false,"auto_approve":"all","max_pending_approvals":3,"queue_high_risk":false,)"
            R"("remote_approval":"ask","tool_allowlist":[],"tool_denylist":[],"worktree_isolation":true})");
}

TEST(TaskRunPolicy, EnumerationsReadAsWordOrOneKeyObject) {
  EXPECT_EQ(read_both<TaskRunPolicy>(R"({"auto_approve":{"none":null}})").auto_approve, TaskAutoApproveMode::None);
  EXPECT_EQ(read_both<TaskRunPolicy>(R"({"auto_approve":"configured","remote_approval":{"off":null}})").remote_approval,
            RemoteApprovalMode::Off);
  EXPECT_EQ(record::to_json(TaskAutoApproveMode::ReadOnly).dump(), R"("read_only")");
}

TEST(TaskRunPolicy, BadValuesFailWithTheirMessageOnBothRoads) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"auto_approve":"ALL"})", "unknown variant `ALL`, expected one of `read_only`, `configured`, `none`, `all`"},
      {R"({"remote_approval":"never"})", "unknown variant `never`, expected `ask` or `off`"},
      {R"({"max_pending_approvals":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"max_pending_approvals":3.0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"worktree_isolation":null})", "invalid type: null, expected a boolean"},
      {R"({"tool_allowlist":"shell"})", "invalid type: string \"shell\", expected a sequence"},
      {R"({"approval_source":7})", "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<TaskRunPolicy>(c.json), c.error);
    EXPECT_EQ(value_error<TaskRunPolicy>(c.json), c.error);
  }
  // Only the value road knows these forms' own texts.
  EXPECT_EQ(value_error<TaskRunPolicy>(R"({"auto_approve":5})"), "invalid type: integer `5`, expected string or map");
  EXPECT_EQ(value_error<TaskRunPolicy>(R"({"auto_approve":{"all":null,"none":null}})"),
            "invalid value: map, expected map with a single key");
}

TEST(TaskRunPolicy, FromValueDispatchesOnTheKindOfValue) {
  const struct {
    const char* json;
    const char* error;  // nullptr: reads
  } cases[] = {
      {R"({"allow_all_tools":true})", nullptr},
      {R"(["all",[],[],false,true,"off",1,"hook",false])", nullptr},
      {"5", "invalid type: integer `5`, expected struct TaskRunPolicy"},
      {"null", "invalid type: null, expected struct TaskRunPolicy"},
      {R"("all")", "invalid type: string \"all\", expected struct TaskRunPolicy"},
      {R"(["all",[],[],false,true,"off",1,"hook",false,1])", "invalid length 10, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = task_run_policy_from_value(nlohmann::json::parse(c.json));
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  auto full = task_run_policy_from_value(nlohmann::json::parse(R"(["all",[],["shell"],true,true,"off",1,"hook",false])"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->approval_source, "hook");
  EXPECT_EQ(full->tool_denylist, std::vector<std::string>{"shell"});
  EXPECT_FALSE(full->worktree_isolation);
  EXPECT_EQ(text_error<TaskRunPolicy>(R"(["all",[],[],false,true,"off",1,"hook",false,1])"), "trailing characters");
}

TEST(TaskRunPolicy, WrittenPolicyReadsBackEqual) {
  TaskRunPolicy p;
  p.auto_approve = TaskAutoApproveMode::Configured;
  p.tool_allowlist = {"shell", "邮件"};
  p.tool_denylist = {"delete_file"};
  p.queue_high_risk = true;
  p.remote_approval = RemoteApprovalMode::Off;
  p.max_pending_approvals = 4294967295u;
  p.approval_source = "automation_hook";
  p.worktree_isolation = false;
  testing::expect_round_trip(p);
  EXPECT_EQ(record::to_text_pretty(TaskRunPolicy{}),
            "{\n"
            "  \"auto_approve\": \"read_only\",\n"
            "  \"tool_allowlist\": [],\n"
            "  \"tool_denylist\": [],\n"
            "  \"queue_high_risk\": false,\n"
            "  \"allow_all_tools\": false,\n"
            "  \"remote_approval\": \"ask\",\n"
            "  \"max_pending_approvals\": 3,\n"
            "  \"worktree_isolation\": true\n"
            "}");
}

TEST(TaskRunPolicy, AutoApproveModesAreNamedCapitalisedAndStoredLowerCase) {
  const struct {
    TaskAutoApproveMode mode;
    const char* name;
    const char* stored;
  } cases[] = {{TaskAutoApproveMode::ReadOnly, "ReadOnly", "\"read_only\""},
               {TaskAutoApproveMode::Configured, "Configured", "\"configured\""},
               {TaskAutoApproveMode::None, "None", "\"none\""},
               {TaskAutoApproveMode::All, "All", "\"all\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auto_approve_mode_name(c.mode), c.name);
    EXPECT_EQ(record::to_text_compact(c.mode), c.stored);
  }
}

}  // namespace
}  // namespace zelt::tasks
