#include "tests/integration/harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/process.hpp"
#include "base/process_command.hpp"

extern char** environ;

namespace zelt::testing {

namespace {

void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
      }
    }
  }
}

// The inherited environment with `env` laid over it, as NAME=VALUE texts.
std::vector<std::string> environment_text(const std::map<std::string, std::string>& env, EmptyValue empty_value) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty() && empty_value == EmptyValue::kRemoves) merged.erase(k); else merged[k] = v;
  }
  std::vector<std::string> env_text;
  for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
  return env_text;
}

RunResult spawn_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::filesystem::path& cwd,
                         EmptyValue empty_value, const std::string_view* input) {
  std::vector<std::string> env_text = environment_text(env, empty_value);
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  if (input && ::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // A child that ends without reading its input must not end the test process with SIGPIPE.
  if (input) ::signal(SIGPIPE, SIG_IGN);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input)
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (input) {
    ::close(in_pipe[0]);
    std::string_view rest = *input;
    while (rc == 0 && !rest.empty()) {
      const ssize_t n = ::write(in_pipe[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(in_pipe[1]);
  }
  RunResult result;
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw std::runtime_error("spawn failed: " + program.string());
  }
  drain(out_pipe[0], err_pipe[0], result.out, result.err);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::filesystem::path& cwd,
                      EmptyValue empty_value) {
  return spawn_and_wait(program, args, env, cwd, empty_value, nullptr);
}

RunResult run_program_with_input(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env, const std::filesystem::path& cwd,
                                 std::string_view input) {
  return spawn_and_wait(program, args, env, cwd, EmptyValue::kRemoves, &input);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

nlohmann::json value_at_key_path(const nlohmann::json& root, std::string_view key) {
  nlohmann::json::json_pointer pointer;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = key.find('.', start);
    pointer /= std::string(key.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return root.contains(pointer) ? root.at(pointer) : nlohmann::json();
}

std::vector<int> run_released_together(const std::filesystem::path& program, const std::vector<ReleasedRun>& runs,
                                       const std::function<void()>& on_release) {
  // Everything a child needs is built before the first fork: after it a child only calls
  // functions that are safe there.
  struct Prepared {
    std::vector<std::string> argv_text, env_text;
    std::vector<char*> argv, envp;
    std::string cwd;
  };
  std::vector<Prepared> prepared(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Prepared& p = prepared[i];
    p.argv_text.push_back(program.string());
    p.argv_text.insert(p.argv_text.end(), runs[i].args.begin(), runs[i].args.end());
    p.env_text = environment_text(runs[i].env, EmptyValue::kRemoves);
    for (auto& a : p.argv_text) p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    for (auto& e : p.env_text) p.envp.push_back(e.data());
    p.envp.push_back(nullptr);
    p.cwd = runs[i].cwd.string();
  }
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  std::vector<pid_t> children;
  for (Prepared& p : prepared) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }  // blocks until the parent closes its end: every child starts at once
      const int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      if (!p.cwd.empty() && ::chdir(p.cwd.c_str()) != 0) ::_exit(126);
      ::execve(p.argv[0], p.argv.data(), p.envp.data());
      ::_exit(127);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  if (on_release) on_release();
  std::vector<int> statuses;
  for (pid_t child : children) {
    int status = -1;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    statuses.push_back(status);
  }
  return statuses;
}

std::map<std::string, std::string> loopback_model_environment(const std::filesystem::path& data_dir) {
  return {{"ZELT_DATA_DIR", data_dir.string()},
          {"ZELT_AGENT_NO_REEXEC", "1"},
          {"ZELT_DISABLE_OS_KEYRING", "1"},
          {"http_proxy", ""},
          {"https_proxy", ""},
          {"all_proxy", ""},
          {"HTTP_PROXY", ""},
          {"HTTPS_PROXY", ""},
          {"ALL_PROXY", ""},
          {"no_proxy", "127.0.0.1"}};
}

void configure_scripted_model(const std::filesystem::path& data_dir, const std::string& base_url,
                              const std::optional<std::string>& language,
                              const std::function<void(nlohmann::json&)>& change) {
  const std::filesystem::path path = data_dir / "ai" / "config.json";
  nlohmann::json config = nlohmann::json::parse(read_file(path));
  if (language) config["prompt_language"] = *language;
  config["enabled"] = true;
  config["response_cache_enabled"] = false;
  config["task"]["intent_classifier"]["mode"] = "off";
  nlohmann::json& profile = config.at("api_profiles").at(0);
  profile["base_url"] = base_url;
  profile["api_key"] = "sk-test";
  profile["model"] = "gpt-4o-mini";
  profile["context_window_tokens"] = kScriptedModelWindowTokens;
  config["active_api_id"] = profile.at("id");
  if (change) change(config);
  std::ofstream(path, std::ios::binary) << config.dump(2);
}

std::string test_git(const std::filesystem::path& folder, std::initializer_list<std::string_view> args) {
  base::ProcessCommand command = base::hidden_command("git");
  command.current_dir(folder);
  command.arg("-c").arg("user.name=Tester").arg("-c").arg("user.email=tester@example.org");
  for (const auto a : args) command.arg(std::string(a));
  auto run = base::run_captured(std::move(command));
  EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().message);
  std::string out = run ? run->out : std::string();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string tool_result_in(const nlohmann::json& body, const std::string& call_id) {
  for (const auto& message : body.at("messages"))
    if (message.value("tool_call_id", "") == call_id) return message.at("content").get<std::string>();
  return {};
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelt-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path AgentTest::agent_binary() {
  const char* other = std::getenv("ZELT_TEST_AGENT_BINARY");
  return other != nullptr && *other != '\0' ? std::filesystem::path(other) : std::filesystem::path(ZELT_AGENT_BINARY);
}

RunResult AgentTest::agent(const std::vector<std::string>& args,
                           std::map<std::string, std::string> env, EmptyValue empty_value) {
  env.emplace("ZELT_DATA_DIR", data_.path().string());
  env.emplace("ZELT_AGENT_NO_REEXEC", "1");
  return run_program(agent_binary(), args, env, {}, empty_value);
}

RawHttpAnswer raw_http_request(const char* source, const char* destination, std::uint16_t port,
                               const std::string& method, const std::string& target,
                               const std::vector<std::string>& headers, const std::string* body, const char* extra) {
  RawHttpAnswer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return answer;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, destination, &remote.sin_addr);
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return answer;
  }
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + destination + ":" + std::to_string(port) + "\r\n";
  if (std::string_view(extra).find("Connection:") == std::string_view::npos) request += "Connection: close\r\n";
  request += extra;
  for (const std::string& header : headers) request += header + "\r\n";
  if (body != nullptr)
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) + "\r\n\r\n" + *body;
  else
    request += "\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return answer;
  }
  std::string received;
  char buffer[8192];
  // A connection asked to upgrade may stay open: the answer ends with the header block of a 101,
  // else with the body its length announces (or with the connection).
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
    const auto head_end = received.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    if (received.starts_with("HTTP/1.1 101")) break;
    std::string head = received.substr(0, head_end);
    for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto length_at = head.find("\r\ncontent-length:");
    if (length_at != std::string::npos &&
        received.size() >= head_end + 4 + std::stoul(head.substr(length_at + 17)))
      break;
  }
  ::close(fd);
  const auto end = received.find("\r\n\r\n");
  if (!received.starts_with("HTTP/1.1 ") || end == std::string::npos) return answer;
  answer.status = std::stoi(received.substr(9, 3));
  answer.head = received.substr(0, end);
  answer.body = received.substr(end + 4);
  return answer;
}

}  // namespace zelt::testing
