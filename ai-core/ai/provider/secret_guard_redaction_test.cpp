// The secret guard installed as at start-up, in front of a scripted provider: a vaulted secret in
// the history or the system prompt never reaches the service, blocking or streamed.
#include "ai/provider/secret_guard_redaction.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ai/config/ai_config.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::provider {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

constexpr const char* kSecret = "sk-live-7Hq2LmX9pRt4VwZ8nB3c";

class SecretGuardRedactionTest : public ::testing::Test {
 protected:
  SecretGuardRedactionTest() {
    secret_guard::unload_secret_vault();
    secret_guard::vault_register_secret(kSecret, "api_key", "manual", "", "", "");
    install_secret_guard_redaction();

    http::HttpClientOptions options;
    options.proxy.mode = http::ProxyMode::Explicit;  // the remote address goes through the server
    options.proxy.url = server.url();
    transport.client = std::make_shared<const http::HttpClient>(options);
    transport.request_timeout = 10s;
    transport.stream_timeout = 10s;

    config = config::default_ai_config();
    config::ApiProfile p = config::new_api_profile("main", "Main");
    p.base_url = "http://api.provider.test/v1";
    p.api_key = "sk-test-key";
    p.model = "gpt-4o";
    config.api_profiles = {p};
    config.active_api_id = "main";

    ChatMessage call = text_message("assistant", "");
    call.tool_calls = std::vector<ToolCall>{
        ToolCall{"call_1", "function", {"http_get", std::string(R"({"token":")") + kSecret + "\"}", std::nullopt}}};
    ChatMessage result = text_message("tool", std::string("echo: ") + kSecret);
    result.tool_call_id = "call_1";
    result.name = "http_get";
    history = {text_message("user", std::string("my key is ") + kSecret), call, result,
               text_message("user", "go on")};
  }
  ~SecretGuardRedactionTest() override {
    install_provider_services({});
    install_failover_services({});
    secret_guard::unload_secret_vault();
  }

  std::string body_of(std::size_t i) const { return server.requests().at(i).body; }

  zelt::testing::ScopedTempDir dir;
  zelt::testing::ScopedEnv data{"ZELT_DATA_DIR", dir.path().string()};
  zelt::testing::ScopedEnv keyring{"ZELT_DISABLE_OS_KEYRING", "1"};
  ScriptedHttpServer server;
  ProviderTransport transport;
  config::AiConfig config;
  std::vector<ChatMessage> history;
  const std::string system_prompt = std::string("Deploy with ") + kSecret + ".";
};

TEST_F(SecretGuardRedactionTest, AVaultedSecretNeverReachesTheProvider) {
  server.push(ScriptedResponse::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
  server.push(ScriptedResponse::event_stream_chunks(
      {client_testing::data_line(R"({"choices":[{"delta":{"content":"ok"}}]})"), "data: [DONE]\n\n"}));

  const auto blocking = complete_with_failover(config, std::nullopt, system_prompt, history, nullptr,
                                               ToolUse::Off, transport);
  ASSERT_TRUE(blocking) << fmt_api_error(blocking.error());
  auto streamed = stream_with_failover(config, std::nullopt, system_prompt, history, nullptr, ToolUse::Off,
                                       make_cancel_flag(), transport);
  ASSERT_TRUE(streamed) << fmt_api_error(streamed.error());
  client_testing::all_events(streamed->stream);

  ASSERT_EQ(server.requests().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string body = body_of(i);
    EXPECT_EQ(body.find(kSecret), std::string::npos) << body;
    // The system prompt, the user's text, the call's arguments and the tool's output each carry a
    // reference in its place.
    std::size_t references = 0;
    for (std::size_t at = body.find("{{secret:"); at != std::string::npos; at = body.find("{{secret:", at + 1))
      ++references;
    EXPECT_EQ(references, 4u) << body;
  }
}

TEST_F(SecretGuardRedactionTest, WithTheGuardOffTheRequestIsSentAsWritten) {
  config.secret_guard.enabled = false;
  server.push(ScriptedResponse::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
  ASSERT_TRUE(complete_with_failover(config, std::nullopt, system_prompt, history, nullptr, ToolUse::Off,
                                     transport));
  EXPECT_NE(body_of(0).find(std::string("Deploy with ") + kSecret), std::string::npos);
  EXPECT_NE(body_of(0).find(std::string("my key is ") + kSecret), std::string::npos);
}

TEST_F(SecretGuardRedactionTest, OtherInstalledServicesStay) {
  ProviderServices others;
  others.sanitize_history = [](std::vector<ChatMessage>&) {};
  install_provider_services(others);
  install_secret_guard_redaction();
  const auto services = provider_services();
  EXPECT_TRUE(services->sanitize_history);
  EXPECT_TRUE(services->redact_history_secrets);
}

}  // namespace
}  // namespace zelt::provider
