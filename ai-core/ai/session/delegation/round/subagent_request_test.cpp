#include "ai/session/delegation/round/subagent_request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/session/provider_testing.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "ai/session/delegation/round/round_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::delegation {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

std::vector<std::string> names_of(const nlohmann::json& list) {
  std::vector<std::string> names;
  for (const auto& definition : list)
    names.emplace_back(tools::tool_definition_name(definition).value_or(std::string_view()));
  return names;
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

std::string json_reply(const nlohmann::json& message) { return testing::answer_body(message); }

session::History one_user_message() {
  chat::ChatMessage message;
  message.role = "user";
  message.content = "整理 notes.md";
  return {message};
}

// A fake monotonic clock that each wait moves on by the wait's length, so a request's deadline is
// reached without sleeping; the worker's result (if any) still arrives over its real channel.
struct FakeWaits {
  std::mutex mu;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + 1000s;
  std::vector<std::chrono::milliseconds> waits;
  std::function<void()> on_wait;  // runs at each wait (a test may set the stop flag there)

  SubagentRequestOptions options(SubagentCompletion complete) {
    SubagentRequestOptions o;
    o.now = [this] {
      std::lock_guard lock(mu);
      return now;
    };
    o.receive = [this](SubagentWorkerChannel& channel, std::chrono::milliseconds poll)
        -> std::expected<SubagentRequestResult, base::ReceiveError> {
      {
        std::lock_guard lock(mu);
        now += poll;
        waits.push_back(poll);
      }
      if (on_wait) on_wait();
      auto got = channel.try_receive();
      if (!got && got.error() == base::ReceiveError::Empty) return std::unexpected(base::ReceiveError::Timeout);
      return got;
    };
    o.in_background_task = [] { return false; };
    o.complete = std::move(complete);
    return o;
  }
};

// A completion that blocks until the test lets it go (the worker stays in its "network call").
struct BlockedCompletion {
  std::shared_ptr<base::Channel<int>> release = std::make_shared<base::Channel<int>>();
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  SubagentCompletion completion() const {
    return [release = release, calls = calls](const config::AiConfig&, std::string_view, std::string_view,
                                              std::span<const chat::ChatMessage>, const nlohmann::json&,
                                              std::optional<std::string_view>) -> provider::FailoverResult {
      ++*calls;
      (void)release->receive();
      return std::unexpected(provider::ApiError::network("late"));
    };
  }
  ~BlockedCompletion() { release->close(); }
};

class SubagentRequestTest : public ::testing::Test {
 protected:
  SubagentRequestTest() {
    settings = session::testing::loopback_config(server);
    settings.max_tier = tools::ToolTier::Extended;
    settings.task.delegation.api_timeout_secs = 30;
    settings.task.delegation.background_api_timeout_secs = 600;
  }

  SubagentRequestResult request(const SubagentRequestOptions& options,
                                std::optional<std::vector<std::string>> allowed = std::nullopt,
                                std::optional<std::string> model = std::nullopt) {
    return run_subagent_request(settings, "coder", "你是子代理。", one_user_message(), stop, allowed, model, options);
  }

  ScriptedHttpServer server;
  config::AiConfig settings;
  SharedControlBlock stop = new_control_block();
};

// Gives `name` a body for the guard's lifetime when it has none, so that it is offered.
class ScopedStubBody {
 public:
  explicit ScopedStubBody(std::string name) : name_(std::move(name)) {
    if (tools::find_tool_body(name_, tools::ToolRoad::Dispatcher)) return;
    tools::register_tool_body(name_, tools::ToolRoad::Dispatcher,
                              [](const tools::ToolBodyCall&) { return tools::ToolBodyOutcome::output("ok"); });
    added_ = true;
  }
  ~ScopedStubBody() {
    if (added_) tools::unregister_tool_body(name_);
  }

 private:
  std::string name_;
  bool added_ = false;
};

TEST_F(SubagentRequestTest, ARequestOnTheLoopbackProviderCarriesTheSubAgentsToolsAndGivesItsReply) {
  const ScopedStubBody read_body("read_file"), write_body("write_file");
  server.push(ScriptedResponse::json(
      200, json_reply({{"role", "assistant"},
                       {"content", "先读文件"},
                       {"tool_calls",
                        {{{"id", "call_1"},
                          {"type", "function"},
                          {"function", {{"name", "read_file"}, {"arguments", R"({"path":"notes.md"})"}}}}}}})));
  SubagentRequestOptions options;
  options.transport = session::testing::direct_transport();
  options.in_background_task = [] { return false; };

  const auto result = request(options, std::vector<std::string>{"write_file"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "先读文件");
  ASSERT_EQ(result->tool_calls.size(), 1u);
  EXPECT_EQ(result->tool_calls[0].function.name, "read_file");
  EXPECT_EQ(result->api_id, "main");
  EXPECT_EQ(result->usage.total_tokens, 15u);

  ASSERT_EQ(server.requests().size(), 1u);
  const auto body = nlohmann::json::parse(server.requests()[0].body);
  const auto offered = names_of(body.at("tools"));
  EXPECT_TRUE(has(offered, "write_file"));
  EXPECT_TRUE(has(offered, "read_file"));
  EXPECT_FALSE(has(offered, "delegate_to_agent"));
  EXPECT_FALSE(has(offered, "web_fetch"));
  EXPECT_NE(body.at("messages").back().at("content").get<std::string>().find("整理 notes.md"), std::string::npos);
}

TEST_F(SubagentRequestTest, AFailedCompletionGivesItsOwnErrorText) {
  server.push(ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  SubagentRequestOptions options;
  options.transport = session::testing::direct_transport();
  options.in_background_task = [] { return false; };
  const auto result = request(options);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error(), kRequestCancelledText);
  EXPECT_NE(result.error(), kRequestWorkerLostText);
  EXPECT_FALSE(result.error().empty());
}

TEST_F(SubagentRequestTest, AStopSetBeforeTheCallStartsNoWorker) {
  request_stop(*stop);
  BlockedCompletion blocked;
  FakeWaits waits;
  const auto result = request(waits.options(blocked.completion()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "委派已取消");
  EXPECT_TRUE(waits.waits.empty());
  EXPECT_EQ(*blocked.calls, 0);
}

TEST_F(SubagentRequestTest, TheDeadlineFollowsTheThreadsKindOfWork) {
  const struct {
    const char* name;
    bool background;
    std::uint64_t api, background_api;
    std::string text;
    std::chrono::seconds at_most;
  } cases[] = {
      {"an interactive request", false, 30, 600, "委派 API 超时（30 秒），已终止本轮", 35s},
      {"a request from a background task", true, 30, 600, "委派 API 超时（600 秒），已终止本轮", 605s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.task.delegation.api_timeout_secs = c.api;
    settings.task.delegation.background_api_timeout_secs = c.background_api;
    BlockedCompletion blocked;
    FakeWaits waits;
    auto options = waits.options(blocked.completion());
    options.in_background_task = [&] { return c.background; };
    const auto start = waits.now;
    const auto result = request(options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
    EXPECT_GE(waits.now - start, std::chrono::seconds(c.background ? c.background_api : c.api));
    EXPECT_LE(waits.now - start, c.at_most);
    EXPECT_TRUE(std::ranges::all_of(waits.waits, [](auto w) { return w == 5s; }));
  }
}

TEST_F(SubagentRequestTest, WithoutATimeOutTheRequestWaitsAndStillSeesTheStopFlag) {
  settings.task.delegation.api_timeout_secs = 0;
  BlockedCompletion blocked;
  FakeWaits waits;
  waits.on_wait = [&] {
    if (waits.waits.size() == 40) request_stop(*stop);  // 200 s: far past any deadline
  };
  const auto result = request(waits.options(blocked.completion()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "委派已取消");
  EXPECT_EQ(waits.waits.size(), 40u);
}

TEST_F(SubagentRequestTest, AWorkerThatEndsWithoutAResultIsReported) {
  FakeWaits waits;
  SubagentRequestOptions options = waits.options(
      [](const config::AiConfig&, std::string_view, std::string_view, std::span<const chat::ChatMessage>,
         const nlohmann::json&, std::optional<std::string_view>) -> provider::FailoverResult {
        throw std::runtime_error("worker broke");
      });
  options.receive = [](SubagentWorkerChannel& channel, std::chrono::milliseconds) { return channel.receive_for(10s); };
  const auto result = request(options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "委派 API 线程异常退出");
}

TEST_F(SubagentRequestTest, TheWorkerAnswersForTheSubAgentWithItsOwnCopies) {
  struct Seen {
    std::string agent, system, model;
    std::optional<std::string> turn_agent;
    std::vector<std::string> tools;
  };
  auto seen = std::make_shared<Seen>();
  FakeWaits waits;
  SubagentRequestOptions options = waits.options(
      [seen](const config::AiConfig& copy, std::string_view agent, std::string_view system,
             std::span<const chat::ChatMessage>, const nlohmann::json& tools_list,
             std::optional<std::string_view> model) -> provider::FailoverResult {
        seen->agent = agent;
        seen->system = system;
        seen->model = std::string(model.value_or(""));
        seen->tools = names_of(tools_list);
        if (const auto& context = tools::current_turn_context()) seen->turn_agent = context->agent_id;
        EXPECT_EQ(copy.task.delegation.api_timeout_secs, 30u);
        provider::FailoverAnswer answer;
        answer.result.content = "完成";
        answer.profile_id = "main";
        return answer;
      });
  options.receive = [](SubagentWorkerChannel& channel, std::chrono::milliseconds) { return channel.receive_for(10s); };
  const auto result = request(options, std::nullopt, "fast-profile");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "完成");
  EXPECT_EQ(seen->agent, "coder");
  EXPECT_EQ(seen->system, "你是子代理。");
  EXPECT_EQ(seen->model, "fast-profile");
  EXPECT_EQ(seen->turn_agent, "coder");
  EXPECT_FALSE(has(seen->tools, "run_shell_command"));
}

TEST(SubagentToolDefinitionsTest, TheAllowedListKeepsTheToolsEveryRoleKeepsAndAddsNothing) {
  config::AiConfig settings;
  settings.max_tier = tools::ToolTier::Extended;
  settings.task.delegation.inherit_mcp_toolsets = false;
  const auto base = subagent_tool_definitions(settings, "coder", std::nullopt);
  ASSERT_TRUE(base);
  const auto base_names = names_of(*base);
  EXPECT_FALSE(has(base_names, "mcp_call"));
  EXPECT_FALSE(has(base_names, "delegate_to_agent"));
  EXPECT_TRUE(has(base_names, "write_file"));

  const struct {
    const char* name;
    bool inherit_mcp;
    std::vector<std::string> allowed;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"only write_file", false, {"write_file"}, {"write_file", "read_file", "ask_user", "list_directory"},
       {"web_fetch", "run_shell_command"}},
      {"a parent-only tool stays out", false, {"run_shell_command", "write_file"}, {"write_file"},
       {"run_shell_command"}},
      {"mcp_call needs the inherited tool sets", false, {"mcp_call"}, {"read_file"}, {"mcp_call"}},
      {"mcp_call with the inherited tool sets", true, {"mcp_call"}, {"mcp_call", "read_file"}, {"write_file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.task.delegation.inherit_mcp_toolsets = c.inherit_mcp;
    const auto list = subagent_tool_definitions(settings, "coder", c.allowed);
    ASSERT_TRUE(list);
    const auto names = names_of(*list);
    for (const auto& name : c.present) EXPECT_TRUE(has(names, name)) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(has(names, name)) << name;
    // The order of what stays is the base order.
    const auto full = names_of(*subagent_tool_definitions(settings, "coder", std::nullopt));
    std::vector<std::string> expected;
    std::ranges::copy_if(full, std::back_inserter(expected), [&](const auto& n) { return has(names, n); });
    EXPECT_EQ(names, expected);
  }
}

TEST(SubagentToolDefinitionsTest, AnAgentsCapabilityRecordTrimsOnlyThatAgent) {
  config::AiConfig settings;
  settings.max_tier = tools::ToolTier::Extended;
  config::AgentCapability capability;
  capability.tools_deny = {"write_file"};
  settings.task.agent_capabilities["reviewer"] = capability;
  EXPECT_FALSE(has(names_of(*subagent_tool_definitions(settings, "reviewer", std::nullopt)), "write_file"));
  EXPECT_TRUE(has(names_of(*subagent_tool_definitions(settings, "coder", std::nullopt)), "write_file"));
}

TEST(SubagentRequestJobTest, AJobSendsOneReplyUnderItsKeyAndADroppedReplyIsHarmless) {
  auto results = std::make_shared<base::Channel<RoundReply>>();
  const auto job = [&](std::string key, SharedControlBlock control) {
    SubagentRequestJob j;
    j.results = results;
    j.item.key = std::move(key);
    j.item.agent_id = "coder";
    j.item.control = std::move(control);
    j.options.in_background_task = [] { return false; };
    return j;
  };
  auto stopped = new_control_block();
  request_stop(*stopped);
  subagent_request_job(job("coder#1", stopped));
  const auto reply = results->try_receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->key, "coder#1");
  ASSERT_TRUE(reply->failed());
  EXPECT_EQ(std::get<std::string>(reply->outcome), "委派已取消");
  EXPECT_FALSE(results->try_receive());

  results->close();
  subagent_request_job(job("coder#2", stopped));  // the round stopped listening
  EXPECT_EQ(results->size(), 0u);
}

}  // namespace
}  // namespace zelt::delegation
