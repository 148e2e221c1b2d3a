// The agent changing its own settings through the real zelt-agent binary: the scripted model calls
// `self_config`, `apply_config_plan`, `rollback_config` and `manage_profile` under `ai -y -m`, and
// the global config.json is read after each run; under self-evolution each change becomes a
// stored, gated candidate and the configuration changes only when it is promoted.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SelfConfigTool : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", [](json& config) {
      config["self_config_authorized"] = true;
      config["memory"]["keep_recent_turns"] = 10;
    });
  }

  fs::path config_path() const { return data_dir() / "ai" / "config.json"; }
  json stored() const { return json::parse(read_file(config_path())); }
  RunResult run(const std::vector<std::string>& args) {
    return run_program(agent_binary(), args, loopback_model_environment(data_dir()), project_.path());
  }
  // One run in which the model calls `tool` with `arguments` and then answers; the tool's answer
  // as the next request carries it.
  std::string call_tool(const std::string& tool, const json& arguments) {
    const auto before = server.requests().size();
    server.push(tool_reply("call_sc", tool, arguments.dump()));
    server.push(text_reply("好"));
    RunResult r = run({"ai", "-y", "-m", "调整设置"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (server.requests().size() != before + 2) return "(no second request)";
    const json sent = json::parse(server.requests().at(before + 1).body);
    for (const json& m : sent.at("messages"))
      if (m.at("role") == "tool" && m.at("tool_call_id") == "call_sc") return m.at("content").get<std::string>();
    return "(no tool message)";
  }

  // The system prompt of the one request a plain run sends: the loopback model is a local
  // endpoint, so it travels at the head of the first message.
  std::string system_prompt_of_next_run() {
    server.push(text_reply("好"));
    RunResult r = run({"ai", "-m", "你好"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(server.requests().back().body).at("messages").at(0).at("content").get<std::string>();
  }

  // Self-evolution on at `level`: the changes of the tools become stored, gated candidates.
  void enable_self_evolution(const std::string& level, bool auto_promote_config) {
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", [&](json& config) {
      config["self_config_authorized"] = true;
      config["self_evolution"]["enabled"] = true;
      config["self_evolution"]["auto_promote_config"] = auto_promote_config;
      config["self_evolution"]["gate"]["level"] = level;
    });
  }
  fs::path evolution_store() const { return data_dir() / "ai" / "self_evolution"; }
  std::vector<json> candidates() const {
    std::vector<json> out;
    if (!fs::exists(evolution_store() / "candidates")) return out;
    for (const auto& entry : fs::directory_iterator(evolution_store() / "candidates"))
      out.push_back(json::parse(read_file(entry.path())));
    return out;
  }
  std::vector<std::string> journal_events() const {
    std::vector<std::string> out;
    std::istringstream lines(read_file(evolution_store() / "journal.jsonl"));
    for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line).at("event"));
    return out;
  }

  ScriptedHttpServer server;

 private:
  TempDir project_;
};

TEST_F(SelfConfigTool, UpdatePlanRollbackAndAuditReachTheFile) {
  const int top_k = stored()["memory"]["search_top_k"].get<int>();
  EXPECT_EQ(call_tool("self_config", {{"action", "update"}, {"path", "memory.keep_recent_turns"}, {"value", "6"}}),
            "✅ 已修改 memory.keep_recent_turns\n   旧值: 10\n   新值: 6");
  json file = stored();
  EXPECT_EQ(file["memory"]["keep_recent_turns"], json(6));
  ASSERT_EQ(file["self_config_audit_log"].size(), 1u);
  EXPECT_EQ(file["self_config_audit_log"][0]["old_value"], "10");

  const std::string applied = call_tool(
      "apply_config_plan", {{"summary", "收紧记忆"},
                            {"changes", json::array({{{"path", "memory.keep_recent_turns"}, {"value", 4}},
                                                     {{"path", "memory.search_top_k"}, {"value", top_k + 3}}})}});
  EXPECT_THAT(applied, HasSubstr("✅ 已应用配置计划：收紧记忆（回滚 id "));
  file = stored();
  EXPECT_EQ(file["memory"]["keep_recent_turns"], json(4));
  EXPECT_EQ(file["memory"]["search_top_k"], json(top_k + 3));
  ASSERT_EQ(file["self_config_rollbacks"].size(), 1u);

  EXPECT_THAT(call_tool("rollback_config", json::object()), HasSubstr("✅ 已回滚配置计划 "));
  file = stored();
  EXPECT_EQ(file["memory"]["keep_recent_turns"], json(6));
  EXPECT_EQ(file["memory"]["search_top_k"], json(top_k));
  EXPECT_TRUE(file["self_config_rollbacks"].empty());
  EXPECT_EQ(file["self_config_audit_log"].size(), 5u);

  const std::string audit = call_tool("self_config", {{"action", "audit"}});
  EXPECT_EQ(std::count(audit.begin(), audit.end(), '\n'), 4) << audit;
  EXPECT_THAT(audit, HasSubstr(" | memory.keep_recent_turns | 10 -> 6"));
}

TEST_F(SelfConfigTool, RefusalsReachTheModelAndWriteNothing) {
  EXPECT_THAT(call_tool("self_config", {{"action", "update"}, {"path", "api_key"}, {"value", "sk-x"}}),
              HasSubstr("路径 'api_key' 不在允许修改的白名单内"));
  const std::string shown = call_tool("self_config", {{"action", "get"}});
  // The whole form is long and comes back spilled (head and tail); the stored key is in neither.
  EXPECT_THAT(shown, HasSubstr("\"active_api_id\": \"primary\""));
  EXPECT_EQ(shown.find("sk-test"), std::string::npos);

  configure_scripted_model(data_dir(), server.url("/v1"), "zh",
                           [](json& config) { config["self_config_authorized"] = false; });
  const std::string before = read_file(config_path());
  EXPECT_THAT(call_tool("self_config", {{"action", "update"}, {"path", "memory.keep_recent_turns"}, {"value", 6}}),
              HasSubstr("自配置未授权。请在设置 → 权限中开启「允许 AI 修改自身配置」。"));
  EXPECT_EQ(read_file(config_path()), before);
}

TEST_F(SelfConfigTool, PersonaCustomAgentAndApiProfileEditsReachTheFile) {
  const std::string soul = "你是一只严谨的猫头鹰，说话简短。";
  EXPECT_EQ(call_tool("manage_profile", {{"action", "agent_soul"}, {"agent_id", "assistant"}, {"field", "soul"},
                                         {"value", soul}}),
            "✅ 已修改 Agent 'assistant' 的 soul");
  json persona = stored()["agent_init"]["agents"]["assistant"];
  EXPECT_EQ(persona["soul"], soul);
  EXPECT_EQ(persona["customized"], true);
  EXPECT_THAT(system_prompt_of_next_run(), HasSubstr(soul));

  EXPECT_EQ(call_tool("manage_profile", {{"action", "reset_soul"}, {"agent_id", "assistant"}}),
            "✅ 已重置 Agent 'assistant' 为默认人格");
  persona = stored()["agent_init"]["agents"]["assistant"];
  EXPECT_EQ(persona["customized"], false);
  EXPECT_NE(persona["soul"], soul);
  const std::string reset_prompt = system_prompt_of_next_run();
  EXPECT_EQ(reset_prompt.find(soul), std::string::npos);
  EXPECT_THAT(reset_prompt, HasSubstr(persona["soul"].get<std::string>()));

  EXPECT_EQ(call_tool("manage_profile", {{"action", "agent_create"}, {"agent_id", " my-agent "}}),
            "✅ 已保存自定义 Agent `my-agent`（可在 list_resources(action=agents) 查看）");
  const json agents = stored()["custom_agents"];
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0]["id"], "my-agent");
  EXPECT_EQ(agents[0]["system_prompt"], "你是 my-agent，一个自定义 Agent。");
  EXPECT_EQ(call_tool("manage_profile", {{"action", "agent_delete"}, {"agent_id", "my-agent"}}),
            "✅ 已删除自定义 Agent `my-agent`");
  EXPECT_TRUE(stored()["custom_agents"].empty());

  const std::string profile = stored()["active_api_id"].get<std::string>();
  EXPECT_EQ(call_tool("manage_profile",
                      {{"action", "api"}, {"profile_id", profile}, {"field", "effort"}, {"value", " HIGH "}}),
            "✅ 已修改 API '" + profile + "' 的 effort");
  EXPECT_EQ(stored()["api_profiles"][0]["effort"], "high");

  // Unknown fields are refused and the file stays as it was.
  const std::string before = read_file(config_path());
  EXPECT_THAT(call_tool("manage_profile", {{"action", "agent_soul"}, {"agent_id", "assistant"},
                                           {"field", "full_prompt_override"}, {"value", "x"}}),
              HasSubstr("未知 Agent 字段: full_prompt_override。"));
  EXPECT_THAT(call_tool("manage_profile",
                        {{"action", "api"}, {"profile_id", profile}, {"field", "colour"}, {"value", "x"}}),
              HasSubstr("未知 API 字段: colour。"));
  EXPECT_EQ(read_file(config_path()), before);
}

TEST_F(SelfConfigTool, WithoutAuthorisationEveryProfileActionIsRefused) {
  configure_scripted_model(data_dir(), server.url("/v1"), "zh",
                           [](json& config) { config["self_config_authorized"] = false; });
  const std::string before = read_file(config_path());
  const std::string profile = stored()["active_api_id"].get<std::string>();
  const json calls[] = {
      {{"action", "agent_soul"}, {"agent_id", "assistant"}, {"field", "soul"}, {"value", "x"}},
      {{"action", "reset_soul"}, {"agent_id", "assistant"}},
      {{"action", "agent_create"}, {"agent_id", "my-agent"}},
      {{"action", "agent_update"}, {"agent_id", "my-agent"}, {"name", "n"}},
      {{"action", "agent_delete"}, {"agent_id", "my-agent"}},
      {{"action", "api"}, {"profile_id", profile}, {"field", "base_url"}, {"value", "http://127.0.0.1:1/v1"}},
  };
  for (const json& arguments : calls) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_THAT(call_tool("manage_profile", arguments),
                HasSubstr("自配置未授权。请在设置 → 权限中开启「允许 AI 修改自身配置」。"));
  }
  EXPECT_EQ(read_file(config_path()), before);
}

// Every file under `root` whose bytes hold `text`, by its path relative to `root`.
std::vector<std::string> files_holding(const fs::path& root, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (read_file(entry.path()).find(text) != std::string::npos)
      found.push_back(fs::relative(entry.path(), root).string());
  }
  return found;
}

// A Deny override is final: `-y` approves the call, and the approved road refuses it with the
// global deny; the agent's permission preset keeps the override.
TEST_F(SelfConfigTool, ADenyOverrideHoldsUnderYes) {
  configure_scripted_model(data_dir(), server.url("/v1"), "zh", [](json& config) {
    config["permissions"]["tool_overrides"] = json::array({{{"tool_name", "manage_profile"}, {"mode", "Deny"}}});
  });
  const std::string before = read_file(config_path());
  const std::string profile = stored()["active_api_id"].get<std::string>();
  const std::string key = "zq-denied-key-3107";
  const std::string answer =
      call_tool("manage_profile", {{"action", "api"}, {"profile_id", profile}, {"field", "api_key"}, {"value", key}});
  EXPECT_THAT(answer, HasSubstr("已被全局禁止"));
  EXPECT_TRUE(read_file(config_path()) == before) << "the configuration changed";
  // The refusal's WARN line shows the call's arguments with the key masked.
  const std::string log = read_file(data_dir() / "logs" / "zelt-agent.log");
  EXPECT_THAT(log, HasSubstr("tool globally denied: `update_api_profile` (args: "));
  EXPECT_EQ(files_holding(data_dir(), key), std::vector<std::string>{});
}

// A key the model sets runs into the profile and is stored only encrypted: the conversation, its
// index, the log and the requests that replay the call hold it masked.
TEST_F(SelfConfigTool, ANewApiKeyIsStoredOnlyEncrypted) {
  // A key of no vendor's form, which the secret detector would not know by its shape.
  const std::string key = "zq-plain-key-84613";
  const std::string profile = stored()["active_api_id"].get<std::string>();
  const json old_key = stored()["api_profiles"][0]["api_key"];
  EXPECT_EQ(
      call_tool("manage_profile", {{"action", "api"}, {"profile_id", profile}, {"field", "api_key"}, {"value", key}}),
      "✅ 已修改 API '" + profile + "' 的 api_key");
  // The call ran with the real value, which the configuration keeps encrypted.
  const json new_key = stored()["api_profiles"][0]["api_key"];
  EXPECT_NE(new_key, old_key);
  EXPECT_TRUE(new_key.get<std::string>().starts_with("zeltv0_enc$")) << new_key;
  // Nothing under the data directory holds it in clear: the conversation, its index and the log.
  EXPECT_EQ(files_holding(data_dir(), key), std::vector<std::string>{});
  // The request after the call carries the call with its value masked.
  const json sent = json::parse(server.requests().at(1).body);
  std::string arguments;
  for (const json& m : sent.at("messages"))
    if (m.contains("tool_calls") && m["tool_calls"].is_array())
      for (const json& call : m["tool_calls"])
        if (call.value("id", "") == "call_sc") arguments = call.at("function").at("arguments").get<std::string>();
  ASSERT_FALSE(arguments.empty()) << sent.dump();
  EXPECT_EQ(arguments.find(key), std::string::npos) << arguments;
  EXPECT_THAT(json::parse(arguments).at("value").get<std::string>(), ::testing::StartsWith("{{secret:sg_"));
  EXPECT_EQ(json::parse(arguments).at("field"), "api_key");

  // A resumed conversation replays the stored history: the masked call, not the key.
  std::string conversation;
  for (const auto& entry : fs::directory_iterator(data_dir() / "ai" / "conversations")) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".json") && name != "index.json") conversation = name.substr(0, name.size() - 5);
  }
  ASSERT_FALSE(conversation.empty());
  server.push(text_reply("好"));
  ASSERT_EQ(run({"resume", conversation, "-m", "还记得吗"}).exit_code, 0);
  const std::string replayed = server.requests().back().body;
  EXPECT_EQ(replayed.find(key), std::string::npos);
  EXPECT_NE(replayed.find("call_sc"), std::string::npos);
}

// With tool hooks configured, the persona prompt carries the guide to the automation hook in the
// prompt language, with its state.
TEST_F(SelfConfigTool, TheSystemPromptCarriesTheAutomationHookGuide) {
  const auto hooks_on = [](const char* language) {
    return [language](json& config) {
      config["prompt_language"] = language;
      config["task"]["hooks"]["enabled"] = true;
      config["task"]["hooks"]["pre_tool"] = "true";
      config["agent_host"] = "127.0.0.1";
      config["remote_port"] = 9876;
      config["https_enabled"] = false;
      config["agent_use_tls"] = false;
      config["automation_hook"]["enabled"] = true;
      config["automation_hook"]["token"] = "hook-token-secret";
    };
  };
  configure_scripted_model(data_dir(), server.url("/v1"), "zh", hooks_on("zh"));
  std::string prompt = system_prompt_of_next_run();
  EXPECT_THAT(prompt, HasSubstr("\n\n# 外部自动化 Hook API（zelt-agent serve）\n"
                                "状态：已启用 · 已配置专用令牌 automation_hook.token · 基址 `http://127.0.0.1:9876`\n"));
  EXPECT_EQ(prompt.find("hook-token-secret"), std::string::npos);

  configure_scripted_model(data_dir(), server.url("/v1"), "en", hooks_on("en"));
  prompt = system_prompt_of_next_run();
  EXPECT_THAT(prompt, HasSubstr("\n\n# External automation Hook API (zelt-agent serve)\nStatus: enabled · "));

  // Without hook commands the guide is left out.
  configure_scripted_model(data_dir(), server.url("/v1"), "en", [](json& config) {
    config["task"]["hooks"]["pre_tool"] = "";
    config["task"]["hooks"]["post_tool"] = "";
  });
  EXPECT_EQ(system_prompt_of_next_run().find("External automation Hook API"), std::string::npos);
}

TEST_F(SelfConfigTool, UnderSelfEvolutionAConfigurationChangeIsPromotedAtOnceWhenTheSettingsAllow) {
  enable_self_evolution("l0", true);
  const std::string answer =
      call_tool("self_config", {{"action", "update"}, {"path", "memory.keep_recent_turns"}, {"value", 6}});
  EXPECT_THAT(answer, StartsWith("✅ 候选 "));
  EXPECT_THAT(answer, HasSubstr(" 已转正"));
  EXPECT_EQ(stored()["memory"]["keep_recent_turns"], 6);
  const auto stored_candidates = candidates();
  ASSERT_EQ(stored_candidates.size(), 1u);
  EXPECT_EQ(stored_candidates[0]["status"], "promoted");
  EXPECT_EQ(stored_candidates[0]["field"], "memory.keep_recent_turns");
  EXPECT_EQ(stored_candidates[0]["gate"]["level"], "l0");
  EXPECT_EQ(journal_events(), (std::vector<std::string>{"candidate_created", "gate_passed", "promoted"}));
  EXPECT_TRUE(fs::exists(evolution_store() / "snapshots" / (stored_candidates[0]["id"].get<std::string>() + ".json")));
}

TEST_F(SelfConfigTool, UnderSelfEvolutionWithoutAutomaticPromotionTheChangesWait) {
  enable_self_evolution("l0", false);
  const std::string before = read_file(data_dir() / "ai" / "config.json");
  const std::string answer =
      call_tool("self_config", {{"action", "update"}, {"path", "memory.keep_recent_turns"}, {"value", 6}});
  EXPECT_THAT(answer, StartsWith("📝 候选 "));
  EXPECT_THAT(answer, HasSubstr(" 已通过 L0，待确认转正（路径 memory.keep_recent_turns）"));
  EXPECT_EQ(read_file(data_dir() / "ai" / "config.json"), before);

  const std::string soul = call_tool(
      "manage_profile", {{"action", "agent_soul"}, {"agent_id", "assistant"}, {"field", "soul"}, {"value", "严谨简短"}});
  EXPECT_THAT(soul, StartsWith("📝 候选 "));
  EXPECT_THAT(soul, HasSubstr("，待确认转正（Agent 'assistant' 的 soul）"));
  EXPECT_EQ(read_file(data_dir() / "ai" / "config.json"), before);
  const auto stored_candidates = candidates();
  ASSERT_EQ(stored_candidates.size(), 2u);
  for (const auto& c : stored_candidates) EXPECT_EQ(c["status"], "candidate");
}

// At level l1 the program starts itself as the gate's child, which replays the development cases
// with the baseline and with the candidate. Every case passes both in this build, so the candidate
// is promoted and the gate leaves nothing behind.
TEST_F(SelfConfigTool, UnderSelfEvolutionAtLevelL1TheGateChildDecides) {
  enable_self_evolution("l1", true);
  const std::string answer =
      call_tool("self_config", {{"action", "update"}, {"path", "memory.keep_recent_turns"}, {"value", 6}});
  EXPECT_THAT(answer, StartsWith("✅ 候选 ")) << answer;
  EXPECT_THAT(answer, HasSubstr(" 已转正")) << answer;
  EXPECT_EQ(stored()["memory"]["keep_recent_turns"], 6);
  const auto stored_candidates = candidates();
  ASSERT_EQ(stored_candidates.size(), 1u);
  EXPECT_EQ(stored_candidates[0]["status"], "promoted");
  EXPECT_EQ(stored_candidates[0]["gate"]["level"], "l1");
  EXPECT_TRUE(!fs::exists(evolution_store() / "gate") || fs::is_empty(evolution_store() / "gate"));
}

}  // namespace
}  // namespace zelt::testing
