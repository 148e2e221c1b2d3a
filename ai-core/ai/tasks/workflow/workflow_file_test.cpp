// Workflow files: the short forms and their defaults, the refusals, the writer's keys, and the
// same workflow as JSON and as YAML.
#include "ai/tasks/workflow/workflow_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;

TEST(WorkflowFile, ShortFormsTakeTheirDefaults) {
  const WorkflowFile bare = read_both<WorkflowFile>(R"({"id":"nightly"})");
  EXPECT_EQ(bare, (WorkflowFile{"nightly", "", {}, std::nullopt}));
  EXPECT_EQ(read_both<WorkflowFile>(R"(["nightly"])"), bare);
  EXPECT_EQ(read_both<WorkflowFile>(R"({"id":"nightly","schedule":null,"notes":[1]})"), bare);

  const struct {
    std::string text;
    WorkflowSchedule schedule;
  } schedules[] = {
      {R"({"cron":"0 9 * * *"})", {"0 9 * * *", std::nullopt, true}},
      {R"({"cron":"0 9 * * *","enabled":false})", {"0 9 * * *", std::nullopt, false}},
      {R"({"cron":"c","agent_id":null})", {"c", std::nullopt, true}},
      {R"(["c","ops"])", {"c", "ops", true}},
  };
  for (const auto& c : schedules) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<WorkflowSchedule>(c.text), c.schedule);
  }

  const WorkflowFileNode three = read_both<WorkflowFileNode>(R"(["a","coder","写测试"])");
  EXPECT_EQ(three, (WorkflowFileNode{"a", "coder", "写测试", {}, false, 0, {}}));
  EXPECT_EQ(read_both<WorkflowFileNode>(R"({"id":"a","agent_id":"coder","task":"写测试","retry":4294967295})").retry,
            4294967295u);
}

TEST(WorkflowFile, Refusals) {
  const std::string node_limit = ", expected struct WorkflowFileNode with 7 elements";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"description":"d"})", "missing field `id`"},
      {R"([])", "invalid length 0, expected struct WorkflowFile with 4 elements"},
      {R"({"id":"w","nodes":[["a","b"]]})", "invalid length 2" + node_limit},
      {R"({"id":"w","nodes":[{"id":"a","task":"t"}]})", "missing field `agent_id`"},
      {R"({"id":"w","nodes":[{"id":"a","agent_id":"b","task":"t","retry":-1}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"id":"w","nodes":[{"id":"a","agent_id":"b","task":"t","retry":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"w","nodes":[{"id":"a","agent_id":"b","task":"t","optional":null}]})",
       "invalid type: null, expected a boolean"},
      {R"({"id":"w","nodes":[{"id":"a","agent_id":"b","task":"t","depends_on":null}]})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"w","nodes":null})", "invalid type: null, expected a sequence"},
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"({"id":"w","description":null})", "invalid type: null, expected a string"},
      {R"({"id":"w","schedule":{"agent_id":"x"}})", "missing field `cron`"},
      {R"({"id":"w","schedule":{"cron":"c","enabled":null}})", "invalid type: null, expected a boolean"},
      {R"({"id":"w","schedule":[]})", "invalid length 0, expected struct WorkflowSchedule with 3 elements"},
      // A cut or misspelt null is no null.
      {R"({"id":"w","schedule":nul})", "expected ident"},
      {R"({"id":"w","schedule":)", "EOF while parsing a value"},
      {R"({"id":"w","id":"v"})", "duplicate field `id`"},
      {R"({"id":"w"} {"id":"v"})", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<WorkflowFile>(c.text), c.message);
  }
}

TEST(WorkflowFile, TheWriterLeavesOutOnlyAnAbsentSchedule) {
  WorkflowFile workflow{"release", "build then ship", {{"build", "coder", "build", {}, false, 0, {}}}, std::nullopt};
  EXPECT_EQ(record::to_text_compact(workflow),
            R"({"id":"release","description":"build then ship","nodes":[{"id":"build","agent_id":"coder","task":"build",)"
            R"("depends_on":[],"optional":false,"retry":0,"output_gates":[]}]})");
  workflow.schedule = WorkflowSchedule{"0 9 * * 1", std::nullopt, false};
  const std::string text = workflow_file_to_json(workflow);
  EXPECT_NE(text.find("\"schedule\": {\n    \"cron\": \"0 9 * * 1\",\n    \"agent_id\": null,\n    \"enabled\": false\n  }"),
            std::string::npos)
      << text;
  EXPECT_EQ(workflow_file_from_json(text), workflow);
  testing::expect_round_trip(workflow);
}

TEST(WorkflowFile, JsonAndYamlGiveTheSameWorkflow) {
  const std::string json = R"(
    {"id": "", "description": "每日构建",
     "nodes": [{"id": "build", "agent_id": "coder", "task": "make all", "retry": 2, "output_gates": ["out/app"]},
               ["ship", "ops", "deploy", ["build"], true]],
     "schedule": {"cron": "0 9 * * *", "agent_id": "ops"}}
  )";
  const std::string yaml = R"(
id: ""
description: 每日构建
nodes:
  - id: build
    agent_id: coder
    task: make all
    retry: 2
    output_gates: [out/app]
  - id: ship
    agent_id: ops
    task: deploy
    depends_on:
      - build
    optional: True
schedule:
  cron: "0 9 * * *"
  agent_id: ops
)";
  const auto from_json = parse_workflow_text(json, "daily");
  ASSERT_TRUE(from_json) << from_json.error().message;
  const auto from_yaml = parse_workflow_text(yaml, "daily");
  ASSERT_TRUE(from_yaml) << from_yaml.error().message;
  EXPECT_EQ(*from_json, *from_yaml);
  EXPECT_EQ(from_json->id, "daily") << "an empty id takes the name the workflow was loaded under";
  ASSERT_EQ(from_yaml->nodes.size(), 2u);
  EXPECT_EQ(from_yaml->nodes[1], (WorkflowFileNode{"ship", "ops", "deploy", {"build"}, true, 0, {}}));
  EXPECT_TRUE(from_yaml->schedule && from_yaml->schedule->enabled);

  // A given id is kept; a YAML null schedule is none; each road names its own failure.
  EXPECT_EQ(parse_workflow_text("id: weekly\nschedule: null\n", "daily")->id, "weekly");
  EXPECT_FALSE(parse_workflow_text("id: weekly\nschedule: null\n", "daily")->schedule);
  EXPECT_EQ(parse_workflow_text("  {\"id\": 5}", "daily").error().message,
            "JSON 解析失败: invalid type: integer `5`, expected a string at line 1 column 8");
  const auto yaml_error = parse_workflow_text("id: w\nnodes:\n  - id: a\n    task: t\n", "daily");
  ASSERT_FALSE(yaml_error);
  EXPECT_EQ(yaml_error.error().message.rfind("YAML 解析失败: ", 0), 0u) << yaml_error.error().message;
  EXPECT_NE(yaml_error.error().message.find("missing field `agent_id`"), std::string::npos) << yaml_error.error().message;
  EXPECT_EQ(parse_workflow_text("description: d\n", "daily").error().message.rfind("YAML 解析失败: ", 0), 0u);
}

// The YAML road's own spellings: the words of null and of the booleans, lists left empty.
TEST(WorkflowFile, YamlSpellings) {
  const struct {
    std::string yaml;
    std::string error;  // a part of the message; empty: reads
  } cases[] = {
      {"id: w\nschedule:\n", ""},
      {"id: w\nschedule: ~\n", ""},
      {"id: w\nschedule: Null\n", ""},
      {"id: w\nschedule: NULL\n", ""},
      {"id: w\nnodes:\ndescription: d\n", ""},
      {"id: w\nservers:\n  - name: fs\n    command: npx\n", ""},
      {"id: w\nnodes: ~\n", "invalid type: null, expected a sequence"},
      {"id: w\nnodes: build\n", "expected a sequence"},
      {"id: w\nnodes:\n  - id: a\n    agent_id: b\n    task: t\n    retry: 4294967296\n",
       "invalid value: integer `4294967296`, expected u32"},
      {"id: w\nnodes:\n  - id: a\n    agent_id: b\n    task: t\n    optional: yes\n", "expected a boolean"},
      {"id: w\nnodes:\n  - agent_id: b\n", "missing field `id`"},
      {"id: w\nnodes:\n  - ~\n", "invalid type: null, expected struct WorkflowFileNode"},
      {"id: w\nschedule:\n  agent_id: ops\n", "missing field `cron`"},
      {"", "YAML 解析失败: "},  // an empty file is no workflow
      {"id: w\nid: v\n", "duplicate"},
      // The positional form is JSON's only.
      {"- w\n- d\n", "expected struct WorkflowFile"},
      {"id: w\nnodes:\n  - [a, coder, t]\n", "expected struct WorkflowFileNode"},
      {"id: w\nschedule: [\"0 9 * * *\"]\n", "expected struct WorkflowSchedule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    const auto read = parse_workflow_text(c.yaml, "daily");
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(read->id, "w");
      EXPECT_FALSE(read->schedule);
      EXPECT_TRUE(read->nodes.empty());
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message.rfind("YAML 解析失败: ", 0), 0u) << read.error().message;
      EXPECT_NE(read.error().message.find(c.error), std::string::npos) << read.error().message;
    }
  }
  const auto largest = parse_workflow_text(
      "id: w\nnodes:\n  - id: a\n    agent_id: b\n    task: \" t \"\n    retry: 4294967295\n    optional: FALSE\n", "x");
  ASSERT_TRUE(largest) << largest.error().message;
  EXPECT_EQ(largest->nodes.at(0), (WorkflowFileNode{"a", "b", " t ", {}, false, 4294967295u, {}}));
  const auto on = parse_workflow_text("id: w\nschedule:\n  cron: '@daily'\n  enabled: TRUE\n", "x");
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_EQ(on->schedule, (WorkflowSchedule{"@daily", std::nullopt, true}));
}

// The rendered YAML reads back as the same record, also for texts that YAML would otherwise read
// as numbers, booleans or null, and for Chinese text; without a schedule there is no key.
TEST(WorkflowFile, RenderedYamlReadsBack) {
  const WorkflowFile scheduled{"build", "每日构建: true",
                               {{"a", "coder", "true", {}, true, 3, {"out/1"}},
                                {"b", "reviewer", "null\n第二行", {"a"}, false, 0, {}}},
                               WorkflowSchedule{"0 9 * * *", std::nullopt, false}};
  const WorkflowFile bare{"x", "", {}, std::nullopt};
  for (const WorkflowFile& workflow : {scheduled, bare}) {
    SCOPED_TRACE(workflow.id);
    const auto text = render_workflow_yaml(workflow);
    ASSERT_TRUE(text) << text.error().message;
    const auto back = parse_workflow_text(*text, "other");
    ASSERT_TRUE(back) << back.error().message << "\n" << *text;
    EXPECT_EQ(*back, workflow);
    EXPECT_EQ(text->find("schedule"), workflow.schedule ? text->find("schedule") : std::string::npos);
  }
  const std::string text = *render_workflow_yaml(scheduled);
  EXPECT_LT(text.find("id:"), text.find("description:"));
  EXPECT_NE(text.find("agent_id: ~"), std::string::npos) << text;
}

}  // namespace
}  // namespace zelt::tasks
