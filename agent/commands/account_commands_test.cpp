#include "agent/commands/account_commands.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::commands {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

constexpr const char* kToken = "zss_secret-session-token";

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A temporary account folder, managed state and clock; the account service is `service`.
class AccountCommandsTest : public ::testing::Test {
 protected:
  AccountCommandsTest() : managed_(managed_options()) {
    env_.account_dir = dir_.path() / "account";
    env_.managed = &managed_;
    env_.print = [this](std::string_view text) { out_ += text; };
    env_.now = [this] { return now_; };
    env_.sleep = [this](std::chrono::seconds s) {
      sleeps_.push_back(s.count());
      now_ += s;
    };
    env_.install_id = [] { return std::string("install-7"); };
    env_.app_version = "1.0.20";
  }

  provider::ManagedAiOptions managed_options() {
    provider::ManagedAiOptions options = provider::default_managed_ai_options();
    options.state_path = dir_.path() / "managed_ai.json";
    options.base_url = "http://127.0.0.1:" + std::to_string(http::testing::closed_loopback_port());
    return options;
  }

  // The managed state with a registered terminal.
  void set_managed_terminal(bool enabled = true) {
    provider::ManagedState state;
    state.enabled = enabled;
    state.terminal_id = "mt-1";
    state.token = "zmt_terminal-token";
    managed_.save_managed_state(state);
  }

  fs::path session_file() const { return env_.account_dir / "session.json"; }
  fs::path terminal_file() const { return env_.account_dir / "terminal.json"; }
  json read_json(const fs::path& file) const { return json::parse(zelt::testing::read_file(file)); }

  // Every printed text and every request body: no token may appear in them.
  void expect_no_token_printed() const {
    EXPECT_EQ(out_.find("zss_"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("zmt_"), std::string::npos) << out_;
  }

  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv no_allow_{"ZELT_ALLOW_MANAGED_AI", std::nullopt};
  zelt::testing::ScopedEnv no_disable_{"ZELT_DISABLE_MANAGED_AI", std::nullopt};
  provider::ManagedAi managed_;
  AccountEnvironment env_;
  ScriptedHttpServer service_;
  std::string out_;
  std::chrono::milliseconds now_{1'000'000};
  std::vector<long> sleeps_;
};

TEST_F(AccountCommandsTest, AddressIsTrimmedAndAnEmptyOneIsRefusedBeforeAnyRequest) {
  EXPECT_EQ(account_base_url("  " + service_.url("///") + " \t").value(), service_.url());
  for (const char* url : {"", "   ", "/", " /// "}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(account_login(url, "a@b.c", kToken, env_).error().message, "账户服务地址为空（--url / ZELT_MARKET_URL）");
    EXPECT_EQ(device_code_login(url, env_).error().message, "账户服务地址为空（--url / ZELT_MARKET_URL）");
    EXPECT_EQ(account_logout(url, env_).error().message, "账户服务地址为空（--url / ZELT_MARKET_URL）");
  }
  EXPECT_TRUE(service_.requests().empty());

  service_.push(ScriptedResponse::json(200, R"({"user":{"email":"a@b.c"}})"));
  ASSERT_TRUE(account_login("  " + service_.url("///") + " ", "a@b.c", kToken, env_));
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].target, "/v1/auth/me");
}

TEST_F(AccountCommandsTest, LoginChecksTheTokenAndPrintsWhatTheServiceSays) {
  const struct {
    const char* name;
    const char* account;
    const char* token;
    int status;
    const char* reply;
    const char* printed;  // the whole output on success
    const char* error;    // the error otherwise
  } cases[] = {
      {"token of another account", "a@b.c", kToken, 200, R"({"user":{"email":"x@y.z"}})", nullptr,
       "账户令牌与账户不匹配：令牌属于 x@y.z"},
      {"no user in the reply", "a@b.c", kToken, 200, "not json", nullptr, "账户令牌与账户不匹配：令牌属于 "},
      {"refused with a message", "a@b.c", kToken, 401, R"({"error":{"message":"token revoked"}})", nullptr,
       "账户验证失败: HTTP 401 Unauthorized — token revoked"},
      {"refused without JSON", "a@b.c", kToken, 503, "<html>", nullptr,
       "账户验证失败: HTTP 503 Service Unavailable — 账户验证失败"},
      {"case of the e-mail differs", "  User@Example.COM ", kToken, 200,
       R"({"user":{"email":"user@example.com","role":"member","status":"active","balance_micros":-3,"monthly_quota_micros":5000000}})",
       "✓ 账户验证通过: user@example.com\n  角色: member\n  状态: active\n  余额: -3 µUSD\n  月度配额: 5000000 µUSD\n"
       "  会话已保存（0600），托管终端已绑定到账户。\n",
       nullptr},
      {"a real balance is not printed", "a@b.c", kToken, 200,
       R"({"user":{"email":"a@b.c","balance_micros":12.5,"monthly_quota_micros":"9"}})",
       "✓ 账户验证通过: a@b.c\n  会话已保存（0600），托管终端已绑定到账户。\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out_.clear();
    fs::remove(session_file());
    const std::size_t before = service_.requests().size();
    service_.push(ScriptedResponse::text(c.status, c.reply, "application/json"));
    const Result<void> done = account_login(service_.url("/"), c.account, c.token, env_);
    ASSERT_EQ(service_.requests().size(), before + 1);
    const auto request = service_.requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Authorization").value_or(""), std::string("Bearer ") + kToken);
    if (c.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, c.error);
      EXPECT_FALSE(fs::exists(session_file()));
      continue;
    }
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(out_, c.printed);
    // Stored as the service wrote it.
    EXPECT_NE(out_.find("✓ 账户验证通过: " + read_json(session_file())["email"].get<std::string>() + "\n"),
              std::string::npos);
  }
  // The session of the last login: the file is private, sorted and without a final line break.
  const std::string text = zelt::testing::read_file(session_file());
  EXPECT_EQ(text, std::string("{\n  \"email\": \"a@b.c\",\n  \"session_token\": \"") + kToken + "\"\n}");
  EXPECT_EQ(mode_of(session_file()), 0600u);
  EXPECT_EQ(mode_of(env_.account_dir), 0700u);
  expect_no_token_printed();
}

TEST_F(AccountCommandsTest, LoginRefusesOtherTokensAndEmptyAccountsWithoutAsking) {
  EXPECT_EQ(account_login(service_.url(), "a@b.c", "sk-other", env_).error().message,
            "需要账户会话令牌（zss_...）；请在账户管理页面登录后获取");
  EXPECT_EQ(account_login(service_.url(), "  ", kToken, env_).error().message,
            "账户邮箱为空（--account / ZELT_MARKET_ACCOUNT）");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(AccountCommandsTest, LoginBindsTheManagedTerminalAndKeepsTheSessionWhenBindingFails) {
  set_managed_terminal();
  service_.push(ScriptedResponse::json(200, R"({"user":{"email":"a@b.c"}})"));
  service_.push(ScriptedResponse::json(200, "{}"));
  ASSERT_TRUE(account_login(service_.url(), "a@b.c", kToken, env_));
  ASSERT_EQ(service_.requests().size(), 2u);
  EXPECT_EQ(service_.requests()[1].method, "POST");
  EXPECT_EQ(service_.requests()[1].target, "/v1/terminals/mt-1/link");
  EXPECT_EQ(service_.requests()[1].header("Authorization").value_or(""), std::string("Bearer ") + kToken);

  fs::remove(session_file());
  service_.push(ScriptedResponse::json(200, R"({"user":{"email":"a@b.c"}})"));
  service_.push(ScriptedResponse::json(500, "{}"));
  EXPECT_EQ(account_login(service_.url(), "a@b.c", kToken, env_).error().message,
            "账户已登录，但托管终端绑定失败（HTTP 500 Internal Server Error）");
  EXPECT_TRUE(fs::exists(session_file()));
  expect_no_token_printed();
}

TEST_F(AccountCommandsTest, DeviceLoginRegistersATerminalOnceAndPollsUntilApproved) {
  service_.push(ScriptedResponse::json(200, R"({"token":"zat_terminal-token","terminal_id":"t-from-service"})"));
  service_.push(ScriptedResponse::json(200, R"({"device_code":"dc-1","verification_uri":"https://approve.example/x","interval":2,"expires_in":30})"));
  service_.push(ScriptedResponse::json(202, "{}"));
  service_.push(ScriptedResponse::json(202, "{}"));
  service_.push(ScriptedResponse::json(
      200, R"({"session_token":"zss_device-token","user":{"email":"d@e.f"},"plan":{"name":"pro"},"terminal_id":"t-from-service"})"));
  ASSERT_TRUE(device_code_login(service_.url(), env_)) << out_;

  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].target, "/v1/terminals/anonymous");
  EXPECT_EQ(json::parse(requests[0].body),
            (json{{"app_version", "1.0.20"}, {"arch", "x86_64"}, {"os", "windows"}, {"terminal_id", "install-7"}}));
  EXPECT_EQ(requests[1].target, "/v1/auth/device");
  EXPECT_EQ(json::parse(requests[1].body)["terminal_id"], "t-from-service");
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(requests[i].target, "/v1/auth/device/token");
    EXPECT_EQ(json::parse(requests[i].body), (json{{"device_code", "dc-1"}}));
  }
  for (const auto& request : requests) EXPECT_FALSE(request.header("Authorization"));
  EXPECT_EQ(sleeps_, (std::vector<long>{2, 2, 2}));
  EXPECT_EQ(out_, "请在浏览器打开: https://approve.example/x\n设备码: -\n等待批准（最多 30 秒）…\n"
                  "✓ 账户登录成功: d@e.f\n  会话已保存到 " +
                      session_file().string() + "（0600）\n");
  EXPECT_EQ(read_json(session_file()),
            (json{{"email", "d@e.f"}, {"plan", {{"name", "pro"}}}, {"session_token", "zss_device-token"},
                  {"terminal_id", "t-from-service"}}));
  EXPECT_EQ(zelt::testing::read_file(terminal_file()),
            "{\n  \"terminal_id\": \"t-from-service\",\n  \"terminal_token\": \"zat_terminal-token\"\n}");
  EXPECT_EQ(mode_of(terminal_file()), 0600u);
  EXPECT_EQ(mode_of(session_file()), 0600u);

  // A second login reuses the kept terminal; a reply without plan or terminal id stores nulls.
  service_.push(ScriptedResponse::json(200, R"({"device_code":"dc-2","user_code":"ABCD","interval":1})"));
  service_.push(ScriptedResponse::json(200, R"({"session_token":"zss_second"})"));
  ASSERT_TRUE(device_code_login(service_.url(), env_));
  ASSERT_EQ(service_.requests().size(), 7u);
  EXPECT_EQ(service_.requests()[5].target, "/v1/auth/device");
  EXPECT_EQ(json::parse(service_.requests()[5].body)["terminal_id"], "t-from-service");
  EXPECT_EQ(read_json(session_file()),
            (json{{"email", ""}, {"plan", nullptr}, {"session_token", "zss_second"}, {"terminal_id", nullptr}}));
  EXPECT_NE(out_.find("设备码: ABCD\n等待批准（最多 600 秒）…\n"), std::string::npos);
  expect_no_token_printed();
}

TEST_F(AccountCommandsTest, DeviceLoginUsesTheManagedTerminalWhenThereIsOne) {
  set_managed_terminal();
  service_.push(ScriptedResponse::json(200, R"({"device_code":"dc"})"));
  service_.push(ScriptedResponse::json(200, R"({"session_token":"zss_x"})"));
  ASSERT_TRUE(device_code_login(service_.url(), env_));
  ASSERT_EQ(service_.requests().size(), 2u);
  EXPECT_EQ(json::parse(service_.requests()[0].body)["terminal_id"], "mt-1");
  EXPECT_FALSE(fs::exists(terminal_file()));
}

TEST_F(AccountCommandsTest, DeviceWaitFollowsTheIntervalAndTheDeadline) {
  const struct {
    const char* device_reply;
    std::vector<long> sleeps;
  } cases[] = {
      {R"({"device_code":"d","interval":0,"expires_in":3})", {1, 1, 1}},
      {R"({"device_code":"d","interval":"5","expires_in":7})", {3, 3, 3}},
      {R"({"device_code":"d","interval":-2,"expires_in":"9"})", std::vector<long>(200, 3)},
      {R"({"device_code":"d","interval":250})", {250, 250, 250}},
  };
  write_account_json(env_, "terminal.json", json{{"terminal_id", "t"}, {"terminal_token", "x"}}).value();
  service_.answer_target("/v1/auth/device/token", ScriptedResponse::json(202, "{}"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device_reply);
    sleeps_.clear();
    service_.push(ScriptedResponse::json(200, c.device_reply));
    EXPECT_EQ(device_code_login(service_.url(), env_).error().message, "设备码等待超时，请重新运行 account device");
    EXPECT_EQ(sleeps_, c.sleeps);
  }
  EXPECT_FALSE(fs::exists(session_file()));
}

TEST_F(AccountCommandsTest, DeviceLoginFailures) {
  write_account_json(env_, "terminal.json", json{{"terminal_id", "t"}, {"terminal_token", "x"}}).value();
  const struct {
    std::vector<ScriptedResponse> replies;
    const char* error;
    std::size_t polls;
  } cases[] = {
      {{ScriptedResponse::json(400, "{}")}, "设备码申请失败: HTTP 400 Bad Request", 0},
      {{ScriptedResponse::json(200, R"({"device_code":7})")}, "缺少 device_code", 0},
      {{ScriptedResponse::json(200, R"({"device_code":"d"})"), ScriptedResponse::json(202, "{}"),
        ScriptedResponse::json(500, "{}")},
       "设备码登录失败: HTTP 500 Internal Server Error", 2},
      {{ScriptedResponse::json(200, R"({"device_code":"d"})"), ScriptedResponse::json(200, R"({"email":"x"})")},
       "设备码响应缺少 session_token", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    sleeps_.clear();
    for (const auto& reply : c.replies) service_.push(reply);
    EXPECT_EQ(device_code_login(service_.url(), env_).error().message, c.error);
    EXPECT_EQ(sleeps_.size(), c.polls);
  }
  EXPECT_FALSE(fs::exists(session_file()));
}

TEST_F(AccountCommandsTest, AnonymousRegistrationFailures) {
  const struct {
    ScriptedResponse reply;
    const char* error;
  } cases[] = {
      {ScriptedResponse::json(409, R"({"error":{"message":"taken"}})"), "匿名终端注册失败: HTTP 409 Conflict — taken"},
      {ScriptedResponse::text(502, "gateway", "text/plain"), "匿名终端注册失败: HTTP 502 Bad Gateway — unknown"},
      {ScriptedResponse::json(200, R"({"terminal_id":"t"})"), "匿名终端响应缺少 token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    service_.push(c.reply);
    EXPECT_EQ(device_code_login(service_.url(), env_).error().message, c.error);
    EXPECT_FALSE(fs::exists(terminal_file()));
  }
}

TEST_F(AccountCommandsTest, LogoutDetachesThenDeletesTheSession) {
  const struct {
    const char* name;
    bool managed_terminal;
    int status;  // of the detach; 0 when none is sent
    bool deleted;
  } cases[] = {
      {"no managed terminal", false, 0, true}, {"detached", true, 200, true}, {"unknown terminal", true, 404, true},
      {"session expired", true, 401, true},    {"service failure", true, 500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out_.clear();
    fs::remove(dir_.path() / "managed_ai.json");
    if (c.managed_terminal) set_managed_terminal();
    write_account_json(env_, "session.json", json{{"email", "a@b.c"}, {"session_token", kToken}}).value();
    write_account_json(env_, "terminal.json", json{{"terminal_id", "t"}, {"terminal_token", "x"}}).value();
    const std::size_t before = service_.requests().size();
    if (c.status) service_.push(ScriptedResponse::json(c.status, "{}"));
    const Result<void> done = account_logout(service_.url(), env_);
    ASSERT_EQ(service_.requests().size(), before + (c.status ? 1 : 0));
    if (c.status) {
      EXPECT_EQ(service_.requests().back().target, "/v1/terminals/mt-1/detach");
      EXPECT_EQ(service_.requests().back().header("Authorization").value_or(""), std::string("Bearer ") + kToken);
    }
    EXPECT_EQ(fs::exists(session_file()), !c.deleted);
    EXPECT_TRUE(fs::exists(terminal_file()));
    if (c.deleted) {
      ASSERT_TRUE(done) << done.error().message;
      EXPECT_EQ(out_, "✓ 已退出账户；托管终端已解绑\n");
    } else {
      EXPECT_EQ(done.error().message, "终端解绑失败: HTTP 500 Internal Server Error");
    }
  }
  // Logged out already: nothing to send or delete, and still the success line.
  fs::remove(session_file());
  out_.clear();
  EXPECT_TRUE(account_logout(service_.url(), env_));
  EXPECT_EQ(out_, "✓ 已退出账户；托管终端已解绑\n");
}

TEST_F(AccountCommandsTest, ManagedQuotaActions) {
  set_managed_terminal();
  ASSERT_TRUE(managed_quota_command("ON ", env_)) << out_;
  EXPECT_EQ(out_, "托管额度已开启并注册\n");
  EXPECT_TRUE(managed_.managed_enabled());
  const auto has_managed_profile = [] {
    const config::AiConfig saved = config_store::load_ai_config();
    return std::any_of(saved.api_profiles.begin(), saved.api_profiles.end(),
                       [](const auto& p) { return p.id == provider::kManagedProfileId; });
  };
  EXPECT_TRUE(has_managed_profile());

  out_.clear();
  ASSERT_TRUE(managed_quota_command("", env_));
  EXPECT_EQ(out_, "托管额度: 开启（默认）\n状态: 已就绪（匿名/账户计量，令牌不显示）\n");

  out_.clear();
  ASSERT_TRUE(managed_quota_command("Off", env_));
  EXPECT_EQ(out_, "托管额度已关闭；请自备 API Key\n");
  EXPECT_FALSE(managed_.managed_enabled());
  EXPECT_FALSE(has_managed_profile());

  out_.clear();
  ASSERT_TRUE(managed_quota_command("status", env_));
  EXPECT_EQ(out_, "托管额度: 关闭\n");

  EXPECT_EQ(managed_quota_command(" FOO", env_).error().message, "未知 action: foo（status|on|off）");
  expect_no_token_printed();
}

TEST_F(AccountCommandsTest, ManagedQuotaWithoutARegisteredTerminal) {
  provider::ManagedState state;
  managed_.save_managed_state(state);
  ASSERT_TRUE(managed_quota_command("status", env_));
  EXPECT_EQ(out_, "托管额度: 开启（默认）\n状态: 尚未注册（下次启动会自动注册，或运行 account managed on）\n");
  // Switching on must register, which a separate data folder refuses: the switch stays on.
  const Result<void> on = managed_quota_command("on", env_);
  ASSERT_FALSE(on);
  EXPECT_TRUE(on.error().message.starts_with("托管额度开启失败（可稍后重试）: ")) << on.error().message;
  EXPECT_TRUE(managed_.managed_enabled());
}

}  // namespace
}  // namespace zelt::commands
