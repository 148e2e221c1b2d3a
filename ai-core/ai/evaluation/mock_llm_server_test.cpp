// The mock model server over real TCP: a client that writes raw bytes checks how requests are
// read and exactly what is answered; the agent's own OpenAI-compatible client reads the answers.
#include "ai/evaluation/mock_llm_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/config/api_profile.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "base/cancel_flag.hpp"

namespace zelt::evaluation {
namespace {

class MockServerConnection {
 public:
  explicit MockServerConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    timeval timeout{};
    timeout.tv_sec = 15;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~MockServerConnection() { ::close(fd_); }
  void write(std::string_view bytes) const {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void finish_writing() const { ::shutdown(fd_, SHUT_WR); }
  // Exactly `n` bytes, or fewer when the server closes first.
  std::string read_exactly(std::size_t n) const {
    std::string out;
    char block[4096];
    while (out.size() < n) {
      const ssize_t got = ::recv(fd_, block, std::min(sizeof block, n - out.size()), 0);
      if (got <= 0) break;
      out.append(block, static_cast<std::size_t>(got));
    }
    return out;
  }
  // Everything until the server closes the connection.
  std::string read_to_end() const { return read_exactly(static_cast<std::size_t>(-1)); }

 private:
  int fd_;
};

std::string mock_post(std::string_view body, std::string_view length_line = "") {
  std::string head = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  head += length_line.empty() ? "Content-Length: " + std::to_string(body.size()) : std::string(length_line);
  return head + "\r\n\r\n" + std::string(body);
}

// The whole answer to one request written raw, the client's side then closed for writing.
std::string mock_exchange(const MockLlmServer& server, std::string_view request) {
  MockServerConnection c(server.port());
  c.write(request);
  c.finish_writing();
  return c.read_to_end();
}

std::string mock_answer_body(std::string_view answer) {
  const auto at = answer.find("\r\n\r\n");
  return at == std::string_view::npos ? std::string() : std::string(answer.substr(at + 4));
}

std::string mock_text_body(std::string_view text) {
  return nlohmann::json{{"choices", {{{"message", {{"content", text}, {"role", "assistant"}}}}}}}.dump();
}

std::string mock_ok(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

std::unique_ptr<MockLlmServer> mock_server(std::vector<MockRule> rules,
                                           std::optional<PlanGateScript> script = std::nullopt) {
  auto server = MockLlmServer::start(std::move(rules), std::move(script));
  EXPECT_TRUE(server) << server.error().message;
  return std::move(*server);
}

const MockRule kAlwaysOk{mock_when::Always{}, mock_reply::Text{"ok"}};

std::vector<std::string> mock_logged(const MockLlmServer& server) {
  std::lock_guard lock(server.request_log()->mutex);
  return server.request_log()->bodies;
}

TEST(MockLlmServer, ExpectHeaderInAnyLetterCaseGetsTheInterimAnswerFirst) {
  auto server = mock_server({kAlwaysOk});
  for (const char* expect : {"Expect: 100-continue", "EXPECT: 100-CONTINUE", "expect: 100-Continue"}) {
    SCOPED_TRACE(expect);
    MockServerConnection c(server->port());
    c.write(std::string("POST /v1 HTTP/1.1\r\n") + expect + "\r\nContent-Length: 2\r\n\r\n");
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    EXPECT_EQ(c.read_exactly(interim.size()), interim);
    c.write("{}");
    EXPECT_EQ(c.read_to_end(), mock_ok(mock_text_body("ok")));
  }
  // Without the header there is no interim answer.
  EXPECT_EQ(mock_exchange(*server, mock_post("{}")), mock_ok(mock_text_body("ok")));
}

TEST(MockLlmServer, ReadsOnlyTheExactLengthHeaderAndUtf8Bodies) {
  auto server = mock_server({kAlwaysOk});
  const struct {
    const char* name;
    std::string request;
    bool answered;
  } cases[] = {
      {"capital letters, one blank", mock_post("hello", "CONTENT-LENGTH: 5"), true},
      {"a leading plus", mock_post("hello", "Content-Length: +5"), true},
      {"blanks after the number", mock_post("hello", "Content-Length: 5   "), true},
      {"no blank after the colon", mock_post("hello", "content-length:5"), false},
      {"two blanks after the colon (the rest is trimmed)", mock_post("hello", "content-length:  5"), true},
      {"a number that does not read, then one that does",
       mock_post("hello", "Content-Length: five\r\nContent-Length: 5"), true},
      {"no length at all", "POST /v1 HTTP/1.1\r\nHost: x\r\n\r\nhello", false},
      {"a body that is not UTF-8", mock_post("\xff\xfe"), false},
      {"a head that never ends", "POST /v1 HTTP/1.1\r\nContent-Length: 2\r\n", false},
  };
  std::uint64_t answered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = mock_exchange(*server, c.request);
    if (c.answered) {
      EXPECT_EQ(answer, mock_ok(mock_text_body("ok")));
      ++answered;
    } else {
      EXPECT_EQ(answer, "");
    }
    EXPECT_EQ(server->request_counter()->load(), answered);
  }
  EXPECT_EQ(mock_logged(*server).size(), answered);
  // A body shorter than declared is taken as read when the client stops sending; longer stays.
  {
    MockServerConnection c(server->port());
    c.write("POST /v1 HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    c.finish_writing();
    EXPECT_EQ(c.read_to_end(), mock_ok(mock_text_body("ok")));
    EXPECT_EQ(mock_logged(*server).back(), "abc");
  }
  const std::string longer = mock_exchange(*server, "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nabcd");
  EXPECT_EQ(longer, mock_ok(mock_text_body("ok")));
  EXPECT_EQ(mock_logged(*server).back(), "abcd");
}

TEST(MockLlmServer, IntentClassifierIsAnsweredUncountedAndRulesSeeTheRequestIndex) {
  auto server = mock_server({{mock_when::RequestIndexGte{2}, mock_reply::Text{"second"}},
                             {mock_when::Always{}, mock_reply::Text{"first"}}});
  const std::string classifier = R"({"messages":[{"content":"你是意图分类器。","role":"system"}]})";
  EXPECT_EQ(mock_exchange(*server, mock_post(classifier)),
            mock_ok(R"({"choices":[{"message":{"content":"{\"primary_intent\":\"general\",\"confidence\":0.9}",)"
                    R"("role":"assistant"}}]})"));
  EXPECT_EQ(server->request_counter()->load(), 0u);
  EXPECT_EQ(mock_answer_body(mock_exchange(*server, mock_post("{\"n\":1}"))), mock_text_body("first"));
  EXPECT_EQ(mock_answer_body(mock_exchange(*server, mock_post(classifier))).find("primary_intent") != std::string::npos,
            true);
  EXPECT_EQ(mock_answer_body(mock_exchange(*server, mock_post("{\"n\":2}"))), mock_text_body("second"));
  EXPECT_EQ(server->request_counter()->load(), 2u);
  EXPECT_EQ(mock_logged(*server), (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}"}));
}

TEST(MockLlmServer, UnmatchedRulesAndErrorRepliesAreAnsweredExactly) {
  auto unmatched = mock_server({{mock_when::Contains{"never"}, mock_reply::Text{"x"}}});
  EXPECT_EQ(mock_exchange(*unmatched, mock_post("{}")),
            mock_ok(mock_text_body("（评测剧本未匹配任何规则，请检查用例的 mock 是否遗漏 Always 兜底）")));
  auto no_script = mock_server({});
  EXPECT_EQ(mock_exchange(*no_script, mock_post("{}")), mock_ok(mock_text_body("（无剧本）")));

  const struct {
    std::uint16_t status;
    const char* body;
    const char* answer;
  } errors[] = {
      {429, "slow down, 慢一点",
       "HTTP/1.1 429 Bad Request\r\nContent-Type: application/json\r\nContent-Length: 20\r\nConnection: close\r\n\r\n"
       "slow down, 慢一点"},
      {500, R"({"error":{"message":"boom"}})",
       "HTTP/1.1 500 Bad Request\r\nContent-Type: application/json\r\nContent-Length: 28\r\nConnection: close\r\n\r\n"
       R"({"error":{"message":"boom"}})"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.status);
    auto server = mock_server({{mock_when::Always{}, mock_reply::HttpError{e.status, e.body}}});
    EXPECT_EQ(mock_exchange(*server, mock_post("{}")), e.answer);
    EXPECT_EQ(server->request_counter()->load(), 1u);
  }
}

std::uint64_t mock_tool_call_number(std::string_view body) {
  const auto value = nlohmann::json::parse(body);
  const std::string id = value["choices"][0]["message"]["tool_calls"][0]["id"];
  EXPECT_TRUE(id.starts_with("call_eval_")) << id;
  return std::stoull(id.substr(10));
}

TEST(MockLlmServer, ToolCallAnswersAreCompactAndTheirIdsGrowAcrossServers) {
  auto first = mock_server({{mock_when::Always{}, mock_reply::ToolCall{"read_file", nullptr}}});
  const std::string a = mock_answer_body(mock_exchange(*first, mock_post("{}")));
  const std::uint64_t n = mock_tool_call_number(a);
  EXPECT_EQ(a, R"({"choices":[{"message":{"content":"","role":"assistant","tool_calls":[{"function":{"arguments":)"
               R"("null","name":"read_file"},"id":"call_eval_)" +
                   std::to_string(n) + R"(","type":"function"}]}}]})");
  first.reset();
  auto second = mock_server({{mock_when::Always{}, mock_reply::RawToolCall{"read_file", R"({"path": "missing.txt",)"}}});
  const std::string b = mock_answer_body(mock_exchange(*second, mock_post("{}")));
  EXPECT_EQ(mock_tool_call_number(b), n + 1);
  EXPECT_EQ(nlohmann::json::parse(b)["choices"][0]["message"]["tool_calls"][0]["function"]["arguments"],
            R"({"path": "missing.txt",)");
  auto reasoning = mock_server({{mock_when::Always{}, mock_reply::ReasoningOnly{"想一想"}}});
  EXPECT_EQ(mock_answer_body(mock_exchange(*reasoning, mock_post("{}"))),
            R"({"choices":[{"message":{"content":"","reasoning_content":"想一想","role":"assistant"}}]})");
}

TEST(MockLlmServer, PlanGateScriptCallsTheFirstToolWaitsThenWritesAndFinishes) {
  ExpectedOutcome expected;
  EXPECT_FALSE(plan_gate_script_for(expected));
  expected.tool_sequence_contains = {"memory_note", "write_file"};
  auto server = mock_server({}, plan_gate_script_for(expected));
  const auto message = [](const std::string& body) {
    return nlohmann::json::parse(mock_answer_body(body))["choices"][0]["message"];
  };
  auto call = message(mock_exchange(*server, mock_post(R"({"messages":[]})")));
  EXPECT_EQ(call["tool_calls"][0]["function"]["name"], "memory_note");
  EXPECT_EQ(call["tool_calls"][0]["function"]["arguments"], R"({"summary":"eval replay 备忘","type":"fact"})");
  const std::string blocked = R"({"messages":[{"content":"已阻止","role":"tool"}]})";
  EXPECT_EQ(message(mock_exchange(*server, mock_post(blocked)))["content"], "已暂停，等待批准。");
  server->approval_flag()->store(true);
  call = message(mock_exchange(*server, mock_post(blocked)));
  EXPECT_EQ(call["tool_calls"][0]["function"]["name"], "write_file");
  EXPECT_EQ(call["tool_calls"][0]["function"]["arguments"], R"({"content":"// eval replay\n","path":"src/hello.rs"})");
  const std::string written = R"({"messages":[{"content":"已阻止","role":"tool"},{"content":"ok","role":"tool"}]})";
  EXPECT_EQ(message(mock_exchange(*server, mock_post(written)))["content"], "文件已创建完成。");

  expected.written_files = {"docs/a.md"};
  EXPECT_EQ(plan_gate_script_for(expected)->second_args["path"], "docs/a.md");
}

TEST(MockLlmServer, ConditionsTestTheRawBody) {
  const std::string body =
      R"({"messages":[{"content":"line one\nline two","role":"user"},{"content":"x","name":"read_file","role":"tool"},)"
      R"({"content":"y","name":"shell","role":"tool"}]})";
  const struct {
    const char* name;
    MockWhen when;
    std::string_view body;
    std::uint64_t index;
    bool holds;
  } cases[] = {
      {"Contains, an escaped line break", mock_when::Contains{"one\\nline"}, body, 1, true},
      {"Contains, a plain line break", mock_when::Contains{"one\nline"}, body, 1, false},
      {"Contains is case-sensitive", mock_when::Contains{"LINE"}, body, 1, false},
      {"ToolCalled, a tool result's name", mock_when::ToolCalled{"shell"}, body, 1, true},
      {"ToolCalled, another tool", mock_when::ToolCalled{"write_file"}, body, 1, false},
      {"ToolCalled, a body that is not JSON", mock_when::ToolCalled{"shell"}, R"("role":"tool","name":"shell")", 1,
       false},
      {"ToolResultsGte 2 of 2", mock_when::ToolResultsGte{2}, body, 1, true},
      {"ToolResultsGte 3 of 2", mock_when::ToolResultsGte{3}, body, 1, false},
      {"ToolResultsGte, blanks are not the client's form", mock_when::ToolResultsGte{1}, R"({"role": "tool"})", 1,
       false},
      {"RequestIndexGte below", mock_when::RequestIndexGte{2}, "{}", 1, false},
      {"RequestIndexGte at", mock_when::RequestIndexGte{2}, "{}", 2, true},
      {"Always", mock_when::Always{}, "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mock_condition_holds(c.when, c.body, c.index), c.holds);
  }
}

// The agent's configuration with the one profile "eval-mock" pointing at `server`, not streaming.
config::AiConfig mock_client_config(const MockLlmServer& server) {
  config::AiConfig config;
  config.enabled = true;
  config.response_cache_enabled = false;
  config.streaming_enabled = false;
  auto profile = config::new_api_profile("eval-mock", "Eval Mock LLM");
  profile.base_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1";
  profile.api_key = "eval-key";
  profile.model = "eval-mock";
  config.api_profiles = {profile};
  config.active_api_id = "eval-mock";
  return config;
}

TEST(MockLlmServer, TheAgentsClientReadsEveryKindOfAnswerWithoutStreaming) {
  auto server = mock_server({{mock_when::Contains{"tool please"}, mock_reply::ToolCall{"read_file", {{"path", "a.txt"}}}},
                             {mock_when::Contains{"think"}, mock_reply::ReasoningOnly{"推理中"}},
                             {mock_when::Contains{"fail"}, mock_reply::HttpError{400, "bad request body"}},
                             {mock_when::Always{}, mock_reply::Text{"你好"}}});
  const config::AiConfig config = mock_client_config(*server);
  const auto transport = provider::client_testing::direct_transport();
  const auto ask = [&](const char* text) {
    const std::vector<provider::ChatMessage> history = {provider::text_message("user", text)};
    return provider::complete_with_failover(config, std::nullopt, "system", history, nullptr, provider::ToolUse::Off,
                                            transport);
  };
  auto text = ask("hello");
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(text->result.content, "你好");
  EXPECT_TRUE(text->result.tool_calls.empty());
  auto tool = ask("tool please");
  ASSERT_TRUE(tool) << tool.error().message;
  ASSERT_EQ(tool->result.tool_calls.size(), 1u);
  EXPECT_EQ(tool->result.tool_calls[0].function.name, "read_file");
  EXPECT_EQ(tool->result.tool_calls[0].function.arguments, R"({"path":"a.txt"})");
  EXPECT_TRUE(tool->result.tool_calls[0].id.starts_with("call_eval_"));
  auto reasoning = ask("think");
  ASSERT_TRUE(reasoning) << reasoning.error().message;
  EXPECT_EQ(reasoning->result.reasoning_content, "推理中");
  auto error = ask("fail");
  ASSERT_FALSE(error);
  EXPECT_NE(error.error().message.find("bad request body"), std::string::npos) << error.error().message;
  // The client writes its request compactly, which is what Contains and ToolResultsGte match.
  const auto logged = mock_logged(*server);
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_NE(logged[0].find(R"("role":"user")"), std::string::npos) << logged[0];
}

// A turn's streamed request with streaming switched off asks for the whole answer, and a
// reasoning-only answer without usage, id or finish reason arrives complete.
TEST(MockLlmServer, AStreamedRequestWithStreamingOffGetsTheWholeAnswerAsEvents) {
  auto server = mock_server({{mock_when::Always{}, mock_reply::ReasoningOnly{"只有推理"}}});
  const config::AiConfig config = mock_client_config(*server);
  const std::vector<provider::ChatMessage> history = {provider::text_message("user", "hi")};
  auto stream = provider::stream_with_failover(config, std::nullopt, "system", history, nullptr, provider::ToolUse::Off,
                                               base::make_cancel_flag(), provider::client_testing::direct_transport());
  ASSERT_TRUE(stream) << stream.error().message;
  provider::StreamCollector reply;
  for (const auto& event : provider::client_testing::all_events(stream->stream)) reply.add(event);
  EXPECT_EQ(reply.reasoning(), "只有推理");
  EXPECT_TRUE(reply.text().empty());
  EXPECT_TRUE(reply.usage().has_value());
  EXPECT_FALSE(reply.error()) << *reply.error();
  const auto logged = mock_logged(*server);
  ASSERT_EQ(logged.size(), 1u);
  const auto body = nlohmann::json::parse(logged[0]);
  EXPECT_FALSE(body.contains("stream"));
  EXPECT_FALSE(body.contains("stream_options"));
}

}  // namespace
}  // namespace zelt::evaluation
