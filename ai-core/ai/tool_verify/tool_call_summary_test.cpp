#include "ai/tool_verify/tool_call_summary.hpp"

#include <cstdlib>
#include <map>
#include <set>

#include <fmt/format.h>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/tool_registry_testing.hpp"
#include "ai/tool_verify/tool_call_description.hpp"
#include "ai/tool_verify/write_level.hpp"
#include "i18n/catalogues.hpp"
#include "i18n/message_ids.hpp"

namespace zelt::verify {
namespace {

using nlohmann::json;

TEST(ToolCallSummary, Table) {
  const struct {
    const char* name;
    const char* args;
    int risk;  // -1: the catalogue entry's own
    const char* text;
  } cases[] = {
      {"no_such_tool", "{}", 2, "未知工具 no_such_tool"},
      {"write_file", R"({"path":"src/a.rs"})", -1, "写入 src/a.rs"},
      {"write_file", "{}", -1, "写入 当前文档"},
      {"git", R"({"action":5})", -1, "查看变更"},
      {"git", R"({"action":"set_remote","url":"u"})", -1, "⚠ 设置远端 origin → u"},
      {"forge", R"({"action":"get","number":12})", -1, "查看协作面条目 #12"},
      {"forge", R"({"action":"get","number":"12"})", -1, "查看协作面条目 (缺编号)"},
      {"forge", R"({"action":"edit_issue","number":3,"title":"t","body":""})", -1,
       "编辑 #3：标题与正文（**正文清空**）"},
      {"forge", R"({"action":"edit_issue","number":3,"body":"b"})", -1, "编辑 #3：正文（标题保持不变）"},
      {"forge", R"({"action":"edit_issue","number":3,"title":"t"})", -1, "编辑 #3：标题（正文保持不变）"},
      {"forge", R"({"action":"edit_issue"})", -1, "编辑 (缺编号)：(什么都没给)"},
      {"forge", R"({"action":"create_repo","name":"r","set_origin":false})", -1,
       "⚠ 在远端**新建仓库**：(按远端/上次用过自动选) / r（private）（服务器按项目远端/凭据自动定）"},
      {"backup", R"({"action":"cleanup","all":true})", -1, "⚠ 删除**全部**备份快照（整个 .zelt-agent/backups/ 目录）"},
      {"web_search", R"({"provider":"DDG","query":"q"})", -1, "联网搜索 · DuckDuckGo（免密钥） · 「q」"},
      {"web_search", R"({"provider":"bingo","query":"q"})", -1, "联网搜索 · 默认平台 · 「q」"},
      {"web_search", R"({"query":"q"})", -1, "联网搜索 · 默认平台 · 「q」"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    const auto summary = summarize_tool_call(c.name, json::parse(c.args));
    EXPECT_EQ(summary.text, c.text);
    if (c.risk >= 0) {
      EXPECT_EQ(summary.risk, c.risk);
    }
  }
  const std::string sql(100, 's');
  EXPECT_EQ(summarize_action_call("database", json{{"action", "execute"}, {"sql", sql}}),
            "⚠ 数据库写操作: " + sql.substr(0, 60));
}

TEST(ToolCallSummary, CustomToolsRunCommandsAtHighRisk) {
  const tools::testing::ScopedCustomTools registered({tools::testing::custom_tool("my_tool")});
  EXPECT_EQ(summarize_tool_call("my_tool", json::object()), (ToolCallSummary{2, "执行: "}));
  EXPECT_EQ(summarize_tool_call("my_tool", json{{"command", "ls -l"}}), (ToolCallSummary{2, "执行: ls -l"}));
  EXPECT_TRUE(call_marked_sensitive("my_tool", json::object()));
  EXPECT_EQ(tool_call_target_path("my_tool", json{{"path", "a.txt"}}), std::nullopt);
}

TEST(ToolCallSummary, McpCallsByCategory) {
  const auto read = summarize_tool_call("mcp_call", json{{"server", "fs"}, {"tool", "read_file"}});
  EXPECT_EQ(read.text, "MCP 读取 fs/read_file");
  EXPECT_EQ(read.risk, 0);
  const auto shell = summarize_tool_call("mcp_call", json{{"server", "box"}, {"tool", "run_script"}});
  EXPECT_EQ(shell.text, "MCP 命令执行 box/run_script");
  EXPECT_EQ(shell.risk, 2);
  EXPECT_EQ(summarize_tool_call("mcp_call", json{{"server", "box"}, {"tool", "upload"}}).text, "MCP 写入 box/upload");
  // Without both names the call is the catalogue entry of mcp_call.
  const auto bare = summarize_tool_call("mcp_call", json{{"server", "fs"}, {"tool", ""}});
  EXPECT_FALSE(bare.text.starts_with("MCP "));
}

TEST(ToolCallSensitivity, MarkedCallsAndSessionPermissions) {
  EXPECT_TRUE(call_marked_sensitive("no_such_tool", json::object()));
  EXPECT_TRUE(call_marked_sensitive("write_file", json{{"path", "a"}}));
  EXPECT_FALSE(call_marked_sensitive("memory_search", json{{"query", "q"}}));
  EXPECT_TRUE(call_marked_sensitive("web_search", json{{"query", "q"}}));
  config::PermissionSet permissions;
  const SandboxCommandApproval never = [](std::string_view) { return false; };
  // Shell commands need approval unless the sandbox says otherwise.
  EXPECT_TRUE(tool_call_is_sensitive("bg_shell", json{{"command", "ls"}}, permissions, nullptr, nullptr));
  const permissions::SessionGrants granted = {"curl_wget"};
  const auto request = json{{"action", "security_permission"}, {"policy", "curl-wget"}};
  EXPECT_FALSE(tool_call_is_sensitive("request_access", request, permissions, &granted, &never));
  EXPECT_EQ(tool_call_is_sensitive("request_access", request, permissions, nullptr, &never),
            call_marked_sensitive("request_access", request));
}

// A catalogue of only the given ids; each text is the id followed by its arguments.
MessageCatalogue fake_catalogue(std::set<std::string> ids, std::string locale = "en-US") {
  return {std::move(locale), [ids = std::move(ids)](std::string_view id, std::span<const i18n::MessageArg> args)
                                 -> std::optional<std::string> {
            if (!ids.contains(std::string(id))) return std::nullopt;
            std::string text(id);
            for (const auto& a : args) text += fmt::format(" {}={}", a.name, a.value);
            return text;
          }};
}

TEST(ToolCallDescription, StepsAndFallThrough) {
  const auto all = fake_catalogue({"common-core-git-diff", "common-core-forge-get", "common-core-forge-edit",
                                   "common-core-forge-what-body", "common-core-tool-shell",
                                   "common-core-tool-write", "common-core-tool-generic", "common-core-tool-unknown",
                                   "common-core-tool-request-permission", "common-core-tool-request-session-only"});
  EXPECT_EQ(describe_tool_call_action(all, "git", json{{"action", 5}}), "common-core-git-diff");
  EXPECT_EQ(describe_tool_call_action(all, "forge", json{{"action", "get"}, {"number", "12"}}),
            "common-core-forge-get target=#?");
  EXPECT_EQ(describe_tool_call_action(all, "forge", json{{"action", "edit_issue"}, {"number", 4}, {"body", "b"}}),
            "common-core-forge-edit target=#4 what=common-core-forge-what-body");
  EXPECT_EQ(describe_tool_call_action(all, "write_file", json::object()), "common-core-tool-write path=当前文档");
  EXPECT_EQ(describe_tool_call_action(all, "bg_shell", json{{"command", "ls"}}), "common-core-tool-shell command=ls");
  EXPECT_EQ(describe_tool_call_action(all, "nope", json::object()), "common-core-tool-unknown tool=nope");
  EXPECT_EQ(describe_tool_call_action(
                all, "request_security_permission",
                json{{"policy", "curl_wget"}, {"reason", ""}, {"persist", false}}),
            "common-core-tool-request-permission policy=curl_wget label=" +
                std::string(*permissions::permission_category_label("curl_wget")) + "common-core-tool-request-session-only");
  // A missing git message falls through to the later steps; a missing final message gives none.
  const auto sparse = fake_catalogue({"common-core-tool-generic"});
  EXPECT_EQ(describe_tool_call_action(sparse, "git", json{{"action", "log"}}), "common-core-tool-generic tool=git");
  EXPECT_EQ(describe_tool_call_action(sparse, "bg_shell", json{{"command", "ls"}}), std::nullopt);
}

TEST(ToolCallDescription, ConfigPlansWithoutTheCatalogue) {
  json changes = json::array();
  for (int i = 0; i < 8; ++i) changes.push_back(i == 1 || i == 3 ? json{{"value", i}} : json{{"path", "p" + std::to_string(i)}});
  const auto zh = fake_catalogue({}, "zh-CN");
  EXPECT_EQ(describe_tool_call_action(zh, "apply_config_plan", json{{"changes", changes}}),
            "应用配置计划：AI 配置变更（8 个字段）\np0, p2, p4, p5, p6, p7");
  EXPECT_EQ(describe_tool_call_action(fake_catalogue({}), "rollback_config", json{{"summary", " s "}}),
            "Rollback config plan: s");
}

TEST(ToolCallDescription, EveryIdIsInBothShippedCatalogues) {
  const auto folder = std::filesystem::path(std::getenv("ZELT_SOURCE_DIR")) / "i18n" / "locales";
  const auto catalogues = i18n::Catalogues::load(folder, i18n::kMessageCatalogues);
  ASSERT_TRUE(catalogues.has_bundles());
  for (const auto* tag : {&i18n::en_us_tag(), &i18n::zh_cn_tag()}) {
    SCOPED_TRACE(tag->text());
    const MessageCatalogue shipped{tag->text(), [&](std::string_view id, std::span<const i18n::MessageArg> args) {
                                     return catalogues.format_message(*tag, id, args);
                                   }};
    const auto forge = describe_tool_call_action(
        shipped, "forge", json{{"action", "create_repo"}, {"name", "r"}, {"namespace", "n"}});
    ASSERT_TRUE(forge);
    EXPECT_NE(forge->find("origin"), std::string::npos);
    for (const auto& [name, args] : std::map<std::string, json>{
             {"backup", {{"action", "restore"}, {"path", "x"}}},
             {"request_directory_access", {{"path", "/p"}, {"reason", "r"}}},
             {"send_email", {{"to", "a@b"}, {"subject", "s"}}},
             {"download_email_attachment", {{"uid", "1"}, {"attachment", "a"}}},
             {"mcp_call", {{"server", "s"}, {"tool", "get_x"}}},
             {"notebook_run_cell", json::object()},
             {"web_search", {{"query", "q"}}}}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(describe_tool_call_action(shipped, name, args));
    }
  }
}

}  // namespace
}  // namespace zelt::verify
