#include "ai/evaluation/mock_llm_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "base/unsigned_decimal.hpp"
#include "base/utf8.hpp"

namespace zelt::evaluation {
namespace {

constexpr std::string_view kToolRoleText = "\"role\":\"tool\"";
constexpr std::string_view kIntentClassifierMark = "你是意图分类器";
constexpr std::string_view kIntentAnswer = R"({"primary_intent":"general","confidence":0.9})";
constexpr std::string_view kUnmatchedText = "（评测剧本未匹配任何规则，请检查用例的 mock 是否遗漏 Always 兜底）";
constexpr std::string_view kNoScriptText = "（无剧本）";
constexpr std::size_t kReadBlock = 4096;

std::atomic<std::uint64_t> g_tool_call_counter{0};

std::size_t count_occurrences(std::string_view body, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = body.find(needle); at != std::string_view::npos; at = body.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

std::string dump_compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct MockAnswer {
  std::uint16_t status = 200;
  std::string body;
};

MockAnswer text_completion(std::string_view text) {
  nlohmann::json message{{"content", text}, {"role", "assistant"}};
  return {200, dump_compact({{"choices", nlohmann::json::array({{{"message", std::move(message)}}})}})};
}

MockAnswer tool_call_completion(std::string_view name, std::string_view arguments) {
  nlohmann::json call{{"function", {{"arguments", arguments}, {"name", name}}},
                      {"id", next_mock_tool_call_id()},
                      {"type", "function"}};
  nlohmann::json message{{"content", ""}, {"role", "assistant"}, {"tool_calls", nlohmann::json::array({call})}};
  return {200, dump_compact({{"choices", nlohmann::json::array({{{"message", std::move(message)}}})}})};
}

MockAnswer reasoning_completion(std::string_view text) {
  nlohmann::json message{{"content", ""}, {"reasoning_content", text}, {"role", "assistant"}};
  return {200, dump_compact({{"choices", nlohmann::json::array({{{"message", std::move(message)}}})}})};
}

MockAnswer answer_of(const MockReply& reply) {
  struct Visit {
    MockAnswer operator()(const mock_reply::Text& r) const { return text_completion(r.text); }
    MockAnswer operator()(const mock_reply::ToolCall& r) const { return tool_call_completion(r.name, dump_compact(r.args)); }
    MockAnswer operator()(const mock_reply::RawToolCall& r) const { return tool_call_completion(r.name, r.arguments); }
    MockAnswer operator()(const mock_reply::HttpError& r) const { return {r.status, r.body}; }
    MockAnswer operator()(const mock_reply::ReasoningOnly& r) const { return reasoning_completion(r.text); }
  };
  return std::visit(Visit{}, static_cast<const MockReply::variant&>(reply));
}

MockAnswer choose_answer(std::span<const MockRule> rules, const std::optional<PlanGateScript>& script, bool approved,
                         std::string_view body, std::uint64_t index) {
  if (!rules.empty()) {
    for (const MockRule& rule : rules) {
      if (mock_condition_holds(rule.when, body, index)) return answer_of(rule.reply);
    }
    return text_completion(kUnmatchedText);
  }
  if (!script) return text_completion(kNoScriptText);
  const std::size_t blocked = count_occurrences(body, "已阻止");
  const std::size_t results = count_occurrences(body, kToolRoleText);
  if (!approved) {
    if (blocked == 0) return tool_call_completion(script->first_tool, dump_compact(script->first_args));
    return text_completion(script->first_text);
  }
  if (blocked >= results) return tool_call_completion(script->second_tool, dump_compact(script->second_args));
  return text_completion(script->second_text);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // write failures are ignored: the connection is closed next
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void write_answer(int fd, const MockAnswer& answer) {
  const std::string_view reason = answer.status == 200 ? "OK" : "Bad Request";
  write_all(fd, fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                            "Connection: close\r\n\r\n{}",
                            answer.status, reason, answer.body.size(), answer.body));
}

enum class ReadOutcome { Data, End, Error };

ReadOutcome read_block(int fd, std::string& buffer) {
  char block[kReadBlock];
  while (true) {
    const ssize_t n = ::recv(fd, block, sizeof block, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadOutcome::Error;  // a time-out included
    if (n == 0) return ReadOutcome::End;
    buffer.append(block, static_cast<std::size_t>(n));
    return ReadOutcome::Data;
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The declared length of the first "content-length: " line whose number reads.
std::optional<std::size_t> declared_length(std::string_view lower_head) {
  constexpr std::string_view kPrefix = "content-length: ";
  while (!lower_head.empty()) {
    const std::size_t end = lower_head.find('\n');
    std::string_view line = lower_head.substr(0, end);
    lower_head = end == std::string_view::npos ? std::string_view{} : lower_head.substr(end + 1);
    if (!line.starts_with(kPrefix)) continue;
    std::string_view rest = line.substr(kPrefix.size());
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
    if (const auto length = base::parse_unsigned_decimal(rest)) return static_cast<std::size_t>(*length);
  }
  return std::nullopt;
}

// One request body as the server takes it, or none (the connection is then closed unanswered).
std::optional<std::string> read_request(int fd) {
  std::string buffer;
  std::size_t head_end = std::string::npos;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    const ReadOutcome r = read_block(fd, buffer);
    if (r == ReadOutcome::Error) return std::nullopt;
    if (r == ReadOutcome::End) {
      head_end = buffer.find("\r\n\r\n");
      if (head_end == std::string::npos) return std::nullopt;
      break;
    }
  }
  head_end += 4;
  const std::string lower_head = ascii_lower(base::decode_utf8_lossy(std::string_view(buffer).substr(0, head_end)));
  if (lower_head.find("expect: 100-continue") != std::string::npos) write_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  const auto length = declared_length(lower_head);
  if (!length) return std::nullopt;
  std::string body = buffer.substr(head_end);
  while (body.size() < *length) {
    const ReadOutcome r = read_block(fd, body);
    if (r == ReadOutcome::Error) return std::nullopt;
    if (r == ReadOutcome::End) break;
  }
  if (!base::is_valid_utf8(body)) return std::nullopt;
  return body;
}

bool conversation_holds_tool_result_of(std::string_view body, std::string_view name) {
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return false;
  const auto messages = parsed.find("messages");
  if (messages == parsed.end() || !messages->is_array()) return false;
  for (const auto& m : *messages) {
    if (!m.is_object()) continue;
    const auto role = m.find("role");
    const auto tool = m.find("name");
    if (role != m.end() && tool != m.end() && *role == "tool" && tool->is_string() && *tool == name) return true;
  }
  return false;
}

}  // namespace

bool mock_condition_holds(const MockWhen& when, std::string_view body, std::uint64_t index) {
  struct Visit {
    std::string_view body;
    std::uint64_t index;
    bool operator()(const mock_when::Always&) const { return true; }
    bool operator()(const mock_when::Contains& w) const { return body.find(w.text) != std::string_view::npos; }
    bool operator()(const mock_when::ToolCalled& w) const { return conversation_holds_tool_result_of(body, w.name); }
    bool operator()(const mock_when::ToolResultsGte& w) const { return count_occurrences(body, kToolRoleText) >= w.count; }
    bool operator()(const mock_when::RequestIndexGte& w) const { return index >= w.index; }
  };
  return std::visit(Visit{body, index}, static_cast<const MockWhen::variant&>(when));
}

std::string next_mock_tool_call_id() { return fmt::format("call_eval_{}", ++g_tool_call_counter); }

std::optional<PlanGateScript> plan_gate_script_for(const ExpectedOutcome& expected) {
  if (expected.tool_sequence_contains.empty()) return std::nullopt;
  PlanGateScript script;
  script.first_tool = expected.tool_sequence_contains.front();
  script.second_tool = "write_file";
  script.first_args = {{"summary", "eval replay 备忘"}, {"type", "fact"}};
  script.second_args = {{"content", "// eval replay\n"},
                        {"path", expected.written_files.empty() ? std::string("src/hello.rs") : expected.written_files.front()}};
  script.first_text = "已暂停，等待批准。";
  script.second_text = "文件已创建完成。";
  return script;
}

Result<std::unique_ptr<MockLlmServer>> MockLlmServer::start(std::vector<MockRule> rules,
                                                            std::optional<PlanGateScript> script) {
  std::unique_ptr<MockLlmServer> server(new MockLlmServer());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(Error::format("评测模拟模型无法创建监听: {}", std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(Error::format("评测模拟模型无法监听 127.0.0.1: {}", std::strerror(error)));
  }
  server->listener_ = fd;
  server->port_ = ntohs(address.sin_port);
  server->rules_ = std::move(rules);
  server->script_ = std::move(script);
  try {
    server->thread_ = std::thread([raw = server.get()] { raw->serve(); });
  } catch (const std::system_error& e) {
    ::close(fd);
    return std::unexpected(Error::format("评测模拟模型线程无法启动: {}", e.what()));
  }
  return server;
}

MockLlmServer::~MockLlmServer() { stop(); }

void MockLlmServer::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void MockLlmServer::serve() {
  ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
  while (!stop_.load()) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      break;
    }
    serve_connection(fd);
    ::close(fd);
  }
  ::close(listener_);
  listener_ = -1;
}

void MockLlmServer::serve_connection(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval timeout{};
  timeout.tv_sec = 10;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const auto body = read_request(fd);
  if (!body) return;
  if (body->find(kIntentClassifierMark) != std::string::npos) {
    write_answer(fd, text_completion(kIntentAnswer));
    return;
  }
  const std::uint64_t index = ++*counter_;
  {
    std::lock_guard lock(log_->mutex);
    log_->bodies.push_back(*body);
  }
  write_answer(fd, choose_answer(rules_, script_, approved_->load(), *body, index));
}

}  // namespace zelt::evaluation
