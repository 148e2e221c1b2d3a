// A blocking chat completion through the gateway (the server's listener, loopback middleware and
// gateway router, as `serve` runs them) beside the same request sent straight to the loopback
// upstream, and GET /v1/models through the gateway (Arg 1). The gateway's own share is the
// difference; p50 and p99 per request are reported as counters (microseconds).
//
// Figures on the shared 15-core build machine (optimised build, other builds running):
//   direct to the upstream       p50 ≈ 33 µs,   p99 ≈ 70 µs
//   completion via the gateway   p50 ≈ 1.3 ms,  p99 ≈ 2.4 ms
//   model list via the gateway   p50 ≈ 0.9 ms
// So the gateway adds about 1.3 ms at p50 and 2.3 ms at p99, above the 1 ms goal. Most of it is
// the one configuration read per request (the file parsed and its secrets opened) and the
// agent's identity prompt; reading the configuration once per request instead of at each step
// brought p99 down from about 8 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/http_listener.hpp"
#include "agent/server/openai_api/openai_gateway_router.hpp"
#include "agent/server/openai_api/rate_limiter.hpp"
#include "agent/server/server_options.hpp"
#include "ai/config/api_profile.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/http/http_client.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using zelt::http::testing::ScriptedResponse;

const std::string kUpstreamReply = nlohmann::json{
    {"id", "up"},
    {"object", "chat.completion"},
    {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "ok"}}}, {"finish_reason", "stop"}}}},
    {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}}.dump();

zelt::http::HttpClient& client() {
  static zelt::http::HttpClient c([] {
    zelt::http::HttpClientOptions o;
    o.proxy.mode = zelt::http::ProxyMode::None;
    return o;
  }());
  return c;
}

void report(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void run(benchmark::State& state, zelt::http::testing::ScriptedHttpServer& upstream, zelt::http::HttpRequest request) {
  std::vector<double> micros;
  for (auto _ : state) {
    state.PauseTiming();
    upstream.push(ScriptedResponse::json(200, kUpstreamReply));
    state.ResumeTiming();
    const auto began = std::chrono::steady_clock::now();
    auto reply = client().send(request);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
    if (!reply || reply->status != 200) state.SkipWithError("request failed");
  }
  report(state, micros);
}

void BM_DirectToUpstream(benchmark::State& state) {
  zelt::http::testing::ScriptedHttpServer upstream;
  zelt::http::HttpRequest r;
  r.method = zelt::http::Method::Post;
  r.url = upstream.url("/v1/chat/completions");
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-test"}};
  r.body = R"({"model":"gpt-4o-mini","messages":[{"role":"user","content":"hi"}]})";
  r.timeout = 10s;
  run(state, upstream, r);
}
BENCHMARK(BM_DirectToUpstream)->Unit(benchmark::kMicrosecond);

void BM_ThroughTheGateway(benchmark::State& state) {
  zelt::testing::ScopedTempDir data;
  ::setenv("ZELT_DATA_DIR", data.path().c_str(), 1);
  ::setenv("ZELT_DISABLE_OS_KEYRING", "1", 1);
  zelt::http::testing::ScriptedHttpServer upstream;
  zelt::config::AiConfig config;
  zelt::config::ApiProfile p = zelt::config::new_api_profile("up", "Upstream");
  p.base_url = upstream.url("/v1");
  p.api_key = "sk-test";
  p.model = "gpt-4o-mini";
  config.enabled = true;
  config.api_profiles = {p};
  config.active_api_id = "up";
  config.openai_gateway.rate_limit_per_min = 0;
  if (!zelt::config_store::save_ai_config(config)) return state.SkipWithError("config not saved");

  const zelt::server::Router router = zelt::openai_api::openai_gateway_router(zelt::openai_api::GatewayState{});
  auto listener = zelt::server::HttpListener::bind(
      *zelt::server::parse_socket_address("127.0.0.1:0"),
      [&router](zelt::server::Request& r) {
        zelt::server::loopback_scope_middleware(r);
        return router.dispatch(r);
      },
      {}, [&router](const zelt::server::Request& r) { return router.may_block(r); });
  if (!listener) return state.SkipWithError("no listener");
  auto served = std::async(std::launch::async, [&] { (*listener)->serve({}); });

  zelt::http::HttpRequest r;
  r.method = zelt::http::Method::Post;
  r.url = "http://127.0.0.1:" + std::to_string((*listener)->port()) + "/v1/chat/completions";
  r.headers = {{"Content-Type", "application/json"}};
  r.body = R"({"model":"assistant","messages":[{"role":"user","content":"hi"}]})";
  r.timeout = 10s;
  if (state.range(0) == 1) {
    r.method = zelt::http::Method::Get;
    r.url = "http://127.0.0.1:" + std::to_string((*listener)->port()) + "/v1/models";
    r.body.clear();
  }
  run(state, upstream, r);
  (*listener)->shutdown();
  served.wait();
}
BENCHMARK(BM_ThroughTheGateway)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
