#include "ai/permissions/tool_call_key.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/permissions_testing.hpp"

namespace zelt::permissions {
namespace {

using nlohmann::json;

TEST(ToolCallKey, NamedAndGenericKeys) {
  const struct {
    const char* name;
    json arguments;
    const char* key;
  } cases[] = {
      {"send_email", {{"to", "  a@b.c "}, {"subject", "Hi"}, {"body", "x"}},
       "send_email:to=a@b.c&subject=Hi&body=x&html=&body_file="},
      {"send_email", {{"html_body", "<p>"}, {"body_file", " f.txt "}, {"to", 5}},
       "send_email:to=&subject=&body=&html=<p>&body_file=f.txt"},
      {"check_email", {{"uid", " 42 "}}, "check_email:uid=42"},
      {"check_email", {{"uid", "  "}, {"include_read", true}, {"limit", 5}}, "check_email:recent:"},
      {"check_email", {{"include_read", true}, {"limit", " 10 "}}, "check_email:recent:10"},
      {"check_email", {{"include_read", "true"}}, "check_email:unseen"},
      {"check_email", json(), "check_email:unseen"},
      {"compose_email", {{"to", "x"}, {"subject", " s "}}, "compose_email:to=x&subject=s"},
      {"update_workflow", {{"mode", "step"}, {"action", "done"}, {"step_id", 3}, {"title", "T"}},
       "update_workflow:step/done/3//T"},
      {"update_workflow", {{"step_id", " s1 "}, {"task_id", "t"}}, "update_workflow://s1/t/"},
      {"download_email_attachment", {{"uid", "7"}, {"attachment", "a.pdf"}}, "download_email_attachment:uid=7&att=a.pdf"},
      {"request_security_permission", {{"policy", " Web-Search "}}, "request_security_permission:web_search"},
      {"request_security_permission", {{"policy", " root "}}, "request_security_permission:root"},
      {"read_file", {{"path", "a.txt"}, {"limit", 5}}, "read_file:limit=5&path=\"a.txt\""},
      {"read_file", {{"z", json::array({1, "x"})}, {"a", {{"k", nullptr}}}, {"m", true}},
       "read_file:a={\"k\":null}&m=true&z=[1,\"x\"]"},
      {"read_file", {{"path", "路径 ü"}}, "read_file:path=\"路径 ü\""},
      {"list_directory", json::object(), "list_directory:"},
      {"list_directory", json::array({1}), "list_directory:"},
      {"list_directory", json("text"), "list_directory:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arguments.dump());
    EXPECT_EQ(tool_call_key(c.name, c.arguments), c.key);
  }
}

TEST(ToolCallKey, SideEffectKeysByToolAndAction) {
  testing::ScopedMcpRegistry registry({{"db/get_rows", McpToolEntry{ToolCategory::Write, 1, true}}});
  const struct {
    const char* name;
    json arguments;
    bool keyed;
  } cases[] = {
      {"bg_shell", {{"command", "make"}}, true},
      {"bg_shell", {{"action", "list"}}, false},
      {"bg_shell", {{"action", "List"}}, true},
      {"bg_shell", {{"action", " cancel "}}, false},
      {"email", {{"action", "check"}}, false},
      {"email", {{"action", " send "}}, true},
      {"email", {{"action", "download"}}, true},
      {"run_shell_command", json::object(), true},
      {"run_shell_command", {{"action", "anything"}}, true},
      {"write_file", {{"path", "x"}}, true},
      {"read_file", {{"path", "x"}}, false},
      {"git", {{"action", "init"}}, true},
      {"git", {{"action", "log"}}, false},
      {"database", {{"action", "execute"}}, true},
      {"database", {{"action", "query"}}, false},
      {"agent_org", {{"action", "secondmate_dispatch"}}, true},
      {"agent_org", {{"action", "list"}}, false},
      {"self_config", {{"action", "update"}}, true},
      {"self_config", {{"action", "get"}}, false},
      {"self_evolution", {{"action", "proposal_worktree_remove"}}, true},
      {"automation", {{"action", "schedule"}}, true},
      {"document_io", {{"action", "export"}}, true},
      {"media", {{"action", "video"}}, true},
      {"mcp_call", {{"server", "weather"}, {"tool", "get_forecast"}}, false},
      {"mcp_call", {{"server", "weather"}, {"tool", "delete_city"}}, true},
      {"mcp_call", {{"server", "db"}, {"tool", "get_rows"}}, true},
      {"mcp_call", {{"server", " "}, {"tool", "get_rows"}}, true},
      {"mcp_call", json::object(), true},
      {"send_email", {{"to", "x"}}, false},  // older names reach this only after mapping to `email`
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arguments.dump());
    const auto key = side_effect_call_key(c.name, c.arguments);
    EXPECT_EQ(key.has_value(), c.keyed);
    if (key) {
      EXPECT_EQ(*key, tool_call_key(c.name, c.arguments));
    }
  }
  EXPECT_EQ(side_effect_call_key("email", {{"action", " send "}, {"to", "a"}}),
            "email:action=\" send \"&to=\"a\"");
}

TEST(ToolCallKey, ArgumentText) {
  EXPECT_EQ(json_arg_text(json(" x ")), "x");
  EXPECT_EQ(json_arg_text(json(5)), "");
  EXPECT_EQ(json_arg_text(json(nullptr)), "");
  EXPECT_EQ(json_arg_text(json::array({"x"})), "");
}

}  // namespace
}  // namespace zelt::permissions
