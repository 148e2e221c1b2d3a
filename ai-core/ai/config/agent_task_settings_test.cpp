// The task section as a whole: `{}` against a missing section, the array form, the errors of its
// own keys and of nested records, the agent capability map, the pinned default texts, and a
// fixture fragment of `config.json` through every writer.
//
// No test here reads a legacy `durable_inbox_mode` word: the once-per-process notice would then
// be spent for the forked children of durable_inbox_mode_test.cpp.
#include "ai/config/agent_task_settings.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/automation_hook_settings.hpp"
#include "ai/config/correction_settings.hpp"
#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

// The default section as the text writers give it, keys in the order of the section's table.
constexpr std::string_view kDefaultCompact =
    R"({"profile":"standard","max_tool_rounds":8,"max_tool_calls_per_turn":12,)"
    R"("tool_soft_timeout_secs":120,"tool_hard_timeout_secs":600,"steering_enabled":true,)"
    R"("skills_lazy_load":true,"skills_catalog_mode":"full","skills_auto_suggest":true,)"
    R"("skills_auto_load_max":2,"dynamic_tools":true,"read_file_window":"head_tail","repo_map":"off",)"
    R"("durable_inbox_mode":"on","inbox_max_pending":100,"inbox_max_per_source":32,)"
    R"("inbox_lease_secs":60,"inbox_retention_days":7,"inbox_steer_ttl_mins":15,)"
    R"("delegation":{"max_spawn_depth":4,"iteration_budget":90,"max_members_per_turn":3,)"
    R"("api_timeout_secs":180,"background_api_timeout_secs":600,"spawn_paused":false,"denied_tools":[],)"
    R"("extra_allowed_tools":[],"isolated":true,"inherit_mcp_toolsets":true},)"
    R"("terminal":{"backend":"local","docker_image":"ubuntu:22.04","ssh_target":"","ssh_workdir":"",)"
    R"("docker_sandbox":true,"delegation_docker":false,"os_sandbox":"auto",)"
    R"("os_sandbox_allow_network":false,"require_full_sandbox":false,"bare_binary_allowlist":true,)"
    R"("bare_binary_extra":[]},"auto_trust_read_tools":true,"auto_trust_developer_write":true,)"
    R"("force_plan_on_complex":false,"force_delegation_on_complex":true,"verification_reflexion":true,)"
    R"("parallel_delegation":true,"reflexion_max_retries":3,"reflexion_backoff_base_ms":1000,)"
    R"("reflexion_max_consecutive_failures":3,"delegation_auto_write_tools":true,)"
    R"("intent_classifier":{"mode":"on","min_rule_confidence":0.72,"min_llm_confidence":0.75,)"
    R"("detour_max_turns":20,"detour_max_minutes":30},"plan_mode":"auto","require_plan_approval":false,)"
    R"("completion_criteria":{"level":"medium","tests_must_pass":false,"max_diagnostics":null,)"
    R"("allowed_path_prefixes":[],"artifact_paths":[],"allow_skip_when_unavailable":true,)"
    R"("doc_file_extensions":[],"tooling_path_prefixes":["tools/","scripts/","bin/"],"reviewer":"high",)"
    R"("reviewer_profile":"","reviewer_max_attempts":0},"batch_confirm_writes":true,)"
    R"("delegation_worktree":true,"workflow_dag_enabled":true,"workflow_max_parallel":3,)"
    R"("scheduled_max_parallel":2,"scheduled_interactive_reserved_slots":1,"provider_max_concurrent":4,)"
    R"("scheduler_aging_secs":300,"local_provider_max_concurrent":0,"workflow_auto_advance":true,)"
    R"("hooks":{"enabled":false,"pre_tool":"","post_tool":"","timeout_secs":30},"mcp":{"enabled":false,)"
    R"("auto_start":true,"warm_on_start":false,"servers":[{"name":"filesystem","command":"npx",)"
    R"("args":["-y","@modelcontextprotocol/server-filesystem","{workspace}"],"transport":"auto",)"
    R"("max_parallel":1}]},"agent_teams_enabled":false,"group_digest_enabled":false,"file_sandbox":true,)"
    R"("merge_conflict_resolver":{"mode":"off"},"session_trace":false,"token_calibration":false,)"
    R"("remote_confirm_timeout_secs":0,"remote_attach_mode":"auto",)"
    R"("remote_tool_trust_after_approvals":0,"non_shell_container":"auto","remote_max_tier":"Core",)"
    R"("max_auto_continue":3,"pause_after_tool_reject":true,"confirm_smart_interrupt":true,)"
    R"("auto_new_topic_on_detour":true,"reply_context_fingerprint":true,)"
    R"("model_routing":{"enabled":false,"mode":"suggest","allow_project_overrides":false,)"
    R"("allow_team_overrides":false,"auto_effort":false,"effort_fallback":"high","task_budget_usd":0.0,)"
    R"("task_budget_tokens":0,"on_budget_exceeded":"ask"}})";

constexpr std::string_view kDefaultPretty = R"({
  "profile": "standard",
  "max_tool_rounds": 8,
  "max_tool_calls_per_turn": 12,
  "tool_soft_timeout_secs": 120,
  "tool_hard_timeout_secs": 600,
  "steering_enabled": true,
  "skills_lazy_load": true,
  "skills_catalog_mode": "full",
  "skills_auto_suggest": true,
  "skills_auto_load_max": 2,
  "dynamic_tools": true,
  "read_file_window": "head_tail",
  "repo_map": "off",
  "durable_inbox_mode": "on",
  "inbox_max_pending": 100,
  "inbox_max_per_source": 32,
  "inbox_lease_secs": 60,
  "inbox_retention_days": 7,
  "inbox_steer_ttl_mins": 15,
  "delegation": {
    "max_spawn_depth": 4,
    "iteration_budget": 90,
    "max_members_per_turn": 3,
    "api_timeout_secs": 180,
    "background_api_timeout_secs": 600,
    "spawn_paused": false,
    "denied_tools": [],
    "extra_allowed_tools": [],
    "isolated": true,
    "inherit_mcp_toolsets": true
  },
  "terminal": {
    "backend": "local",
    "docker_image": "ubuntu:22.04",
    "ssh_target": "",
    "ssh_workdir": "",
    "docker_sandbox": true,
    "delegation_docker": false,
    "os_sandbox": "auto",
    "os_sandbox_allow_network": false,
    "require_full_sandbox": false,
    "bare_binary_allowlist": true,
    "bare_binary_extra": []
  },
  "auto_trust_read_tools": true,
  "auto_trust_developer_write": true,
  "force_plan_on_complex": false,
  "force_delegation_on_complex": true,
  "verification_reflexion": true,
  "parallel_delegation": true,
  "reflexion_max_retries": 3,
  "reflexion_backoff_base_ms": 1000,
  "reflexion_max_consecutive_failures": 3,
  "delegation_auto_write_tools": true,
  "intent_classifier": {
    "mode": "on",
    "min_rule_confidence": 0.72,
    "min_llm_confidence": 0.75,
    "detour_max_turns": 20,
    "detour_max_minutes": 30
  },
  "plan_mode": "auto",
  "require_plan_approval": false,
  "completion_criteria": {
    "level": "medium",
    "tests_must_pass": false,
    "max_diagnostics": null,
    "allowed_path_prefixes": [],
    "artifact_paths": [],
    "allow_skip_when_unavailable": true,
    "doc_file_extensions": [],
    "tooling_path_prefixes": [
      "tools/",
      "scripts/",
      "bin/"
    ],
    "reviewer": "high",
    "reviewer_profile": "",
    "reviewer_max_attempts": 0
  },
  "batch_confirm_writes": true,
  "delegation_worktree": true,
  "workflow_dag_enabled": true,
  "workflow_max_parallel": 3,
  "scheduled_max_parallel": 2,
  "scheduled_interactive_reserved_slots": 1,
  "provider_max_concurrent": 4,
  "scheduler_aging_secs": 300,
  "local_provider_max_concurrent": 0,
  "workflow_auto_advance": true,
  "hooks": {
    "enabled": false,
    "pre_tool": "",
    "post_tool": "",
    "timeout_secs": 30
  },
  "mcp": {
    "enabled": false,
    "auto_start": true,
    "warm_on_start": false,
    "servers": [
      {
        "name": "filesystem",
        "command": "npx",
        "args": [
          "-y",
          "@modelcontextprotocol/server-filesystem",
          "{workspace}"
        ],
        "transport": "auto",
        "max_parallel": 1
      }
    ]
  },
  "agent_teams_enabled": false,
  "group_digest_enabled": false,
  "file_sandbox": true,
  "merge_conflict_resolver": {
    "mode": "off"
  },
  "session_trace": false,
  "token_calibration": false,
  "remote_confirm_timeout_secs": 0,
  "remote_attach_mode": "auto",
  "remote_tool_trust_after_approvals": 0,
  "non_shell_container": "auto",
  "remote_max_tier": "Core",
  "max_auto_continue": 3,
  "pause_after_tool_reject": true,
  "confirm_smart_interrupt": true,
  "auto_new_topic_on_detour": true,
  "reply_context_fingerprint": true,
  "model_routing": {
    "enabled": false,
    "mode": "suggest",
    "allow_project_overrides": false,
    "allow_team_overrides": false,
    "auto_effort": false,
    "effort_fallback": "high",
    "task_budget_usd": 0.0,
    "task_budget_tokens": 0,
    "on_budget_exceeded": "ask"
  }
})";

// The section that a present object without keys reads: the record default but for two keys.
AgentTaskSettings present_defaults() {
  AgentTaskSettings s;
  s.force_plan_on_complex = true;
  s.force_delegation_on_complex = false;
  return s;
}

TEST(AgentTaskSettings, EmptySectionAndMissingSectionDifferInTwoKeys) {
  const AgentTaskSettings missing = default_agent_task_settings();
  EXPECT_FALSE(missing.force_plan_on_complex);
  EXPECT_TRUE(missing.force_delegation_on_complex);
  for (const char* text : {"{}", "[]", R"({"not_a_key": {"deep": [1, [2, {"x": null}]]}})"}) {
    SCOPED_TRACE(text);
    const AgentTaskSettings present = read_both<AgentTaskSettings>(text);
    EXPECT_TRUE(present.force_plan_on_complex);
    EXPECT_FALSE(present.force_delegation_on_complex);
    EXPECT_EQ(present, present_defaults());
    // The nested records take their own record defaults.
    EXPECT_EQ(present.terminal.docker_image, "ubuntu:22.04");
    EXPECT_EQ(present.mcp.servers, std::vector<McpServerConfig>{default_mcp_filesystem_server()});
    EXPECT_TRUE(present.agent_capabilities.empty());
  }
  // Written and read back, the record default stays the record default.
  EXPECT_EQ(read_both<AgentTaskSettings>(kDefaultCompact), missing);
  EXPECT_EQ(read_both<AgentTaskSettings>(kDefaultPretty), missing);
  testing::expect_round_trips(missing);
  testing::expect_round_trips(present_defaults());
}

TEST(AgentTaskSettings, ReadsKeysPositionsAndNestedRecords) {
  const struct {
    const char* text;
    void (*check)(const AgentTaskSettings&);
  } cases[] = {
      // The defaults do not follow the profile.
      {R"({"profile": "long_running"})", [](const AgentTaskSettings& s) {
         EXPECT_EQ(s.profile, TaskProfile::LongRunning);
         EXPECT_EQ(s.max_tool_rounds, 8u);
       }},
      {R"(["long_running"])", [](const AgentTaskSettings& s) {
         AgentTaskSettings expected = present_defaults();
         expected.profile = TaskProfile::LongRunning;
         EXPECT_EQ(s, expected);
       }},
      {R"(["long_running", 24])", [](const AgentTaskSettings& s) {
         AgentTaskSettings expected = present_defaults();
         expected.profile = TaskProfile::LongRunning;
         expected.max_tool_rounds = 24;
         EXPECT_EQ(s, expected);
       }},
      {R"({"durable_inbox_mode": " On "})", [](const AgentTaskSettings& s) { EXPECT_EQ(s, present_defaults()); }},
      {R"({"terminal": {}})", [](const AgentTaskSettings& s) { EXPECT_EQ(s.terminal.docker_image, ""); }},
      {R"({"mcp": {}})", [](const AgentTaskSettings& s) { EXPECT_EQ(s.mcp, default_mcp_settings()); }},
      {R"({"mcp": {"servers": []}})", [](const AgentTaskSettings& s) { EXPECT_TRUE(s.mcp.servers.empty()); }},
      {R"({"delegation": {}})", [](const AgentTaskSettings& s) { EXPECT_EQ(s.delegation, DelegationSettings{}); }},
      {R"({"hooks": [true, "echo"]})", [](const AgentTaskSettings& s) {
         EXPECT_TRUE(s.hooks.enabled);
         EXPECT_EQ(s.hooks.pre_tool, "echo");
         EXPECT_EQ(s.hooks.timeout_secs, 30u);
       }},
      {R"({"remote_max_tier": "Extended", "non_shell_container": {"off": null}, "plan_mode": "explore",
           "remote_attach_mode": "always_convert", "skills_catalog_mode": "root_only", "read_file_window": "off",
           "repo_map": "auto", "remote_tool_trust_after_approvals": 4294967295,
           "tool_hard_timeout_secs": 18446744073709551615})",
       [](const AgentTaskSettings& s) {
         EXPECT_EQ(s.remote_max_tier, ToolTier::Extended);
         EXPECT_EQ(s.non_shell_container, NonShellContainerMode::Off);
         EXPECT_EQ(s.plan_mode, PlanMode::Explore);
         EXPECT_EQ(s.remote_attach_mode, RemoteAttachMode::AlwaysConvert);
         EXPECT_EQ(s.skills_catalog_mode, SkillsCatalogMode::RootOnly);
         EXPECT_EQ(s.read_file_window, ReadFileWindowMode::Off);
         EXPECT_EQ(s.repo_map, RepoMapMode::Auto);
         EXPECT_EQ(s.remote_tool_trust_after_approvals, 4294967295u);
         EXPECT_EQ(s.tool_hard_timeout_secs, 18446744073709551615u);
       }},
      {R"({"agent_capabilities": {}})", [](const AgentTaskSettings& s) { EXPECT_TRUE(s.agent_capabilities.empty()); }},
      {R"({"agent_capabilities": {"coder": {"tools_deny": ["shell"]}, "reader": [["read_file"]]}})",
       [](const AgentTaskSettings& s) {
         ASSERT_EQ(s.agent_capabilities.size(), 2u);
         EXPECT_EQ(s.agent_capabilities.at("coder").tools_deny, std::vector<std::string>{"shell"});
         EXPECT_EQ(s.agent_capabilities.at("reader").tools_allow, std::vector<std::string>{"read_file"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(read_both<AgentTaskSettings>(c.text));
  }
}

TEST(AgentTaskSettings, RefusesWrongValues) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"remote_max_tier": "core"})", "unknown variant `core`, expected one of `Core`, `Standard`, `Extended`"},
      {R"({"profile": "long-running"})", "unknown variant `long-running`, expected `standard` or `long_running`"},
      {R"({"max_tool_rounds": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"tool_soft_timeout_secs": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"remote_tool_trust_after_approvals": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"durable_inbox_mode": "auto"})", "unknown variant `auto`, expected one of `on`, `off`, `shadow`"},
      {R"({"durable_inbox_mode": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"durable_inbox_mode": null})", "invalid type: null, expected a string"},
      {R"({"steering_enabled": null})", "invalid type: null, expected a boolean"},
      {R"({"delegation": null})", "invalid type: null, expected struct DelegationSettings"},
      {R"({"terminal": "docker"})", "invalid type: string \"docker\", expected struct TerminalBackendSettings"},
      {R"({"agent_capabilities": []})", "invalid type: sequence, expected a map"},
      {R"({"agent_capabilities": null})", "invalid type: null, expected a map"},
      {R"({"mcp": {"servers": [{"command": "npx"}]}})", "missing field `name`"},
      {R"({"completion_criteria": {"level": "none"}})",
       "unknown variant `none`, expected one of `off`, `low`, `medium`, `high`"},
      {R"("task")", "invalid type: string \"task\", expected struct AgentTaskSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<AgentTaskSettings>(c.text), c.error);
  }

  // 66 elements: the 65 values of a section in key order, and one more.
  AgentTaskSettings full;
  full.agent_capabilities["coder"] = {};
  nlohmann::ordered_json elements = nlohmann::ordered_json::array();
  for (const auto& member : record::to_json<AgentTaskSettings, nlohmann::ordered_json>(full)) {
    elements.push_back(member);
  }
  ASSERT_EQ(elements.size(), 65u);
  EXPECT_EQ(read_both<AgentTaskSettings>(elements.dump()), full);
  elements.push_back(true);
  const std::string long_array = elements.dump();
  EXPECT_EQ(testing::read_value<AgentTaskSettings>(long_array).error().message,
            "invalid length 66, expected fewer elements in array");
  EXPECT_TRUE(testing::read_text<AgentTaskSettings>(long_array).error().message.starts_with("trailing characters"));

  EXPECT_EQ(testing::read_text<AgentTaskSettings>(R"({"max_tool_rounds": 3, "max_tool_rounds": 4})").error().message,
            "duplicate field `max_tool_rounds` at line 1 column 40");
  EXPECT_EQ(testing::read_value<AgentTaskSettings>(R"({"max_tool_rounds": 3, "max_tool_rounds": 4})")->max_tool_rounds,
            4u);
}

TEST(AgentTaskSettings, WritesCapabilitiesOnlyWhenThereAreAny) {
  AgentTaskSettings s;
  EXPECT_EQ(record::to_json(s).count("agent_capabilities"), 0u);
  EXPECT_EQ(record::to_json(s).size(), 64u);

  s.agent_capabilities["coder"].max_tier = ToolTier::Standard;
  const std::string compact = record::to_text_compact(s);
  EXPECT_NE(compact.find(R"("merge_conflict_resolver":{"mode":"off"},"agent_capabilities":{"coder":{"max_tier":)"
                         R"("Standard"}},"session_trace":false)"),
            std::string::npos)
      << compact;
  const nlohmann::json value = record::to_json(s);
  EXPECT_EQ(value.size(), 65u);
  // The value form holds its members in byte order of the key.
  auto it = value.begin();
  EXPECT_EQ((it++).key(), "agent_capabilities");
  EXPECT_EQ((it++).key(), "agent_teams_enabled");
  EXPECT_EQ((it++).key(), "auto_new_topic_on_detour");
  testing::expect_round_trips(s);
}

TEST(AgentTaskSettings, DefaultTextsArePinned) {
  EXPECT_EQ(record::to_text_compact(default_agent_task_settings()), kDefaultCompact);
  EXPECT_EQ(record::to_text_pretty(default_agent_task_settings()), kDefaultPretty);
  // The compact text is what the session driver compares to find a change.
  AgentTaskSettings changed;
  changed.hooks.timeout_secs = 31;
  EXPECT_NE(record::to_text_compact(changed), kDefaultCompact);
  EXPECT_EQ(record::to_text_compact(changed), record::to_text_compact(changed));
}

// The sections of `config.json` that this file's records fill, as a fixture of the whole file.
struct TaskSections {
  AgentTaskSettings task;
  CorrectionSettings correction;
  AutomationHookSettings automation_hook;

  bool operator==(const TaskSections&) const = default;
};

constexpr auto record_fields(record::of<TaskSections>) {
  using R = TaskSections;
  using record::field;
  return record::describe<R>("TaskSections", record::defaults, field("task", &R::task),
                             field("correction", &R::correction), field("automation_hook", &R::automation_hook));
}

constexpr std::string_view kFixture = R"({
  "enabled": true,
  "task": {
    "profile": "long_running",
    "max_tool_rounds": 40,
    "tool_soft_timeout_secs": 90,
    "skills_catalog_mode": "summary",
    "durable_inbox_mode": "on",
    "inbox_max_pending": 500,
    "delegation": {"max_spawn_depth": 2, "denied_tools": ["shell"], "extra_allowed_tools": ["git", "git"]},
    "terminal": {"backend": "docker", "docker_image": "debian:12", "bare_binary_extra": ["rg"]},
    "force_plan_on_complex": false,
    "intent_classifier": {"mode": "shadow", "min_rule_confidence": 0.6},
    "plan_mode": "execute",
    "completion_criteria": {"level": "high", "max_diagnostics": 0, "tooling_path_prefixes": [], "reviewer": "always",
                            "reviewer_profile": "审阅者"},
    "hooks": {"enabled": true, "pre_tool": "echo \"$ZELT_TOOL\"", "timeout_secs": 5},
    "mcp": {"enabled": true, "servers": [
      {"name": "docs", "url": "https://mcp.example/docs", "bearer_token": "zeltv0_enc$AAAA", "transport": "sse"},
      ["git", "uvx", ["mcp-server-git", "{workspace}"]]
    ]},
    "merge_conflict_resolver": {"mode": "ast"},
    "agent_capabilities": {"reviewer": {"tools_allow": ["read_file"], "max_tier": "Standard"}},
    "remote_max_tier": "Standard",
    "model_routing": {"enabled": true, "mode": "auto"},
    "some_future_key": [1, 2, 3]
  },
  "correction": [false, 0],
  "automation_hook": {"token": "zeltv0_enc$BBBB", "default_allow_all_tools": true}
})";

TEST(TaskSections, FixtureReadsWritesPrettyAndReadsBackEqual) {
  const TaskSections read = read_both<TaskSections>(kFixture);
  EXPECT_EQ(read.task.profile, TaskProfile::LongRunning);
  EXPECT_EQ(read.task.max_tool_rounds, 40u);
  EXPECT_FALSE(read.task.force_plan_on_complex);
  EXPECT_FALSE(read.task.force_delegation_on_complex);
  EXPECT_EQ(read.task.terminal.docker_image, "debian:12");
  EXPECT_EQ(read.task.intent_classifier.min_rule_confidence, 0.6f);
  EXPECT_EQ(read.task.completion_criteria.max_diagnostics, 0u);
  ASSERT_EQ(read.task.mcp.servers.size(), 2u);
  EXPECT_EQ(read.task.mcp.servers[0].bearer_token, "zeltv0_enc$AAAA");
  EXPECT_EQ(read.task.mcp.servers[1].args, (std::vector<std::string>{"mcp-server-git", "{workspace}"}));
  EXPECT_EQ(read.correction, (CorrectionSettings{false, 0, false}));
  EXPECT_EQ(read.automation_hook, (AutomationHookSettings{true, "zeltv0_enc$BBBB", true}));

  const std::string pretty = record::to_text_pretty(read);
  EXPECT_EQ(read_both<TaskSections>(pretty), read);
  testing::expect_round_trips(read);
  // The section without `task` takes the record default.
  EXPECT_EQ(read_both<TaskSections>(R"({"correction": {}})").task, default_agent_task_settings());
}

TEST(TaskSections, AnErrorInANestedRecordPointsIntoTheFile) {
  const std::string text = R"({
  "task": {
    "mcp": {
      "servers": [
        {"command": "npx"}
      ]
    }
  }
})";
  EXPECT_EQ(testing::read_text<TaskSections>(text).error().message, "missing field `name` at line 5 column 26");
  EXPECT_EQ(testing::read_value<TaskSections>(text).error().message, "missing field `name`");
}

}  // namespace
}  // namespace zelt::config
