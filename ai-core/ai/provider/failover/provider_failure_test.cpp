#include "ai/provider/failover/provider_failure.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/provider/provider_log.hpp"
#include "task-governor/governor.hpp"

namespace zelt::provider {
namespace {

using Kind = ApiError::Kind;

TEST(ClassifyProviderHttpError, MapsStatusesAndBodies) {
  const std::string long_prefix(310, 'x');
  const struct {
    const char* name;
    std::uint16_t status;
    std::string body;
    std::optional<std::string_view> address;
    Kind kind;
    std::string shown;
  } cases[] = {
      {"402 with an empty body advises twice", 402, "", std::nullopt, Kind::InsufficientBalance,
       "余额不足: HTTP 402\n请前往对应模型平台充值，余额不足将导致所有模型请求失败。。请前往对应模型平台充值。"},
      {"500 about billing early in the body", 500, "billing hard limit reached", std::nullopt,
       Kind::InsufficientBalance,
       "余额不足: HTTP 500: billing hard limit reached\n检测到余额/配额不足，请前往对应模型平台充值。。"
       "请前往对应模型平台充值。"},
      {"500 about billing beyond 300 characters", 500, long_prefix + "billing", std::nullopt,
       Kind::Network, "网络错误: HTTP 500: " + std::string(300, 'x')},
      {"400", 400, "bad field", "https://api.example.com/v1/chat/completions", Kind::Config,
       "配置错误: HTTP 400: bad field (请求: https://api.example.com/v1/chat/completions)"},
      {"404 hints at the base address", 404, "", std::nullopt, Kind::Config,
       "配置错误: HTTP 404 请检查 API 基址是否包含 /v1，或连接模式与网关配置是否正确。"},
      {"401", 401, "no key", std::nullopt, Kind::Auth, "认证失败: HTTP 401: no key"},
      {"403", 403, "", std::nullopt, Kind::Auth, "认证失败: HTTP 403"},
      {"429 with an integer retry_after", 429, R"({"retry_after":12})", std::nullopt,
       Kind::RateLimited, R"(速率限制: HTTP 429: {"retry_after":12}（等待 12s）)"},
      {"429 with a text retry_after", 429, R"({"retry_after":"12"})", std::nullopt,
       Kind::RateLimited, R"(速率限制: HTTP 429: {"retry_after":"12"}（等待 5s）)"},
      {"429 not JSON", 429, "slow down", std::nullopt, Kind::RateLimited,
       "速率限制: HTTP 429: slow down（等待 5s）"},
      {"503", 503, "overloaded", std::nullopt, Kind::Network, "网络错误: HTTP 503: overloaded"},
      {"context overflow without sizes", 400, "This model's maximum context length is 8192",
       std::nullopt, Kind::ContextOverflow,
       "上下文超限: HTTP 400: This model's maximum context length is 8192"},
      {"llama server on loopback", 400,
       R"({"error":{"type":"exceed_context_size_error","n_prompt_tokens":5000,"n_ctx":4096}})",
       "http://127.0.0.1:8080/v1/chat/completions", Kind::ContextOverflow,
       "上下文超限: 本地模型上下文窗口仅 4096 tokens，本次请求需要 5000——请在 llama 启动参数调大 "
       "--ctx-size（建议 ≥16384，如 --ctx-size 16384）后重启服务；或换用上下文窗口更大的模型。"},
      {"remote server with sizes", 413,
       R"({"error":{"type":"exceed_context_size_error","n_prompt_tokens":5000,"n_ctx":4096}})",
       "https://llm.example.com/v1", Kind::ContextOverflow,
       "上下文超限: 模型上下文窗口仅 4096 tokens，本次请求需要 5000——请增大上下文窗口，或在 API "
       "配置中精简系统提示词/关闭部分工具。"},
      {"local server with the window only", 400, R"({"n_ctx":2048,"msg":"context window"})",
       "http://192.168.1.5:8080/v1", Kind::ContextOverflow,
       "上下文超限: 本地模型上下文窗口仅 2048 tokens，小于本次请求——请用 --ctx-size 调大（建议 "
       "≥16384）后重启服务。"},
      {"a space after the key reads no number", 400, R"({"n_ctx": 2048,"msg":"context window"})",
       "http://192.168.1.5:8080/v1", Kind::ContextOverflow,
       R"(上下文超限: HTTP 400: {"n_ctx": 2048,"msg":"context window"} (请求: http://192.168.1.5:8080/v1))"},
  };
  ScopedLogCapture log;
  const auto count_429 = [] { return governor::governor_snapshot()["metrics"]["provider_429"].get<std::uint64_t>(); };
  const std::uint64_t before = count_429();
  std::uint64_t rate_limited = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiError e = classify_provider_http_error(c.status, c.body, c.address);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(fmt_api_error(e), c.shown);
    if (c.status == 429) ++rate_limited;
  }
  EXPECT_EQ(log.messages(kLogProvider).size(), std::size(cases));
  // Every 429 reply, and only those, counts in the governor's rate-limit metric.
  EXPECT_EQ(count_429() - before, rate_limited);
}

TEST(ClassifyProviderHttpError, NeverShowsOrLogsTheAddressCredentials) {
  ScopedLogCapture log;
  const ApiError e =
      classify_provider_http_error(500, "boom", "https://user:pa55@proxy.example.com/v1/chat");
  EXPECT_EQ(fmt_api_error(e), "网络错误: HTTP 500: boom (请求: https://proxy.example.com/v1/chat)");
  EXPECT_EQ(log.messages(kLogProvider),
            std::vector<std::string>{"API 响应失败 500 (请求: https://proxy.example.com/v1/chat)：boom"});
}

TEST(FormatTransportError, AddsTheHintThatFitsTheFailure) {
  http::TransportError broken{http::TransportErrorKind::Body, "response BODY ERROR", "reset", "", true};
  const std::string text = format_transport_error(broken);
  EXPECT_TRUE(text.starts_with("response BODY ERROR; caused by: reset\n提示：多为网络中断"));
  EXPECT_NE(text.find("https://api.deepseek.com 或 https://api.deepseek.com/v1"), std::string::npos);

  http::TransportError timeout{http::TransportErrorKind::Timeout, "request timed out", "", "", false};
  EXPECT_EQ(format_transport_error(timeout),
            "request timed out\n提示：请求超时。可缩短对话上下文、关闭流式输出，或检查网络与 API 状态。");

  http::TransportError refused{http::TransportErrorKind::Connect, "error connecting", "refused", "", false};
  EXPECT_EQ(format_transport_error(refused), "error connecting; caused by: refused");
}

TEST(NumberAfterKey, ReadsDigitsRightAfterTheFirstKey) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {R"({"n_ctx":4096})", 4096},
      {R"({"n_ctx": 4096})", std::nullopt},
      {R"({"n_ctx":"4096"})", std::nullopt},
      {R"({"n_ctx":12,"n_ctx":13})", 12},
      {R"({"n_ctx":99999999999999999999})", std::nullopt},
      {R"({"other":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(number_after_key(c.text, "\"n_ctx\":"), c.number);
  }
}

}  // namespace
}  // namespace zelt::provider
