// Secrets stay out of what other users of the machine or a log reader can see, through the real
// zelt-agent binary: a vault secret given to a background command behind the ssh boundary (a
// loopback sshd of the test's own, with its own host key and port) appears in no process's
// argument list, and a console login, a vault add and a gateway call through `serve` leave no
// token, password or key in any log file.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::completion_reply;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;

const http::Header kFromLan{"Host", "192.168.1.20"};

// A text no test data holds by chance.
std::string unique_text(std::string_view prefix) {
  std::random_device random;
  return std::string(prefix) + std::to_string(random()) + std::to_string(random());
}

// Every argument list of every process on the machine, NUL bytes as spaces.
std::vector<std::string> all_command_lines() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = read_all(entry.path() / "cmdline");
    for (char& c : line)
      if (c == '\0') c = ' ';
    if (!line.empty()) out.push_back(std::move(line));
  }
  return out;
}

class SecretExposure : public Serve {
 protected:
  void SetUp() override {
    extra_env_ = {{"http_proxy", ""}, {"https_proxy", ""}, {"all_proxy", ""}, {"HTTP_PROXY", ""},
                  {"HTTPS_PROXY", ""}, {"ALL_PROXY", ""}, {"no_proxy", "127.0.0.1"}};
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
  }
  std::string start_server(const std::vector<std::string>& extra = {}) {
    const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
    std::vector<std::string> args = {"--bind", bind};
    args.insert(args.end(), extra.begin(), extra.end());
    start(args, "http://" + bind);
    return "http://" + bind;
  }
  // Adds `value` to the vault through the console, released for the AI; gives its id.
  std::string add_vault_secret(const std::string& base, const std::string& value, const http::Headers& auth = {}) {
    const json added = body(post_json(base + "/api/vault/add", json{{"password", value}}.dump(), auth));
    const std::string id = added.value("id", "");
    EXPECT_FALSE(id.empty()) << added;
    EXPECT_EQ(body(post_json(base + "/api/vault/ai_usable", json{{"id", id}, {"usable", true}}.dump(), auth))["ok"], true);
    return id;
  }

  ScriptedHttpServer model;
};

// The loopback sshd: its own host key, client key and port, the client reaching it through an
// `ssh` on PATH that adds the test's options (the agent runs `ssh` with its own fixed ones).
class LoopbackSshd {
 public:
  explicit LoopbackSshd(const fs::path& dir) : dir_(dir) {}
  ~LoopbackSshd() { daemon_.reset(); }

  // Skips (returns false) where sshd is absent; fails the test when it cannot start.
  bool start() {
    if (!fs::exists("/usr/sbin/sshd")) return false;
    fs::create_directories(dir_ / "bin");
    for (const char* key : {"host_key", "client_key"}) {
      const RunResult made = run_program("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", (dir_ / key).string()});
      EXPECT_EQ(made.exit_code, 0) << made.err;
    }
    fs::copy_file(dir_ / "client_key.pub", dir_ / "authorized_keys");
    port_ = free_loopback_port();
    std::ofstream(dir_ / "sshd_config") << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << (dir_ / "host_key").string()
                                        << "\nAuthorizedKeysFile " << (dir_ / "authorized_keys").string()
                                        << "\nPidFile " << (dir_ / "sshd.pid").string()
                                        << "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                           "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n";
    // The privilege separation folder the system's sshd service would make.
    if (::geteuid() == 0) fs::create_directories("/run/sshd");
    const std::string ssh = "#!/bin/sh\nexec /usr/bin/ssh -F /dev/null -p " + std::to_string(port_) + " -i '" +
                            (dir_ / "client_key").string() +
                            "' -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR \"$@\"\n";
    std::ofstream(dir_ / "bin" / "ssh") << ssh;
    fs::permissions(dir_ / "bin" / "ssh", fs::perms::owner_all);

    const int fd = ::open((dir_ / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto above = platform::above_standard_streams(platform::UniqueFd(fd));
    EXPECT_TRUE(above);
    platform::ChildLaunch launch;
    launch.program = "/usr/sbin/sshd";
    launch.argv = {"/usr/sbin/sshd", "-D", "-e", "-f", (dir_ / "sshd_config").string()};
    for (char** e = environ; *e != nullptr; ++e) launch.environment.push_back(*e);
    launch.stdout_fd = above->get();
    launch.stderr_to_stdout = true;
    auto child = platform::ChildProcess::spawn(launch);
    EXPECT_TRUE(child);
    if (!child) return true;
    daemon_.emplace(std::move(*child));
    // Readiness of another process can only be observed: try a login until one succeeds.
    for (int i = 0; i < 200 && !daemon_->has_exited(); ++i) {
      if (run_program(dir_ / "bin" / "ssh", {"-o", "BatchMode=yes", user() + "@127.0.0.1", "true"}).exit_code == 0) {
        ready_ = true;
        return true;
      }
      ::poll(nullptr, 0, 50);
    }
    ADD_FAILURE() << "sshd did not answer: " << read_all(dir_ / "sshd.log");
    return true;
  }
  bool ready() const { return ready_; }
  fs::path bin() const { return dir_ / "bin"; }
  static std::string user() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "root";
  }

 private:
  fs::path dir_;
  std::uint16_t port_ = 0;
  bool ready_ = false;
  std::optional<platform::ChildProcess> daemon_;
};

TEST_F(SecretExposure, ABackgroundSshCommandGetsTheVaultSecretInNoArgumentList) {
  TempDir ssh_dir;
  LoopbackSshd sshd(ssh_dir.path());
  if (!sshd.start()) GTEST_SKIP() << "sshd is absent (Debian's openssh-server, bash scripts/setup)";
  ASSERT_TRUE(sshd.ready());

  // The secret enters the vault through the console of a server that then ends.
  const std::string secret = unique_text("ssh-secret-");
  std::string id;
  {
    const std::string base = start_server();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    id = add_vault_secret(base, secret);
    EXPECT_EQ(interrupt().first, 0);
  }
  ASSERT_FALSE(id.empty());

  // The remote end is this machine: the command writes inside the project, as the gate wants.
  TempDir project;
  const fs::path got = project.path() / "got.txt";
  const fs::path go = project.path() / "go";
  const std::string command = "printf %s {{secret:" + id + "}} > '" + got.string() + "'; while [ ! -e '" + go.string() +
                              "' ]; do sleep 0.05; done";
  configure_scripted_model(data_dir(), model.url("/v1"), "zh", [&](json& config) {
    config["permissions"]["system"]["shell"] = true;
    config["task"]["terminal"]["backend"] = "ssh";
    config["task"]["terminal"]["ssh_target"] = LoopbackSshd::user() + "@127.0.0.1";
  });
  model.push(tool_reply("call_1", "bg_shell",
                        json{{"action", "start"}, {"command", command}, {"purpose", "远端读取秘密"}}.dump()));
  model.push(tool_reply("call_2", "bg_shell", json{{"action", "check"}, {"task_id", "bg_1"}, {"wait_secs", 60}}.dump()));
  model.push(text_reply("完成"));

  auto env = loopback_model_environment(data_dir());
  for (const auto& [name, value] : this->env()) env[name] = value;
  env["PATH"] = sshd.bin().string() + ":" + std::string(std::getenv("PATH"));
  RunResult result;
  std::thread agent([&] { result = run_program(agent_binary(), {"ai", "-y", "-m", "run it remotely"}, env, project.path()); });

  // While the remote command waits, the ssh client and the remote shell are running.
  bool running = false;
  for (int i = 0; i < 1200 && !running; ++i) {
    running = fs::exists(got) && read_all(got) == secret;
    if (!running) ::poll(nullptr, 0, 50);
  }
  std::vector<std::string> seen;
  bool saw_client = false;
  for (const auto& line : all_command_lines()) {
    if (line.find(secret) != std::string::npos) seen.push_back(line);
    if (line.find("read -r -d") != std::string::npos) saw_client = true;
  }
  std::ofstream(go) << "";
  agent.join();

  EXPECT_TRUE(running) << "the remote command never received the secret\n" << result.err;
  EXPECT_TRUE(saw_client) << "no ssh client was running while the processes were read";
  EXPECT_THAT(seen, ::testing::IsEmpty());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ASSERT_EQ(model.requests().size(), 3u);
  const std::string checked = json::parse(model.requests().at(2).body).at("messages").back().at("content");
  EXPECT_THAT(checked, ::testing::HasSubstr("任务 `bg_1`"));
}

TEST_F(SecretExposure, ALoginAVaultAddAndAGatewayCallLeaveNoSecretInTheLogs) {
  const std::string upstream_key = unique_text("sk-upstream-");
  configure_scripted_model(data_dir(), model.url("/v1"), "zh",
                           [&](json& config) { config["api_profiles"][0]["api_key"] = upstream_key; });
  model.push(ScriptedResponse::json(
      200, json{{"id", "up-1"},
                {"object", "chat.completion"},
                {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "你好"}}}, {"finish_reason", "stop"}}}},
                {"usage", {{"prompt_tokens", 7}, {"completion_tokens", 3}, {"total_tokens", 10}}}}
               .dump()));
  const std::string gateway_token = unique_text("gw-token-");
  const std::string password = unique_text("pw-");
  const std::string vault_value = unique_text("vault-value-");
  const std::string base = start_server({"--token", gateway_token});
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  ASSERT_EQ(body(post_json(base + "/api/config", json{{"admin_password", password}}.dump()))["ok"], true);
  const json login = body(post_json(base + "/api/auth", json{{"password", password}}.dump(), {kFromLan}));
  const std::string session = login.value("token", "");
  ASSERT_EQ(session.size(), 64u) << login;
  const http::Headers auth = {kFromLan, {"x-auth", session}};
  EXPECT_FALSE(add_vault_secret(base, vault_value, auth).empty());

  const auto completion = post_json(
      base + "/v1/chat/completions",
      json{{"model", "assistant"}, {"messages", {{{"role", "user"}, {"content", "你好"}}}}}.dump(),
      {{"Authorization", "Bearer " + gateway_token}});
  ASSERT_TRUE(completion);
  EXPECT_EQ(completion->status, 200) << completion->body;
  EXPECT_GE(model.requests().size(), 1u);
  EXPECT_EQ(interrupt().first, 0);

  std::size_t logged = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data_dir() / "logs")) {
    if (!entry.is_regular_file()) continue;
    const std::string text = read_all(entry.path());
    logged += text.size();
    for (const auto& [what, value] : std::vector<std::pair<std::string, std::string>>{
             {"session token", session}, {"admin password", password}, {"vault value", vault_value},
             {"gateway token", gateway_token}, {"upstream key", upstream_key}}) {
      SCOPED_TRACE(entry.path().string() + ": " + what);
      EXPECT_EQ(text.find(value), std::string::npos);
    }
  }
  EXPECT_GT(logged, 0u) << "the server wrote no log";
}

// What the gateway sends the model carries no vault value from the request after the value was
// vaulted on, blocking and streamed alike; before, the same text goes as it is.
TEST_F(SecretExposure, AValueVaultedBetweenGatewayRequestsIsMaskedFromTheNextOneOn) {
  configure_scripted_model(data_dir(), model.url("/v1"), "zh");
  const std::string base = start_server({"--token", "gw-token"});
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::string value = unique_text("plain-words-");
  // The body the model received for a gateway request whose user message names `value`.
  const auto upstream_body = [&](bool stream) {
    model.push(stream ? text_reply("好") : completion_reply("好"));
    const std::size_t before = model.requests().size();
    const auto answer = post_json(
        base + "/v1/chat/completions",
        json{{"model", "assistant"}, {"stream", stream}, {"messages", {{{"role", "user"}, {"content", "登录用 " + value}}}}}
            .dump(),
        {{"Authorization", "Bearer gw-token"}});
    EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
    EXPECT_EQ(model.requests().size(), before + 1);
    return model.requests().empty() ? std::string() : model.requests().back().body;
  };
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "streamed, before" : "blocking, before");
    EXPECT_NE(upstream_body(stream).find("登录用 " + value), std::string::npos);
  }
  const std::string id = add_vault_secret(base, value);
  ASSERT_FALSE(id.empty());
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "streamed, after" : "blocking, after");
    const std::string sent = upstream_body(stream);
    EXPECT_EQ(sent.find(value), std::string::npos) << sent;
    EXPECT_NE(sent.find(id), std::string::npos);
  }
  EXPECT_EQ(interrupt().first, 0);
}

}  // namespace
}  // namespace zelt::testing
