// The admin client and the server commands against a scripted loopback server named in the bind
// file of the test's data directory: the address, the token header, how replies read and print,
// and which requests each command sends.
#include "agent/commands/admin_client.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/commands/server_client_commands.hpp"
#include "agent/core/app_preferences.hpp"
#include "agent/core/key_set.hpp"
#include "agent/core/serve_records.hpp"
#include "agent/core/update/install_layout.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/paths.hpp"

namespace zelt::commands {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

class AdminClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    for (const char* name : {"keys", "app.json", "zelt-agent.bind", "zelt-agent.serve.json"})
      fs::remove_all(base::data_dir() / name, ec);
    fs::create_directories(base::data_dir());
    server_.answer_target("/health", ScriptedResponse::json(200, R"({"status":"ok"})"));
    write_bind("127.0.0.1:" + std::to_string(server_.port()));
  }
  static void write_bind(const std::string& text) { std::ofstream(core::bind_file_path()) << text; }
  // The requests that reached a route (the health probes left out).
  std::vector<http::testing::RecordedRequest> routed() const {
    std::vector<http::testing::RecordedRequest> out;
    for (auto& r : server_.requests())
      if (r.target != "/health") out.push_back(r);
    return out;
  }
  static std::string english(const char* ending) {
    return core::cli_message_text(true, std::string("agent-admin-cli-admin-cli-") + ending);
  }

  ScriptedHttpServer server_;
};

TEST_F(AdminClientTest, TheAddressIsTheTrimmedBindWithoutTrailingSlash) {
  const std::string expected = server_.url("/api/pairing");
  for (const std::string& bind : {" 127.0.0.1:" + std::to_string(server_.port()) + "\n",
                                 "127.0.0.1:" + std::to_string(server_.port()) + "/"}) {
    SCOPED_TRACE(bind);
    write_bind(bind);
    EXPECT_EQ(admin_request_url("/api/pairing"), expected);
  }
  server_.push(ScriptedResponse::json(200, "{}"));
  ASSERT_TRUE(admin_get_json("/api/pairing"));
  ASSERT_EQ(routed().size(), 1u);
  EXPECT_EQ(routed()[0].target, "/api/pairing");
}

TEST_F(AdminClientTest, TheAdminTokenTravelsOnlyWhenThereIsOne) {
  server_.push(ScriptedResponse::json(200, "{}"));
  ASSERT_TRUE(admin_get_json("/api/skills"));
  ASSERT_TRUE(core::write_tokens_env("api-token-1", "admin-token-1"));
  server_.push(ScriptedResponse::json(200, "{}"));
  ASSERT_TRUE(admin_post_json("/api/skills", json::object()));
  const auto requests = routed();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].header("X-Auth").has_value());
  EXPECT_EQ(requests[1].header("X-Auth"), "admin-token-1");
  EXPECT_FALSE(requests[1].header("Authorization").has_value());
}

// One row per reply: the method, the scripted answer, and the value or the error it gives.
TEST_F(AdminClientTest, RepliesReadByStatusForGetAndByOkForPost) {
  const struct {
    bool post;
    int status;
    const char* body;
    std::optional<json> value;
    std::string error;
  } cases[] = {
      {true, 200, R"({"ok":false})", std::nullopt, english("operation-failed")},
      {true, 200, R"({"ok":false,"error":"缺少 id"})", std::nullopt, "缺少 id"},
      {true, 200, R"({"ok":"false","x":1})", json{{"ok", "false"}, {"x", 1}}, ""},
      {true, 500, R"({"ok":true})", json{{"ok", true}}, ""},
      {false, 500, R"({"ok":true})", std::nullopt, "HTTP 500 Internal Server Error"},
      {false, 404, "missing", std::nullopt, "HTTP 404 Not Found"},
      {false, 599, "{}", std::nullopt, "HTTP 599 <unknown status code>"},
      {false, 200, R"({"ok":false})", json{{"ok", false}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server_.push(ScriptedResponse::json(c.status, c.body));
    const auto reply = c.post ? admin_post_json("/api/x", json::object()) : admin_get_json("/api/x");
    if (c.value) {
      ASSERT_TRUE(reply) << reply.error().message;
      EXPECT_EQ(*reply, *c.value);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().message, c.error);
    }
  }
  server_.push(ScriptedResponse::text(200, "not json"));
  const auto unreadable = admin_post_json("/api/x", json::object());
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message.starts_with(english("failed-to-parse-response") + ": ")) << unreadable.error().message;
}

TEST_F(AdminClientTest, PrintsSortedJsonAndMaskedValues) {
  ::testing::internal::CaptureStdout();
  print_json(json::parse(R"({"b":1,"a":{"d":[],"c":"x"}})"));
  print_masked_env("ZELT_AGENT_TOKEN", "zat_abcdefghijklmnopqrstuvwxyz012345678WXYZ");
  print_masked_env("T", "abc");
  print_masked_env("E", "");
  print_env_value("V", "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "{\n  \"a\": {\n    \"c\": \"x\",\n    \"d\": []\n  },\n  \"b\": 1\n}\n"
            "  ZELT_AGENT_TOKEN=zat_\u2026WXYZ (length, 43)\n"
            "  T=abc\u2026abc (length, 3)\n"
            "  E=(not set)\n  V=(not set)\n");
}

TEST_F(AdminClientTest, TheNotRunningHintFollowsThePreferenceLanguage) {
  const std::string bind = "127.0.0.1:" + std::to_string(http::testing::closed_loopback_port());
  write_bind(bind);
  const auto english_hint = require_running_serve();
  ASSERT_FALSE(english_hint);
  EXPECT_EQ(english_hint.error().message, "zelt-agent serve is not running (" + bind + "). Run: zelt-agent serve --detach");
  ASSERT_TRUE(core::save_app_preferences({.locale = core::Locale::ZhCn}));
  EXPECT_EQ(require_running_serve().error().message, "zelt-agent serve 未运行（" + bind + "）。请先执行: zelt-agent serve --detach");
}


// The server commands' requests and lines, each against the scripted server.
class ServerCommandsTest : public AdminClientTest {
 protected:
  static json body_of(const http::testing::RecordedRequest& r) { return json::parse(r.body); }
};

TEST_F(ServerCommandsTest, PairApproveSendsOneApprovalPerIdAndReportsEachOnItsStream) {
  EXPECT_EQ(pairing_ids(" telegram:1, telegram:2\u3000telegram:3 ,"),
            (std::vector<std::string>{"telegram:1", "telegram:2", "telegram:3"}));
  const auto none = run_pair(PairAction::Approve, " , ,  ");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, english("provide-pairing-id"));
  EXPECT_TRUE(routed().empty());

  server_.push(ScriptedResponse::json(200, R"({"approved":["a"],"ok":true,"pending":[]})"));
  server_.push(ScriptedResponse::json(200, R"({"error":"操作失败（id 无效或不存在）","ok":false})"));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run_pair(PairAction::Approve, "a,b"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "✓ " + english("approved") + ": a\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "✗ " + english("failed") + ": b（操作失败（id 无效或不存在））\n");
  const auto sent = routed();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(body_of(sent[0]), json({{"action", "approve"}, {"id", "a"}}));
  EXPECT_EQ(body_of(sent[1]), json({{"action", "approve"}, {"id", "b"}}));
}

TEST_F(ServerCommandsTest, EachCommandSendsItsRequest) {
  const struct {
    std::function<Result<void>()> command;
    const char* method;
    const char* target;
    std::optional<json> body;
  } cases[] = {
      {[] { return run_pair(PairAction::Reject, "telegram:1 x"); }, "POST", "/api/pairing",
       json{{"action", "reject"}, {"id", "telegram:1 x"}}},
      {[] { return run_pair(PairAction::ApproveAll); }, "POST", "/api/pairing", json{{"action", "approve_all"}}},
      {[] { return run_skills_toggle("s1", false); }, "POST", "/api/skills",
       json{{"action", "toggle"}, {"enabled", false}, {"id", "s1"}}},
      {[] { return run_skills_delete("s1"); }, "POST", "/api/skills", json{{"action", "delete"}, {"id", "s1"}}},
      {[] { return run_conversations("x", "c-1"); }, "POST", "/api/conversation/delete", json{{"id", "c-1"}}},
      {[] { return run_conversations("coder", std::nullopt); }, "GET", "/api/conversations?agent=coder", std::nullopt},
      {[] { return run_tasks_action("history", "t1", std::nullopt, 5); }, "POST", "/api/tasks",
       json{{"action", "history"}, {"id", "t1"}, {"limit", 5}}},
      {[] { return run_tasks_action("toggle", "t1", true); }, "POST", "/api/tasks",
       json{{"action", "toggle"}, {"enabled", true}, {"id", "t1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    server_.push(ScriptedResponse::json(200, R"({"ok":true})"));
    const std::size_t before = routed().size();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(c.command());
    ::testing::internal::GetCapturedStdout();
    const auto sent = routed();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().method, c.method);
    EXPECT_EQ(sent.back().target, c.target);
    if (c.body) {
      EXPECT_EQ(body_of(sent.back()), *c.body);
    }
  }
}

TEST_F(ServerCommandsTest, ChannelsWithTheServerStoppedPrintsTheTableAndTheHint) {
  const std::string bind = "127.0.0.1:" + std::to_string(http::testing::closed_loopback_port());
  write_bind(bind);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(run_channels());
  const std::string shown = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(shown.starts_with("=== " + english("remote-channel-status") + " ===\n\nTelegram:        ")) << shown;
  EXPECT_NE(shown.find("Slack:           " + english("disabled") + "\n"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\n\n○ zelt-agent serve is not running (" + bind + "). Run: zelt-agent serve --detach\n"))
      << shown;
}

TEST_F(ServerCommandsTest, KeysShowPadsTheNamesAndUpdateSwitchFailsAlone) {
  fs::create_directories(core::keys_dir());
  std::ofstream(core::keys_dir() / "ca.pem") << "x";
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(run_keys_show());
  const std::string shown = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("  ✓ ca.pem       " + (core::keys_dir() / "ca.pem").string() + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  ○ tokens.env   " + english("missing") + "\n"), std::string::npos) << shown;

  ::testing::internal::CaptureStdout();
  const auto switched = run_update_switch(core::versions_dir() / "9.9.9");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().message, "版本目录不存在: " + (core::versions_dir() / "9.9.9").string());
}

}  // namespace
}  // namespace zelt::commands
