// The account and tool-grant commands through the built program: the account service is a
// scripted server on loopback named by --url (or ZELT_MARKET_URL), the grants live in the test's
// data folder.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/scripted_http_server.hpp"
#include "harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

constexpr const char* kSessionToken = "zss_cli-session-SECRET";
constexpr const char* kTerminalToken = "zmt_terminal-SECRET";

class AccountToolsCommands : public AgentTest {
 protected:
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env = loopback_model_environment(data_dir());
    for (auto& [name, value] : extra) env[name] = value;
    // The managed service never answers here; nothing may reach a real one.
    env["ZELT_MANAGED_AI_URL"] = "http://127.0.0.1:1/v1";
    return agent(args, env);
  }
  RunResult ok(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    RunResult r = run(args, std::move(extra));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r;
  }
  // A managed terminal registered earlier.
  void write_managed_state() {
    write_file(data_dir() / "ai" / "managed_ai.json",
               json{{"enabled", true}, {"terminal_id", "mt-9"}, {"token", kTerminalToken}}.dump());
  }
  fs::path session_file() const { return data_dir() / "account" / "session.json"; }
  // Everything the program logged.
  std::string logs() const {
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(data_dir() / "logs", ec))
      if (entry.is_regular_file()) all += read_file(entry.path());
    return all;
  }
  void expect_no_secret(const RunResult& r) {
    for (const std::string& text : {r.out, r.err, logs()}) EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  }

  ScriptedHttpServer service_;
};

TEST_F(AccountToolsCommands, LoginStatusAndLogoutThroughTheProgram) {
  write_managed_state();
  service_.push(ScriptedResponse::json(200, R"({"user":{"email":"A@b.c","role":"member","balance_micros":-3}})"));
  service_.push(ScriptedResponse::json(200, "{}"));
  const RunResult login =
      ok({"account", "login", "--url", " " + service_.url("//"), "--account", "a@b.c", "--token", kSessionToken});
  EXPECT_EQ(login.out,
            "✓ 账户验证通过: A@b.c\n  角色: member\n  余额: -3 µUSD\n  会话已保存（0600），托管终端已绑定到账户。\n");
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/auth/me");
  EXPECT_EQ(requests[0].header("Authorization").value_or(""), std::string("Bearer ") + kSessionToken);
  EXPECT_EQ(requests[1].target, "/v1/terminals/mt-9/link");
  EXPECT_EQ(requests[1].header("Authorization").value_or(""), std::string("Bearer ") + kSessionToken);
  EXPECT_EQ(read_file(session_file()),
            std::string("{\n  \"email\": \"A@b.c\",\n  \"session_token\": \"") + kSessionToken + "\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(session_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(session_file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  expect_no_secret(login);

  const RunResult status = ok({"account", "managed", "status"});
  EXPECT_EQ(status.out, "托管额度: 开启（默认）\n状态: 已就绪（匿名/账户计量，令牌不显示）\n");
  expect_no_secret(status);

  service_.push(ScriptedResponse::json(404, "{}"));
  const RunResult logout = ok({"account", "logout"}, {{"ZELT_MARKET_URL", service_.url()}});
  EXPECT_EQ(logout.out, "✓ 已退出账户；托管终端已解绑\n");
  requests = service_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, "/v1/terminals/mt-9/detach");
  EXPECT_FALSE(fs::exists(session_file()));
  expect_no_secret(logout);

  const RunResult unknown = run({"account", "managed", "foo"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("未知 action: foo（status|on|off）"), std::string::npos) << unknown.err;
}

TEST_F(AccountToolsCommands, LoginFromTheEnvironmentAndAMismatchedAccount) {
  service_.push(ScriptedResponse::json(200, R"({"user":{"email":"other@b.c"}})"));
  const RunResult refused = run({"account", "login"}, {{"ZELT_MARKET_URL", service_.url()},
                                                      {"ZELT_MARKET_ACCOUNT", "a@b.c"},
                                                      {"ZELT_MARKET_TOKEN", kSessionToken}});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("账户令牌与账户不匹配：令牌属于 other@b.c"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(session_file()));
  expect_no_secret(refused);

  const RunResult empty = run({"account", "login", "--url", " /// ", "--account", "a@b.c", "--token", kSessionToken});
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_NE(empty.err.find("账户服务地址为空（--url / ZELT_MARKET_URL）"), std::string::npos) << empty.err;
  EXPECT_EQ(service_.requests().size(), 1u);
}

TEST_F(AccountToolsCommands, DeviceLoginWaitsForTheApproval) {
  service_.push(ScriptedResponse::json(200, R"({"token":"zat_anon-SECRET","terminal_id":"anon-1"})"));
  service_.push(ScriptedResponse::json(
      200, R"({"device_code":"dev-1","user_code":"WXYZ","verification_uri":"http://approve.test/d","interval":1,"expires_in":120})"));
  service_.push(ScriptedResponse::json(202, "{}"));
  service_.push(ScriptedResponse::json(200, R"({"session_token":"zss_dev-SECRET","user":{"email":"d@e.f"},"plan":"free"})"));
  const RunResult device = ok({"account", "device", "--url", service_.url()});
  EXPECT_EQ(device.out, "请在浏览器打开: http://approve.test/d\n设备码: WXYZ\n等待批准（最多 120 秒）…\n"
                        "✓ 账户登录成功: d@e.f\n  会话已保存到 " +
                            session_file().string() + "（0600）\n");
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].target, "/v1/terminals/anonymous");
  const json registration = json::parse(requests[0].body);
  EXPECT_EQ(registration["app_version"], "1.0.20");
  EXPECT_EQ(registration["os"], "windows");
  EXPECT_EQ(registration["arch"], "x86_64");
  EXPECT_EQ(json::parse(requests[1].body)["terminal_id"], "anon-1");
  EXPECT_EQ(requests[3].target, "/v1/auth/device/token");
  EXPECT_EQ(json::parse(read_file(session_file())),
            (json{{"email", "d@e.f"}, {"plan", "free"}, {"session_token", "zss_dev-SECRET"}, {"terminal_id", nullptr}}));
  EXPECT_EQ(json::parse(read_file(data_dir() / "account" / "terminal.json")),
            (json{{"terminal_id", "anon-1"}, {"terminal_token", "zat_anon-SECRET"}}));
  expect_no_secret(device);
}

TEST_F(AccountToolsCommands, ToolGrantsThroughTheProgram) {
  EXPECT_EQ(ok({"tools"}).out, "（没有长期工具授权）\n");
  const RunResult granted = ok({"tools", "grant", "read_file", "--skip-confirm", "--ttl-days", "1"});
  EXPECT_TRUE(granted.out.starts_with(
      "✅ 已长期授权工具 `read_file`（所有 Agent，含以后新建；所有项目）；以后不再确认；到期时间戳="))
      << granted.out;

  const json grants = json::parse(ok({"tools", "grants", "--json"}).out)["grants"];
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0]["tool"], "read_file");
  EXPECT_EQ(grants[0]["state"], "active");
  EXPECT_EQ(grants[0]["skip_confirm"], true);
  EXPECT_EQ(grants[0]["source"], "cli");
  EXPECT_EQ(grants[0]["expires_at"].get<std::uint64_t>(), grants[0]["granted_at"].get<std::uint64_t>() + 86400);
  EXPECT_EQ(ok({"tools"}).out, ok({"tools", "grants"}).out);
  EXPECT_NE(ok({"tools", "list", "--query", "read_file"}).out.find("- read_file |"), std::string::npos);

  const RunResult zero = run({"tools", "grant", "glob", "--ttl-days", "0"});
  EXPECT_EQ(zero.exit_code, 1);
  EXPECT_NE(zero.err.find("--ttl-days 必须 ≥ 1"), std::string::npos) << zero.err;

  EXPECT_EQ(ok({"tools", "expire", "read_file", "CLEAR"}).out, "✅ 工具 `read_file` 过期时间已清除设置：永久\n");
  EXPECT_EQ(ok({"tools", "revoke", "read_file"}).out, "✅ 已撤销工具 `read_file` 的长期授权\n");
  EXPECT_EQ(ok({"tools", "revoke", "read_file"}).out, "工具 `read_file` 没有长期授权\n");
  EXPECT_EQ(json::parse(ok({"tools", "grants", "--json"}).out), (json{{"grants", json::array()}}));
}

}  // namespace
}  // namespace zelt::testing
