// The `config` command through the real zelt-agent binary: a fresh data directory and a fresh
// project folder (the working directory) per test, the credential store switched off so the
// master key is the data directory's key file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ConfigCommand : public AgentTest {
 protected:
  RunResult config(std::vector<std::string> args) {
    args.insert(args.begin(), "config");
    return run_program(agent_binary(), args,
                       {{"ZELT_DATA_DIR", data_dir().string()},
                        {"ZELT_AGENT_NO_REEXEC", "1"},
                        {"ZELT_DISABLE_OS_KEYRING", "1"}},
                       project());
  }
  // Runs `config ARGS` and expects success.
  std::string ok(std::vector<std::string> args) {
    RunResult r = config(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  const fs::path& project() const { return project_.path(); }
  fs::path global() const { return data_dir() / "ai" / "config.json"; }
  fs::path overlay() const { return project() / ".zelt-agent" / "config.json"; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string log_text() const { return read(data_dir() / "logs" / "zelt-agent.log"); }

 private:
  TempDir project_;
};

TEST_F(ConfigCommand, InitWritesTheRemoteAndMediaDefaultsAndGetFillsMissingEmailAndServerKeys) {
  ok({"init"});
  json written = json::parse(read(global()));
  EXPECT_EQ(written["remote_port"], 9876);
  EXPECT_EQ(written["irc_port"], 6667);
  EXPECT_EQ(written["listen_network"], "127.0.0.1");
  EXPECT_EQ(written["telegram_default_agent"], "assistant");
  for (const char* kind : {"image", "audio", "video"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(written["media_apis"][kind]["active_profile_id"], std::string(kind) + "_default");
    EXPECT_EQ(written["media_apis"][kind]["profiles"].size(), 1u);
  }

  // Without any e-mail key the incoming mail still defaults to TLS; a server named alone gains its
  // other keys.
  for (const char* key : {"smtp_from", "smtp_host", "smtp_port", "smtp_user", "smtp_pass", "smtp_encryption",
                          "smtp_tls", "smtp_verify_cert", "imap_host", "imap_port", "imap_user", "imap_pass",
                          "imap_encryption", "imap_tls", "imap_verify_cert"})
    written.erase(key);
  written["task"]["mcp"]["servers"] = json::array({json{{"name", "fs"}}});
  write(global(), written.dump(2));
  EXPECT_EQ(ok({"get", "imap_tls"}), "Tls\n");
  EXPECT_EQ(ok({"get", "smtp_tls"}), "None\n");
  EXPECT_EQ(json::parse(ok({"get", "task.mcp.servers"})),
            json::parse(R"([{"name":"fs","command":"","args":[],"transport":"auto","max_parallel":1}])"));
}

TEST_F(ConfigCommand, PathPrintsTheGlobalFileAndTheOverlay) {
  EXPECT_EQ(ok({"path"}), "global:  " + global().string() + "\nproject: " + overlay().string() +
                              "\noverlay: .zelt-agent/config.json（覆盖全局同名字段）\n");
  EXPECT_EQ(ok({"path", "--project"}),
            "project: " + overlay().string() + "\noverlay: .zelt-agent/config.json（覆盖全局同名字段）\n");
}

TEST_F(ConfigCommand, SetAndGetByDottedPathsInTheGlobalFile) {
  EXPECT_EQ(ok({"init"}), "已创建全局配置: " + global().string() + "\n请用文本编辑器填写 api_profiles、enabled 等字段\n");
  EXPECT_EQ(json::parse(read(global()))["enabled"], false);
  RunResult again = config({"init"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("已存在: " + global().string() + "（请直接编辑该文件）"), std::string::npos);

  const struct {
    const char* key;
    const char* value;
    json stored;
  } cases[] = {
      {"enabled", "true", true},
      {"model", "gpt-4o", "m1"},  // the top-level model is saved as the active profile's
      {"task.max_tool_rounds", "24", 24},
      {"api_profiles.0.base_url", "https://api.example.com", "https://api.example.com"},
      {"api_profiles.0.model", "m1", "m1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ok({"set", c.key, c.value}), "已写入全局配置: " + global().string() + "\n");
  }
  const json stored = json::parse(read(global()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(value_at_key_path(stored, c.key), c.stored);
  }
  EXPECT_EQ(ok({"get", "api_profiles.0.model"}), "m1\n");
  EXPECT_EQ(ok({"get", "task.max_tool_rounds"}), "24\n");
  EXPECT_EQ(json::parse(ok({"get", "memory"}))["enabled"], true);
  EXPECT_NE(ok({"get", "memory"}).find("\n  \"enabled\": true"), std::string::npos);

  RunResult unknown = config({"get", "nosuch.key"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("未知配置项: nosuch.key"), std::string::npos);
  RunResult conflict = config({"set", "memory.enabled.x", "1"});
  EXPECT_EQ(conflict.exit_code, 1);
  EXPECT_NE(conflict.err.find("路径 `memory.enabled.x` 在 `enabled` 处类型冲突"), std::string::npos);

  // A list padded with nulls does not read back as a configuration; nothing is saved.
  const std::string before = read(global());
  RunResult invalid = config({"set", "api_profiles.3.model", "m"});
  EXPECT_EQ(invalid.exit_code, 1);
  EXPECT_NE(invalid.err.find("无效配置: invalid type: null, expected struct ApiProfile"), std::string::npos);
  EXPECT_EQ(read(global()), before);
}

TEST_F(ConfigCommand, TheLoadedConfigurationCarriesTheBuiltinAgentCapabilitiesAndKeepsTheUsersOwn) {
  const json defaults = json::parse(ok({"get", "task.agent_capabilities"}));
  EXPECT_EQ(defaults.size(), 7u);
  EXPECT_EQ(defaults["editor"]["tools_deny"].size(), 12u);
  EXPECT_EQ(defaults["scout"]["tools_deny"],
            json({"write_file", "run_shell_command", "bg_shell", "terminal_command", "run_project_tests"}));
  EXPECT_FALSE(defaults.contains("developer"));

  ok({"set", "task.agent_capabilities.editor.tools_deny", R"(["write_file"])"});
  const json kept = json::parse(ok({"get", "task.agent_capabilities"}));
  EXPECT_EQ(kept["editor"]["tools_deny"], json({"write_file"}));
  EXPECT_EQ(kept["strategist"]["tools_deny"], json({"bg_shell", "terminal_command"}));
}

TEST_F(ConfigCommand, TheLoadedConfigurationGivesEveryBuiltinAgentItsPersonaAndKeepsTheUsersOwn) {
  // A persona the user changed stays as written.
  ok({"set", "prompt_language", "en"});
  json file = json::parse(read(global()));
  file["agent_init"]["agents"] = {{"developer",
                                   {{"customized", true}, {"display_name", "Dev"}, {"role_description", ""},
                                    {"soul", "mine"}, {"operating_rules", ""}, {"user_context", ""},
                                    {"custom_instructions", ""}, {"tone", "Casual"}}}};
  write(global(), file.dump());
  const json agents = json::parse(ok({"get", "agent_init.agents"}));
  EXPECT_EQ(agents.size(), 12u);
  EXPECT_EQ(agents["developer"]["soul"], "mine");
  EXPECT_EQ(agents["developer"]["tone"], "Casual");
  EXPECT_FALSE(agents["ops"]["customized"].get<bool>());
  EXPECT_FALSE(agents["ops"]["soul"].get<std::string>().empty());

  // A save writes the completed list.
  ok({"set", "memory.enabled", "false"});
  EXPECT_EQ(json::parse(read(global()))["agent_init"]["agents"]["developer"]["soul"], "mine");
  EXPECT_EQ(json::parse(read(global()))["agent_init"]["agents"].size(), 12u);
}

TEST_F(ConfigCommand, AKeyPathOfMoreThan128SegmentsIsRefusedAndNothingIsWritten) {
  ok({"init"});
  write(overlay(), "{}");
  const std::string global_before = read(global());
  std::string deep = "task";
  for (int i = 1; i < 200; ++i) deep += ".x";
  for (bool project : {false, true}) {
    SCOPED_TRACE(project);
    std::vector<std::string> args{"set", deep, "1"};
    if (project) args.push_back("--project");
    RunResult r = config(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("配置项路径过长: 200 段（最多 128 段）"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read(global()), global_before);
  EXPECT_EQ(read(overlay()), "{}");

  std::string longest = "a";
  for (int i = 1; i < 128; ++i) longest += ".a";
  ok({"set", longest, "1", "--project"});
  EXPECT_EQ(value_at_key_path(json::parse(read(overlay())), longest), 1);
}

// A key that is neither a path of the configuration nor a flat setting name is refused and
// nothing is written; a flat setting name writes its field; a bare number given for a text
// setting is stored as its text.
TEST_F(ConfigCommand, SetRefusesAKeyItCannotPlaceAndWritesFlatSettingNames) {
  ok({"init"});
  const std::string before = read(global());
  for (const char* key : {"no_such_key_xyz", "task.no_such_key", "automation_hook.no_such_key"}) {
    SCOPED_TRACE(key);
    RunResult r = config({"set", key, "5"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(std::string("未知配置项: ") + key), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("已写入"), std::string::npos) << r.out;
    EXPECT_EQ(read(global()), before);
  }

  EXPECT_EQ(json::parse(read(global()))["automation_hook"]["token"], "");
  ok({"set", "automation_hook_token", "X"});
  ok({"set", "browser_timeout_secs", "45"});
  ok({"set", "whatsapp_phone_number_id", "10555"});
  ok({"set", "task.terminal.docker_image", "7"});
  const json stored = json::parse(read(global()));
  EXPECT_NE(stored["automation_hook"]["token"], "");  // stored (sealed like every secret)
  EXPECT_FALSE(stored.contains("automation_hook_token"));
  EXPECT_EQ(ok({"get", "automation_hook.token"}), "***\n");
  EXPECT_EQ(stored["browser"]["timeout_secs"], 45);
  EXPECT_EQ(stored["whatsapp_phone_number_id"], "10555");
  EXPECT_EQ(stored["task"]["terminal"]["docker_image"], "7");
  // A number where a number belongs stays a number; a wrong type for a flag is still refused.
  ok({"set", "task.max_tool_rounds", "12"});
  EXPECT_EQ(json::parse(read(global()))["task"]["max_tool_rounds"], 12);
  const std::string kept = read(global());
  RunResult wrong = config({"set", "memory.enabled", "7"});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.err.find("无效配置: invalid type"), std::string::npos) << wrong.err;
  EXPECT_EQ(read(global()), kept);
}

TEST_F(ConfigCommand, ShownValuesEscapeControlCharacters) {
  ok({"init"});
  ok({"set", "api_profiles.0.model", "m\x1b[2J\x07\nnext"});
  EXPECT_EQ(json::parse(read(global()))["api_profiles"][0]["model"], "m\x1b[2J\x07\nnext");  // stored as given
  EXPECT_EQ(ok({"get", "api_profiles.0.model"}), "m\\u{1b}[2J\\u{7}\\nnext\n");
}

TEST_F(ConfigCommand, AWriteLeavesNoTemporaryFileOfAKilledWriterBehind) {
  ok({"init"});
  // What a writer killed between creating its temporary file and the rename leaves behind.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const fs::path leftover = global().parent_path() / (".config.json." + std::to_string(dead) + ".0.tmp");
  write(leftover, "{\"half");
  ok({"set", "enabled", "true"});
  EXPECT_FALSE(fs::exists(leftover));
  for (const auto& entry : fs::directory_iterator(global().parent_path()))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

// Eight processes, released together, each set a different key; after every round each value has
// landed (without the configuration's lock most of them are lost while each prints success).
TEST_F(ConfigCommand, EightProcessesSettingDifferentKeysAtOnceAllLand) {
  ok({"init"});
  const char* keys[] = {"max_tokens", "task.max_tool_rounds", "task.max_tool_calls_per_turn",
                        "task.inbox_max_pending", "task.workflow_max_parallel", "task.scheduler_aging_secs",
                        "response_cache_max_entries", "task.max_auto_continue"};
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<ReleasedRun> runs;
    for (int i = 0; i < 8; ++i)
      runs.push_back({{"config", "set", keys[i], std::to_string(round * 10 + i)},
                      {{"ZELT_DATA_DIR", data_dir().string()}, {"ZELT_AGENT_NO_REEXEC", "1"}, {"ZELT_DISABLE_OS_KEYRING", "1"}},
                      project()});
    for (const int status : run_released_together(agent_binary(), runs))
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const json stored = json::parse(read(global()));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(value_at_key_path(stored, keys[i]), round * 10 + i) << keys[i];
  }
}

TEST_F(ConfigCommand, StoredKeysAreEncryptedMaskedAndNotClearedBySet) {
  ok({"set", "api_profiles.0.api_key", "sk-live-0123456789"});
  ok({"set", "web_search.google_cx", "cx-0123456789"});
  ok({"set", "telegram_bot_token", "tg-0123456789"});
  const std::string text = read(global());
  for (const char* clear : {"sk-live-0123456789", "cx-0123456789", "tg-0123456789"})
    EXPECT_EQ(text.find(clear), std::string::npos) << clear;
  EXPECT_EQ(json::parse(text)["api_profiles"][0]["api_key"].get<std::string>().rfind("zeltv0_enc$", 0), 0u);

  EXPECT_EQ(ok({"get", "api_profiles.0.api_key"}), "***\n");
  // The engine identifier is kept encrypted like a key but shown as it is.
  EXPECT_EQ(ok({"get", "web_search.google_cx"}), "cx-0123456789\n");
  ok({"set", "api_profiles.0.api_key", ""});
  ok({"set", "api_profiles.0.base_url", "https://api.example.com"});
  ok({"set", "api_profiles.0.model", "m"});
  ok({"set", "enabled", "true"});
  EXPECT_EQ(ok({"get", "api_profiles.0.api_key"}), "***\n");
  RunResult info = run_program(agent_binary(), {"info"},
                               {{"ZELT_DATA_DIR", data_dir().string()},
                                {"ZELT_AGENT_NO_REEXEC", "1"},
                                {"ZELT_DISABLE_OS_KEYRING", "1"}});
  EXPECT_NE(info.out.find("ai_enabled: true\nready: true\n"), std::string::npos) << info.out;
}

TEST_F(ConfigCommand, AnUnreadableFileIsSetAsideAndTheCommandRunsOnDefaults) {
  write(global(), "{\"enabled\": tru");
  EXPECT_EQ(ok({"get", "active_api_id"}), "primary\n");
  EXPECT_EQ(read(data_dir() / "ai" / "config.json.corrupt.bak"), "{\"enabled\": tru");
  EXPECT_EQ(read(global()), "{\"enabled\": tru");
  const std::string backup = (data_dir() / "ai" / "config.json.corrupt.bak").string();
  EXPECT_NE(log_text().find("[WARN ] [ai.config] 配置文件解析失败（已备份到 " + backup + "）: EOF while parsing a value at line 1 column 15"),
            std::string::npos)
      << log_text();
  EXPECT_NE(ok({"doctor"}).find("  ✗ JSON 解析失败: EOF while parsing a value at line 1 column 15"), std::string::npos);
}

TEST_F(ConfigCommand, TheProjectOverlayIsEditedAndOverridesOnlyItsKeys) {
  EXPECT_EQ(ok({"init", "--project"}), "已创建项目配置: " + overlay().string() + "\n");
  EXPECT_EQ(read(overlay()),
            "{\n  \"memory\": {\n    \"auto_index_project\": true,\n    \"enabled\": true\n  },\n"
            "  \"project_root\": null,\n  \"task\": {\n    \"auto_trust_read_tools\": true,\n"
            "    \"max_tool_rounds\": 8\n  }\n}");
  RunResult again = config({"init", "--project"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("已存在: " + overlay().string()), std::string::npos);

  ok({"set", "task.max_auto_continue", "5"});
  EXPECT_EQ(ok({"set", "--project", "task.max_tool_rounds", "30"}), "已写入项目配置: " + overlay().string() + "\n");
  EXPECT_EQ(ok({"get", "--project", "task.max_tool_rounds"}), "30\n");
  EXPECT_EQ(ok({"get", "--project", "task.max_auto_continue"}), "5\n");
  EXPECT_EQ(ok({"get", "task.max_tool_rounds"}), "8\n");
  EXPECT_EQ(ok({"get", "--project", "project_root"}), fs::canonical(project()).string() + "\n");

  ok({"set", "--project", "api_profiles.2.model", "m"});
  EXPECT_EQ(json::parse(read(overlay()))["api_profiles"], json::parse(R"([null,null,{"model":"m"}])"));

  // A project file cannot switch on the shell for itself.
  ok({"set", "--project", "permissions.system.shell", "true"});
  EXPECT_EQ(ok({"get", "--project", "permissions.system.shell"}), "false\n");
  EXPECT_NE(log_text().find("项目配置包含不允许的字段，已忽略: permissions"), std::string::npos);

  write(overlay(), "{ broken");
  RunResult refused = config({"set", "--project", "a", "1"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(read(overlay()), "{ broken");
}

TEST_F(ConfigCommand, DoctorReportsMissingFilesAndStillSucceeds) {
  const std::string report = ok({"doctor"});
  for (const std::string& line : std::vector<std::string>{
           "zelt-agent config doctor\n\n",
           "✗ 全局配置不存在: " + global().string() + "\n  → 运行 `zelt-agent config init` 或手动创建后编辑\n",
           "✗ AI 未就绪：请配置 api_profiles 并设置 enabled=true\n  → zelt-agent config set enabled true\n",
           "○ 无项目 overlay（可选）: " + overlay().string() + "\n",
           "○ 无 AGENTS.md / CLAUDE.md（zelt-agent ai 仍可运行，建议添加项目说明）\n",
           "  project_root (effective): " + fs::canonical(project()).string() + "\n",
           "✓ OpenAI 网关已启用 · 默认工具执行: client · 限流: 120/min\n",
           "✓ Hook API 已启用 · POST http://127.0.0.1:9876/api/hook/run\n"
           "  鉴权: ZELT_AGENT_TOKEN 或 ZELT_AGENT_ADMIN_TOKEN\n",
           "\n编辑全局配置: " + global().string() + "\n编辑项目配置: " + overlay().string() + "\n",
       }) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n---\n" << report;
  }

  write(project() / "AGENTS.md", "# notes");
  ok({"set", "openai_gateway.enabled", "false"});
  ok({"set", "memory.enabled", "false"});
  const std::string second = ok({"doctor"});
  EXPECT_NE(second.find("✓ 全局配置存在: " + global().string() + "\n  ✓ JSON 可解析\n"), std::string::npos);
  EXPECT_NE(second.find("✓ AGENTS.md: " + (project() / "AGENTS.md").string() + "\n"), std::string::npos);
  EXPECT_NE(second.find("○ 记忆库已禁用（memory.enabled=false）\n"), std::string::npos);
  EXPECT_NE(second.find("○ OpenAI 网关已禁用（openai_gateway.enabled=false）\n"
                        "  → zelt-agent config set openai_gateway.enabled true\n"),
            std::string::npos);
}

TEST_F(ConfigCommand, DoctorOpensTheMemoryStore) {
  const std::string report = ok({"doctor"});
  EXPECT_NE(report.find("✓ 记忆库: 0 块 · 0 外置\n"), std::string::npos) << report;
  EXPECT_TRUE(fs::exists(data_dir() / "ai" / "memory" / "index.sqlite"));

  // A data folder where the store cannot be made (a file stands where its folder goes).
  fs::remove_all(data_dir() / "ai" / "memory");
  write(data_dir() / "ai" / "memory", "not a folder");
  const std::string broken = ok({"doctor"});
  EXPECT_NE(broken.find("✗ 记忆库打开失败: "), std::string::npos) << broken;
  EXPECT_EQ(broken.find("✓ 记忆库"), std::string::npos);
}

TEST_F(ConfigCommand, DoctorAsksAnotherAgentServersMemoryApi) {
  http::testing::ScriptedHttpServer server;
  server.push(http::testing::ScriptedResponse::json(
      200, R"({"chunk_count":5,"spill_count":2,"knowledge_count":1,"db_path":"/srv/index.sqlite"})"));
  const std::string token = "remote-memory-token-SHOWS";
  ok({"set", "memory.store_backend", "zelt_agent"});
  ok({"set", "memory.remote_base_url", server.url("/")});
  ok({"set", "memory.remote_admin_token", token});
  const std::string report = ok({"doctor"});
  EXPECT_NE(report.find("✓ 记忆库: 5 块 · 2 外置\n"), std::string::npos) << report;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/api/memory/status");
  EXPECT_EQ(server.requests()[0].header("X-Auth"), token);
  EXPECT_FALSE(fs::exists(data_dir() / "ai" / "memory" / "index.sqlite"));

  // Nothing listens on port 1 of the loopback address.
  ok({"set", "memory.remote_base_url", "http://127.0.0.1:1"});
  const std::string unreachable = ok({"doctor"});
  EXPECT_NE(unreachable.find("✗ 记忆库打开失败: 记忆 API 请求失败: "), std::string::npos) << unreachable;
  EXPECT_EQ(unreachable.find("SHOWS"), std::string::npos) << unreachable;
  EXPECT_EQ(log_text().find("SHOWS"), std::string::npos);
}

// Enumeration settings take only their table's words, in the table's case; a refused word leaves
// the file as it was, and the one-key object form is stored back as the plain word.
// Custom agents, the light-mode snapshot and the self-configuration rollbacks set as JSON and read
// back in their written forms: an agent without an API profile has no `api_id`, the tier comes back
// as its word, a rollback's null stays a value; an incomplete snapshot is refused and nothing saved.
TEST_F(ConfigCommand, SettingsRecordsSetAsJsonComeBackInTheirWrittenForms) {
  ok({"init"});
  ok({"set", "custom_agents", R"([["a","A","d","p"],{"id":"b","name":"B","description":"","system_prompt":"q","api_id":"p1"}])"});
  EXPECT_EQ(json::parse(ok({"get", "custom_agents"})),
            json::parse(R"([{"id":"a","name":"A","description":"d","system_prompt":"p"},)"
                        R"({"id":"b","name":"B","description":"","system_prompt":"q","api_id":"p1"}])"));
  EXPECT_FALSE(json::parse(read(global()))["custom_agents"][0].contains("api_id"));

  ok({"set", "light_mode_snapshot",
      R"({"skills_lazy_load":true,"max_tier":{"Standard":null},"inject_global_knowledge":false,"inject_notes":true})"});
  EXPECT_EQ(ok({"get", "light_mode_snapshot.max_tier"}), "Standard\n");
  EXPECT_EQ(json::parse(read(global()))["light_mode_snapshot"],
            json::parse(R"({"skills_lazy_load":true,"max_tier":"Standard","inject_global_knowledge":false,"inject_notes":true})"));

  ok({"set", "self_config_rollbacks",
      R"([{"id":"0a1b2c3d","timestamp":"2025-03-07 12:00:00","summary":"AI 配置变更",)"
      R"("changes":[{"path":"max_rounds","old_value":null,"new_value":5}]}])"});
  const json rollback = json::parse(read(global()))["self_config_rollbacks"][0]["changes"][0];
  EXPECT_TRUE(rollback.contains("old_value") && rollback["old_value"].is_null()) << rollback.dump();
  EXPECT_EQ(rollback["new_value"], 5);

  const std::string before = read(global());
  const struct {
    const char* key;
    const char* value;
    const char* error;
  } refused[] = {
      {"light_mode_snapshot", R"({"skills_lazy_load":true,"max_tier":"Core","inject_global_knowledge":true})",
       "无效配置: missing field `inject_notes`"},
      {"light_mode_snapshot", R"([true,"core",false,false])",
       "无效配置: unknown variant `core`, expected one of `Core`, `Standard`, `Extended`"},
      {"custom_agents", R"([["a","A","d"]])", "无效配置: invalid length 3, expected struct AgentProfile with 5 elements"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.value);
    RunResult r = config({"set", c.key, c.value});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(read(global()), before);
  }
}

TEST_F(ConfigCommand, EnumerationSettingsTakeExactlyTheirWords) {
  ok({"init"});
  const std::string before = read(global());
  const struct {
    const char* key;
    const char* value;
    const char* error;
  } refused[] = {
      {"api_switch_mode", "auto", R"(Error: "无效配置: unknown variant `auto`, expected `Auto` or `Manual`")"},
      {"reasoning_effort", "none", R"(Error: "无效配置: unknown variant `none`, expected one of `None`, `Low`, `Medium`, `High`")"},
      {"api_switch_mode", R"({"Auto":null,"Manual":null})", R"(Error: "无效配置: invalid value: map, expected map with a single key")"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.value);
    RunResult r = config({"set", c.key, c.value});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(read(global()), before);
  }
  ok({"set", "api_switch_mode", R"({"Manual":null})"});
  EXPECT_EQ(ok({"get", "api_switch_mode"}), "Manual\n");
  EXPECT_NE(read(global()).find("\"api_switch_mode\": \"Manual\""), std::string::npos);
  ok({"set", "reasoning_effort", "None"});
  EXPECT_EQ(ok({"get", "reasoning_effort"}), "None\n");
}

}  // namespace
}  // namespace zelt::testing
