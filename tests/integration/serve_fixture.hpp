// Test helper: `zelt-agent serve` started as a child in the fixture's data directory, probed
// over the wire until it answers and ended with SIGINT; its threads' names; a free port, a
// foreign listener, a client; and a server with the admin token of tokens.env and a home folder
// of its own, for the admin routes. Whole-program tests only.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/http_client.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/platform/child_process.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using http::testing::free_loopback_port;

// The body of a task for POST /api/tasks: the assistant runs `prompt` every `minutes` minutes; not
// run on creation, no notices, triggers or retries, 60 s to run. A test changes what its case needs.
inline nlohmann::json interval_task(const std::string& name, const std::string& prompt, int minutes = 60) {
  return {{"name", name},
          {"agent_id", "assistant"},
          {"prompt", prompt},
          {"interval_minutes", minutes},
          {"schedule", {{"kind", "interval"}, {"minutes", minutes}}},
          {"run_on_create", false},
          {"catch_up", "skip"},
          {"notify", nlohmann::json::array()},
          {"triggers", nlohmann::json::array()},
          {"max_retries", 0},
          {"timeout_secs", 60}};
}

inline std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A listening socket held by the test, standing for another program on the port.
class ForeignListener {
 public:
  ForeignListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), length);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~ForeignListener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

class Serve : public AgentTest {
 protected:
  std::map<std::string, std::string> env() const {
    // The autostart entry goes below the test's own folder, never into the user's; a Telegram
    // token saved by a test polls a refused loopback port unless the test names its own Bot API.
    std::map<std::string, std::string> vars = {{"NO_COLOR", "1"},
                                               {"ZELT_DISABLE_OS_KEYRING", "1"},
                                               {"ZELT_AGENT_TOKEN", ""},
                                               {"ZELT_AGENT_ADMIN_TOKEN", ""},
                                               {"ZELT_TELEGRAM_API_BASE", "http://127.0.0.1:1"},
                                               {"XDG_CONFIG_HOME", (data_dir() / "config-home").string()}};
    for (const auto& [name, value] : extra_env_) vars[name] = value;
    return vars;
  }
  // Variables a test adds for the server and the commands it runs.
  std::map<std::string, std::string> extra_env_;
  RunResult run(const std::vector<std::string>& args) { return agent(args, env()); }

  // A detached server that a failed test left behind is ended by its pid file.
  void TearDown() override {
    const std::string pid = read_all(data_dir() / "zelt-agent.pid");
    if (pid.empty()) return;
    const std::string name = read_all("/proc/" + pid + "/comm");
    if (name.starts_with("zelt-agent")) ::kill(std::stoi(pid), SIGKILL);
  }

  // Generates the tokens and gives the admin token that the server reads from tokens.env.
  std::string generated_admin_token() {
    const RunResult keys = run({"keys", "generate", "--tokens-only"});
    EXPECT_EQ(keys.exit_code, 0) << keys.err;
    const std::string tokens = read_all(data_dir() / "keys" / "tokens.env");
    const std::string key = "ZELT_AGENT_ADMIN_TOKEN=";
    const std::size_t at = tokens.find(key);
    EXPECT_NE(at, std::string::npos) << tokens;
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    return tokens.substr(from, tokens.find('\n', from) - from);
  }

  // Waits until `base_url` answers or gives up.
  bool answers(const std::string& base_url) const {
    for (int i = 0; i < 400; ++i) {
      const auto r = get(base_url + "/health");
      if (r && r->status == 200) return true;
      ::poll(nullptr, 0, 25);
    }
    return false;
  }

  // Starts `zelt-agent serve ARGS` in the fixture's data directory with its output in `output`;
  // does not wait for it. A `wrapper` (a program and its first arguments) runs the server as its
  // last arguments, e.g. in a network namespace of its own.
  std::optional<platform::ChildProcess> launch_serve(const std::vector<std::string>& args, const fs::path& output,
                                                     const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> argv = wrapper;
    if (wrapper.empty()) argv.push_back("zelt-agent");
    else argv.push_back(agent_binary().string());
    argv.push_back("serve");
    argv.insert(argv.end(), args.begin(), args.end());
    return launch_program(wrapper.empty() ? agent_binary() : fs::path(wrapper.front()), argv, output);
  }

  // Starts `program` with `argv` in the fixture's data directory and environment, its output and
  // errors in `output`, in folder `working_dir` (none: the test's own); does not wait for it.
  std::optional<platform::ChildProcess> launch_program(const fs::path& program, const std::vector<std::string>& argv,
                                                       const fs::path& output,
                                                       const std::optional<fs::path>& working_dir = std::nullopt) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    if (fd < 0) return std::nullopt;
    auto above = platform::above_standard_streams(platform::UniqueFd(fd));
    EXPECT_TRUE(above);
    if (!above) return std::nullopt;
    platform::ChildLaunch launch;
    launch.program = program.string();
    launch.argv = argv;
    std::map<std::string, std::string> vars = env();
    vars["ZELT_DATA_DIR"] = data_dir().string();
    vars["ZELT_AGENT_NO_REEXEC"] = "1";
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      if (!vars.contains(name)) launch.environment.push_back(entry);
    }
    for (const auto& [name, value] : vars)
      if (!value.empty()) launch.environment.push_back(name + "=" + value);
    launch.stdout_fd = above->get();
    launch.stderr_to_stdout = true;
    launch.working_dir = working_dir;
    auto child = platform::ChildProcess::spawn(launch);
    EXPECT_TRUE(child);
    if (!child) return std::nullopt;
    return std::move(*child);
  }

  // Starts `zelt-agent serve ARGS` with its output in a file, and waits until it answers on
  // `base_url` (or has ended).
  void start(const std::vector<std::string>& args, const std::string& base_url) {
    output_ = data_dir().parent_path() / (data_dir().filename().string() + ".serve.out");
    auto child = launch_serve(args, output_);
    ASSERT_TRUE(child);
    server_.emplace(std::move(*child));
    // Readiness of another process can only be observed: probe until it answers.
    for (int i = 0; i < 400 && !server_->has_exited(); ++i) {
      if (get(base_url + "/health")) return;
      ::poll(nullptr, 0, 25);
    }
    FAIL() << "serve did not answer: " << read_all(output_);
  }

  // The names of the server's threads, from /proc/<pid>/task/*/comm (cut to 15 bytes by Linux).
  std::vector<std::string> thread_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(server_->pid()) + "/task", ec)) {
      std::string name = read_all(task.path() / "comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      names.push_back(name);
    }
    return names;
  }
  bool has_thread(const std::string& name) const {
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Another process can only be observed: checks `done` every 25 ms, `limit` times at most.
  static bool eventually(const std::function<bool()>& done, int limit = 800) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      ::poll(nullptr, 0, 25);
    }
    return done();
  }

  // Ends the server with SIGINT and gives its exit code and output.
  std::pair<int, std::string> interrupt() {
    EXPECT_TRUE(server_->send_signal(SIGINT));
    auto ended = server_->wait(20s);
    EXPECT_TRUE(ended && *ended) << "serve did not end";
    const int code = ended && *ended && (*ended)->code ? *(*ended)->code : -1;
    server_.reset();
    std::string output = read_all(output_);
    // A server ended by a signal shows which, beside what it printed, in the failure's text.
    if (ended && *ended && (*ended)->signal)
      ADD_FAILURE() << "serve ended by signal " << *(*ended)->signal << "; it printed:\n" << output;
    return {code, std::move(output)};
  }

  std::expected<http::HttpResponse, http::TransportError> send(http::Method method, const std::string& url) const {
    http::HttpRequest r;
    r.method = method;
    r.url = url;
    r.timeout = 5s;
    r.max_redirects = 0;
    return client_.send(r);
  }
  std::expected<http::HttpResponse, http::TransportError> get(const std::string& url) const {
    return send(http::Method::Get, url);
  }
  // A GET with `headers`, waiting as long as a POST does.
  std::expected<http::HttpResponse, http::TransportError> get(const std::string& url, http::Headers headers) const {
    http::HttpRequest r;
    r.url = url;
    r.headers = std::move(headers);
    r.timeout = 20s;
    r.max_redirects = 0;
    return client_.send(r);
  }
  // The JSON body of an answer: a discarded value when it is no JSON, "(no answer)" without one.
  static nlohmann::json body(const std::expected<http::HttpResponse, http::TransportError>& r) {
    return r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json("(no answer)");
  }
  // A POST of a JSON body with `headers` after its content type.
  std::expected<http::HttpResponse, http::TransportError> post_json(const std::string& url, const std::string& body,
                                                                   http::Headers headers = {}) const {
    http::HttpRequest r;
    r.method = http::Method::Post;
    r.url = url;
    r.headers = {{"Content-Type", "application/json"}};
    r.headers.insert(r.headers.end(), headers.begin(), headers.end());
    r.body = body;
    r.timeout = 20s;
    r.max_redirects = 0;
    return client_.send(r);
  }

  fs::path output_;
  std::optional<platform::ChildProcess> server_;
  http::HttpClient client_{[] {
    http::HttpClientOptions o;
    o.proxy.mode = http::ProxyMode::None;
    o.max_idle_per_host = 0;
    return o;
  }()};
};

// A server started on a free loopback port (again, by `start_serve`) with the admin token that
// `keys generate` wrote to tokens.env, and HOME a folder of the test's own; requests carry the
// token in `x-auth`.
class AdminServe : public Serve {
 protected:
  void SetUp() override {
    extra_env_["HOME"] = home_.path().string();
    admin_ = generated_admin_token();
    ASSERT_FALSE(admin_.empty());
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  // Ends a running server first, so a test may start it again under changed variables.
  void start_serve() {
    if (server_) interrupt();
    base_ = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", base_.substr(7)}, base_));
  }
  nlohmann::json admin_get(const std::string& path) { return body(get(base_ + path, {{"x-auth", admin_}})); }
  // A POST of the JSON text `posted` that must be answered 200; the answer's JSON.
  nlohmann::json admin_post(const std::string& path, const std::string& posted) {
    const auto answer = post_json(base_ + path, posted, {{"x-auth", admin_}});
    EXPECT_TRUE(answer && answer->status == 200) << path << ": " << (answer ? answer->body : "no answer");
    return body(answer);
  }

  ScopedTempDir home_;
  std::string admin_;
  std::string base_;
};

}  // namespace zelt::testing
