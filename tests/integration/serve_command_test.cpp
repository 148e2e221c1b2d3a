// `zelt-agent serve` and `ping` through the real binary: a server on a free loopback port in a
// fresh data directory, probed over the wire, ended with SIGINT.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/http_client.hpp"
#include "base/platform/child_process.hpp"
#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST_F(Serve, AnswersItsBaseRoutesWritesItsFilesAndClosesOnSigint) {
  const RunResult set = run({"config", "set", "openai_gateway.rate_limit_per_min", "0"});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  const std::uint16_t port = free_loopback_port();
  const std::string bind = "127.0.0.1:" + std::to_string(port);
  const std::string base = "http://" + bind;
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, base));

  EXPECT_EQ(read_all(data_dir() / "zelt-agent.pid"), std::to_string(server_->pid()));
  EXPECT_EQ(read_all(data_dir() / "zelt-agent.bind"), bind);
  EXPECT_EQ(read_all(data_dir() / "zelt-agent.serve.json"),
            "{\n  \"bind\": \"" + bind +
                "\",\n  \"tls_cert\": null,\n  \"tls_key\": null,\n  \"tls_client_ca\": null,\n  \"no_openai_gateway\": false\n}");

  const struct {
    http::Method method;
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {http::Method::Get, "/health", 200, R"({"scheduler_active":false,"status":"ok"})"},
      {http::Method::Get, "/", 307, ""},
      {http::Method::Post, "/health", 405, ""},
      {http::Method::Get, "/no/such/path", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = send(c.method, base + c.path);
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
  }
  EXPECT_EQ(http::find_header(get(base + "/")->headers, "location").value_or(""), "/admin");

  const RunResult ping = run({"ping"});
  EXPECT_EQ(ping.exit_code, 0);
  EXPECT_EQ(ping.out, "ok\n");
  const RunResult again = run({"serve", "--bind", bind});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "zelt-agent 已在运行: " + base + "/admin\n可与 Pelora Pad 同时使用；无需重复启动 serve。\n");

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
  for (const std::string& line :
       {"zelt-agent listening on " + base, "WebSocket: ws://" + bind + "/v1/ide/connect",
        "Config API: GET/POST " + base + "/api/config", "Hook API: POST " + base + "/api/hook/run",
        "Admin UI: " + base + "/admin", "OpenAI API: " + base + "/v1/chat/completions",
        std::string("  tool execution default: client · rate limit: unlimited/min"),
        "Log file: " + (data_dir() / "logs" / "zelt-agent.log").string(),
        "AI config: " + (data_dir() / "ai" / "config.json").string(), std::string("zelt-agent serve 正在关闭…")})
    EXPECT_THAT(out, HasSubstr(line));
  EXPECT_FALSE(fs::exists(data_dir() / "zelt-agent.pid"));
  EXPECT_FALSE(fs::exists(data_dir() / "zelt-agent.bind"));

  const RunResult gone = run({"ping"});
  EXPECT_EQ(gone.exit_code, 1);
  EXPECT_EQ(gone.out, "unavailable\n");
}

TEST_F(Serve, ServesTheVaultToTheAdminOnly) {
  const std::string base = "http://127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", base.substr(7)}, base));
  auto body = [](const std::expected<http::HttpResponse, http::TransportError>& r) {
    return r ? r->body : std::string("(no answer)");
  };
  const auto added = post_json(base + "/api/vault/add", R"({"password":"  integration-secret-1  "})");
  ASSERT_TRUE(added && added->status == 200) << body(added);
  EXPECT_THAT(added->body, HasSubstr(R"("created":true)"));
  const std::string id = added->body.substr(added->body.find("sg_"), 15);
  EXPECT_THAT(body(get(base + "/api/vault")), HasSubstr(R"("id":")" + id + R"(","kind":"manual")"));
  EXPECT_EQ(body(get(base + "/api/vault/value?id=" + id)), R"({"value":"integration-secret-1"})");
  EXPECT_THAT(body(post_json(base + "/api/vault/backup", "")), HasSubstr(R"("filename":"vault-backup-)"));
  const auto exported = post_json(base + "/api/vault/export_password", R"({"password":"12345678"})");
  ASSERT_TRUE(exported && exported->status == 200) << body(exported);
  EXPECT_EQ(body(post_json(base + "/api/vault/export_password", R"({"password":"1234567"})")).find("\"ok\""),
            std::string::npos);
  // The same values imported again are nothing new.
  const auto content = nlohmann::json::parse(exported->body)["content"];
  EXPECT_EQ(body(post_json(base + "/api/vault/import_password",
                           nlohmann::json{{"password", "12345678"}, {"content", content}}.dump())),
            R"({"added":0,"ok":true})");
  // From outside the machine (another Host), without tokens, the vault is closed; a broken body is
  // refused before that.
  const auto outside = post_json(base + "/api/vault/delete_batch", R"({"scope":"all"})", {{"Host", "192.168.1.20"}});
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 401);
  EXPECT_EQ(outside->body, R"({"error":"Unauthorized, please sign in","ok":false})");
  const auto broken = post_json(base + "/api/vault/delete_batch", "{", {{"Host", "192.168.1.20"}});
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  EXPECT_EQ(body(post_json(base + "/api/vault/delete_batch", R"({"scope":"all"})")), R"({"ok":true,"removed":1})");
  // The export brings the emptied vault's entry back; a wrong password or another version is
  // refused and adds nothing.
  nlohmann::json version_two = nlohmann::json::parse(content.get<std::string>());
  version_two["version"] = 2;
  const struct {
    const char* password;
    std::string content;
    const char* answer;
  } imports[] = {
      {"12345679", content.get<std::string>(), "口令错误或文件损坏"},
      {"12345678", version_two.dump(2), "不是密码导出文件（格式标记不符）"},
      {"12345678", content.get<std::string>(), R"({"added":1,"ok":true})"},
  };
  for (const auto& c : imports) {
    SCOPED_TRACE(c.answer);
    EXPECT_THAT(body(post_json(base + "/api/vault/import_password",
                               nlohmann::json{{"password", c.password}, {"content", c.content}}.dump())),
                HasSubstr(c.answer));
  }
  EXPECT_EQ(body(get(base + "/api/vault/value?id=" + id)), R"({"value":"integration-secret-1"})");

  // The console's page carries its security headers; the billing portal is not configured.
  const auto admin = get(base + "/admin");
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->status, 200);
  EXPECT_THAT(std::string(http::find_header(admin->headers, "Content-Security-Policy").value_or("")),
              HasSubstr("frame-ancestors 'none'"));
  EXPECT_EQ(http::find_header(admin->headers, "X-Frame-Options"), "DENY");
  const auto billing = get(base + "/billing");
  ASSERT_TRUE(billing);
  EXPECT_EQ(billing->status, 404);
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(Serve, SigtermEndsItGracefullyToo) {
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));
  ASSERT_TRUE(server_->send_signal(SIGTERM));
  auto ended = server_->wait(20s);
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ((*ended)->code, 0);
  server_.reset();
  EXPECT_THAT(read_all(output_), HasSubstr("zelt-agent serve 正在关闭…"));
  EXPECT_FALSE(fs::exists(data_dir() / "zelt-agent.pid"));
}

TEST_F(Serve, AnIpv6LoopbackBindIsWrittenInBrackets) {
  const std::uint16_t port = free_loopback_port(AF_INET6);
  const std::string bind = "[::1]:" + std::to_string(port);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind, "--no-openai-gateway"}, "http://" + bind));
  EXPECT_EQ(read_all(data_dir() / "zelt-agent.bind"), bind);
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0);
  EXPECT_THAT(out, HasSubstr("zelt-agent listening on http://" + bind));
  EXPECT_THAT(out, HasSubstr("OpenAI API: disabled"));
}

// The console's workspace and settings routes change the configuration file that the commands
// read; the server describes its own address.
TEST_F(Serve, TheConsoleChangesWhatTheCommandsRead) {
  const fs::path home = data_dir() / "home";
  fs::create_directories(home / "work");
  extra_env_["HOME"] = home.string();
  const std::uint16_t port = free_loopback_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", base.substr(7)}, base));
  auto body = [](const std::expected<http::HttpResponse, http::TransportError>& r) {
    return r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json("(no answer)");
  };
  auto config_get = [this](const std::string& key) { return run({"config", "get", key}).out; };
  const std::string work = fs::canonical(home / "work").string();

  // Without a project root the home folder is the file root.
  EXPECT_EQ(body(get(base + "/api/files"))["path"], home.string());
  const auto browsed = body(get(base + "/api/workspaces/browse"));
  EXPECT_EQ(browsed["entries"][0]["path"], (home / "work").string());

  EXPECT_EQ(body(post_json(base + "/api/workspaces/authorize",
                           nlohmann::json{{"path", work}, {"set_default", true}}.dump()))["ok"],
            true);
  EXPECT_EQ(nlohmann::json::parse(config_get("authorized_roots")), nlohmann::json{work});
  EXPECT_EQ(config_get("default_workspace"), work + "\n");
  EXPECT_EQ(body(post_json(base + "/api/workspaces/revoke", nlohmann::json{{"path", work}}.dump()))["ok"], true);
  EXPECT_EQ(nlohmann::json::parse(config_get("authorized_roots")), nlohmann::json::array());

  // A secret saved through the flat view is masked there and kept when the view comes back.
  EXPECT_EQ(body(post_json(base + "/api/config", R"({"telegram_bot_token":"tg-integration-1"})"))["ok"], true);
  const auto view = body(get(base + "/api/config"));
  EXPECT_EQ(view["telegram_bot_token"], "***");
  EXPECT_EQ(body(post_json(base + "/api/config", view.dump()))["ok"], true);
  EXPECT_EQ(config_get("telegram_bot_token"), "***\n");
  const auto full = body(get(base + "/api/config/full"));
  EXPECT_EQ(full["telegram_bot_token"], "***");
  EXPECT_EQ(body(post_json(base + "/api/config/full", full.dump()))["ok"], true);
  EXPECT_EQ(config_get("telegram_bot_token"), "***\n");

  const auto info = body(get(base + "/api/info"));
  EXPECT_EQ(info["http_base"], base);
  EXPECT_EQ(info["config_path"], (data_dir() / "ai" / "config.json").string());
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

TEST_F(Serve, RefusesBadStartsWithTheirTexts) {
  ForeignListener foreign;
  const std::string taken = "127.0.0.1:" + std::to_string(foreign.port());
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"serve", "--bind", "localhost:9876"}, "Error: \"无效 bind 地址: invalid socket address syntax\"\n"},
      {{"serve", "--bind", taken}, "Error: \"端口 " + taken + " 已被占用: Address already in use\"\n"},
      {{"serve", "--bind", "0.0.0.0:" + std::to_string(free_loopback_port())},
       "Error: \"非本机 bind 时必须设置 ZELT_AGENT_TOKEN（--token）\"\n"},
      {{"serve", "--bind", "0.0.0.0:" + std::to_string(free_loopback_port()), "--token", "t"},
       "Error: \"非本机 bind 时必须设置 ZELT_AGENT_ADMIN_TOKEN（--admin-token）\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    fs::remove(data_dir() / "zelt-agent.serve.json");
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.error);
    // The port check comes before the launch record; the policy after it.
    EXPECT_EQ(fs::exists(data_dir() / "zelt-agent.serve.json"), c.error.find("非本机") != std::string::npos);
  }
  EXPECT_FALSE(fs::exists(data_dir() / "zelt-agent.pid"));
}

TEST_F(Serve, KeepsTheRecordedTlsFilesUntilNoTls) {
  const std::uint16_t port = free_loopback_port();
  const std::string bind = "127.0.0.1:" + std::to_string(port);
  std::ofstream(data_dir() / "zelt-agent.serve.json")
      << R"({"bind":")" << bind << R"(","tls_cert":"/k/server.pem","tls_key":"/k/server.key","tls_client_ca":null})";
  const RunResult with_tls = run({"serve", "--bind", bind});
  EXPECT_EQ(with_tls.exit_code, 1);
  EXPECT_THAT(with_tls.err, HasSubstr("TLS"));
  EXPECT_THAT(read_all(data_dir() / "zelt-agent.serve.json"), HasSubstr("\"tls_cert\": \"/k/server.pem\""));
  EXPECT_FALSE(fs::exists(data_dir() / "zelt-agent.pid")) << "a server that never listened leaves no pid file";

  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind, "--no-tls"}, "http://" + bind));
  EXPECT_THAT(read_all(data_dir() / "zelt-agent.serve.json"), HasSubstr("\"tls_cert\": null"));
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(Serve, PingWithoutAServerOrWithAnythingButAUrlIsUnavailable) {
  // The recorded address is a free port, so no server of another test run can answer.
  std::ofstream(data_dir() / "zelt-agent.bind") << "127.0.0.1:" << free_loopback_port();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ping"}, {"ping", "--url", "not a url"},
        {"ping", "--url", "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/"}}) {
    SCOPED_TRACE(args.back());
    const RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "unavailable\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Serve, DetachStatusRestartAndStopWorkOnTheRecordedServer) {
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  const std::string pid_file = (data_dir() / "zelt-agent.pid").string();

  const RunResult started = run({"serve", "--detach", "--bind", bind});
  ASSERT_EQ(started.exit_code, 0) << started.err;
  const std::string pid = read_all(data_dir() / "zelt-agent.pid");
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(started.out, "zelt-agent 已在后台启动 (pid=" + pid + ")\npid 文件: " + pid_file + "\n管理页: http://" + bind +
                             "/admin\n日志:   zelt-agent logs --tail\nGUI:    zelt-agent panel\n探活: zelt-agent ping\n");
  EXPECT_EQ(read_all("/proc/" + pid + "/comm"), "zelt-agent\n");

  const RunResult again = run({"serve", "--detach", "--bind", bind});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "zelt-agent 已在运行（实际监听 pid=" + pid + "）：http://" + bind +
                           "/admin\n本次**未启动新实例**（重复启动是安全的：子进程发现端口已占会自己退出）。\n探活: zelt-agent ping\n");

  const RunResult status = run({"status"});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(status.out, "autostart: disabled\npid_file: " + pid_file + " (pid=" + pid + ")\nservice: running (实际监听 pid=" +
                            pid + ")\n");

  const std::string moved = "127.0.0.1:" + std::to_string(free_loopback_port());
  const RunResult restarted = run({"restart", "--bind", moved});
  ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
  const std::string new_pid = read_all(data_dir() / "zelt-agent.pid");
  EXPECT_EQ(restarted.out, "zelt-agent 已重启 (pid=" + new_pid + ")\n管理页: http://" + moved + "/admin\n");
  ASSERT_TRUE(answers("http://" + moved));
  EXPECT_FALSE(get("http://" + bind + "/health")) << "the old server was ended";
  EXPECT_NE(new_pid, pid);

  const RunResult stopped = run({"stop"});
  EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "已停止 zelt-agent serve\n");
  EXPECT_FALSE(fs::exists(data_dir() / "zelt-agent.pid"));
  EXPECT_FALSE(fs::exists(data_dir() / "zelt-agent.bind"));
  EXPECT_FALSE(get("http://" + moved + "/health"));

  const RunResult after = run({"status"});
  EXPECT_EQ(after.out, "autostart: disabled\npid_file: " + pid_file + " (缺失)\nservice: stopped\nhint: zelt-agent serve --detach --bind " +
                           moved + "\n");
  const RunResult nothing = run({"quit", "--serve-only"});
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_EQ(nothing.out, "serve 未在运行\n");
  EXPECT_EQ(run({"stop"}).out, "未发现运行中的 serve（可能已停止）\n");
}

TEST_F(Serve, ADetachedChildThatDiesIsReportedOnStandardError) {
  // The child refuses a non-local bind without tokens and ends at once.
  const std::string bind = "0.0.0.0:" + std::to_string(free_loopback_port());
  const RunResult r = run({"serve", "--detach", "--bind", bind});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::StartsWith("❌ zelt-agent **启动失败**：子进程已退出 (pid="));
  EXPECT_THAT(r.err, HasSubstr("。\n最常见的原因是这个 bind 已被别的实例占用。\n最近进程输出：\n（守护 stdout 日志为空）\n"));
  EXPECT_THAT(read_all(data_dir() / "logs" / "zelt-agent-stderr.log"),
              HasSubstr("非本机 bind 时必须设置 ZELT_AGENT_TOKEN（--token）"));
}

TEST_F(Serve, InstallRegistersAutostartStartsTheServerAndUninstallRemovesTheEntry) {
  const RunResult hints = run({"install"});
  EXPECT_EQ(hints.exit_code, 0);
  EXPECT_EQ(hints.out, "请指定 --autostart / --start / --aliases\n示例: zelt-agent install --autostart --start\n别名: zelt-agent "
                       "install --aliases  # 创建 zelk / zelt 快捷命令\n");

  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  const RunResult installed = run({"install", "--autostart", "--start", "--bind", bind});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  const std::string pid = read_all(data_dir() / "zelt-agent.pid");
  EXPECT_EQ(installed.out, "已注册开机自启动 (bind=" + bind + ")\n已后台启动 (pid=" + pid + ", " +
                               (data_dir() / "zelt-agent.pid").string() + ")\n");
  const fs::path entry = data_dir() / "config-home" / "autostart" / "zelt-agent.desktop";
  EXPECT_THAT(read_all(entry), HasSubstr("\nExec=" + agent_binary().string() + " serve --bind " + bind + "\n"));
  EXPECT_TRUE(answers("http://" + bind));
  EXPECT_THAT(run({"status"}).out, ::testing::StartsWith("autostart: enabled\n"));

  EXPECT_EQ(run({"quit"}).out, "已停止 zelt-agent serve\n");
  const RunResult removed = run({"uninstall"});
  EXPECT_EQ(removed.out, "已移除开机自启动\n");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(run({"uninstall"}).out, "已移除开机自启动\n");
}

TEST_F(Serve, AliasesAreCopiesOfTheProgramBesideIt) {
  TempDir folder;
  const fs::path program = folder.path() / "zelt-agent";
  fs::copy_file(agent_binary(), program);
  for (int round = 0; round < 2; ++round) {
    const RunResult r = run_program(program, {"install", "--aliases"},
                                    {{"ZELT_DATA_DIR", data_dir().string()}, {"ZELT_AGENT_NO_REEXEC", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "✓ 已创建别名: " + (folder.path() / "zelk").string() + "\n✓ 已创建别名: " +
                         (folder.path() / "zelt").string() + "\n");
  }
  EXPECT_EQ(fs::file_size(folder.path() / "zelt"), fs::file_size(program));
  const RunResult by_alias = run_program(folder.path() / "zelt", {"--version"}, {{"ZELT_AGENT_NO_REEXEC", "1"}});
  EXPECT_EQ(by_alias.exit_code, 0);
}

TEST_F(Serve, QuitGuiWithoutAPanelSaysSo) {
  // Only meaningful when nothing listens on the panel's control port of this machine.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(19878);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool panel_running = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  if (panel_running) GTEST_SKIP() << "a panel control port is open on this machine";
  const RunResult r = run({"quit-gui"});
  // The panel tests start panels on that port from a binary of their own; one that opened it since
  // the probe takes the line (and refuses it: the token is not its own), which says nothing here.
  if (r.out == "已请求关闭 Zelt Agent Panel\n") GTEST_SKIP() << "a panel opened its control port meanwhile";
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Zelt Agent Panel 未在运行\n");
  EXPECT_FALSE(fs::exists(data_dir() / "panel.ipc.token"));
}

}  // namespace
}  // namespace zelt::testing
