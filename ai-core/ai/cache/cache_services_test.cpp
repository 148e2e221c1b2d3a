#include "ai/cache/cache_services.hpp"

#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/provider/failover/provider_health.hpp"
#include "base/channel.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::cache {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using provider::CompletionResult;
using provider::StreamEvent;

ScriptedResponse reply(std::string_view text) {
  return ScriptedResponse::json(
      200, nlohmann::json{{"choices", {{{"index", 0},
                                        {"message", {{"role", "assistant"}, {"content", text}}},
                                        {"finish_reason", "stop"}}}},
                          {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}, {"total_tokens", 5}}}}
               .dump());
}

std::string delta_line(std::string_view text) {
  return provider::client_testing::data_line(
      nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}.dump());
}

ScriptedResponse streamed_reply(std::string_view text) {
  return ScriptedResponse::event_stream_chunks({delta_line(text), "data: [DONE]\n\n"});
}

std::string streamed_text(provider::CompletionStream& stream) {
  std::string text;
  for (const StreamEvent& e : provider::client_testing::all_events(stream)) {
    if (const auto* delta = std::get_if<StreamEvent::TextDelta>(&e.value)) text += delta->text;
    if (std::holds_alternative<StreamEvent::Error>(e.value)) text += "[error]";
  }
  return text;
}

// The failover chain with a fresh response cache in its slots, against one scripted provider.
// Every answer the chain files is also announced, so a test can wait for a streamed one.
class CachedChainTest : public ::testing::Test {
 protected:
  CachedChainTest() {
    transport_ = provider::client_testing::direct_transport();
    transport_.stream_timeout = 10s;
    config::ApiProfile p = config::new_api_profile("a", "Profile a");
    p.base_url = server_.url("/v1");
    p.api_key = "sk-a";
    p.model = "gpt-4o-mini";
    config_.api_profiles = {p};
    config_.active_api_id = "a";
    provider::record_provider_success("a");

    provider::FailoverServices services;
    install_response_cache(services, std::make_shared<ResponseCache>());
    services.store_cached_response = [store = services.store_cached_response, filed = filed_](
                                         const config::AiConfig& c, const provider::ResponseCacheKey& k,
                                         const CompletionResult& r) {
      store(c, k, r);
      filed->send(r);
    };
    provider::install_failover_services(std::move(services));
  }
  ~CachedChainTest() override {
    provider::install_failover_services({});
    provider::record_provider_success("a");
  }

  provider::FailoverResult ask() {
    return provider::complete_with_failover(config_, std::nullopt, "You are helpful.", history_,
                                            nullptr, provider::ToolUse::Off, transport_);
  }
  std::string ask_streamed() {
    auto started = provider::stream_with_failover(config_, std::nullopt, "You are helpful.", history_,
                                                  nullptr, provider::ToolUse::Off, nullptr, transport_);
    if (!started) return "[not started]";
    return streamed_text(started->stream);
  }
  // The next answer the chain filed, waited for on the recorder's behalf.
  std::optional<CompletionResult> next_filed() {
    auto r = filed_->receive_for(10s);
    if (!r) return std::nullopt;
    return *r;
  }

  ScriptedHttpServer server_;
  config::AiConfig config_;
  provider::ProviderTransport transport_;
  std::vector<chat::ChatMessage> history_ = {chat::text_message("user", "what is a monad?")};
  std::shared_ptr<base::Channel<CompletionResult>> filed_ = std::make_shared<base::Channel<CompletionResult>>();
};

TEST_F(CachedChainTest, TheSecondIdenticalRequestSendsNothing) {
  server_.push(reply("first answer"));
  const auto first = ask();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->result.content, "first answer");

  const auto second = ask();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->result, first->result);
  EXPECT_EQ(second->profile_id, "a");
  EXPECT_EQ(server_.requests().size(), 1u);

  // The streaming chain shares the cache: the answer is replayed as events, still no request.
  EXPECT_EQ(ask_streamed(), "first answer");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(CachedChainTest, AStreamedAnswerIsFiledWhenItsStreamEnds) {
  server_.push(streamed_reply("streamed answer"));
  EXPECT_EQ(ask_streamed(), "streamed answer");
  ASSERT_TRUE(next_filed());

  EXPECT_EQ(ask_streamed(), "streamed answer");
  const auto blocking = ask();
  ASSERT_TRUE(blocking);
  EXPECT_EQ(blocking->result.content, "streamed answer");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(CachedChainTest, AStreamThatFailedIsNotFiled) {
  server_.push(ScriptedResponse::event_stream(
      {http::testing::Chunk{delta_line("partial")}, http::testing::Close{}}));
  const std::string broken = ask_streamed();
  EXPECT_TRUE(broken.ends_with("[error]")) << broken;

  server_.push(streamed_reply("whole answer"));
  EXPECT_EQ(ask_streamed(), "whole answer");
  const auto filed = next_filed();
  ASSERT_TRUE(filed);
  EXPECT_EQ(filed->content, "whole answer") << "the failed stream filed nothing before it";
  EXPECT_EQ(server_.requests().size(), 2u);
}

}  // namespace
}  // namespace zelt::cache
