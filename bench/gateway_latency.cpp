// The latency the OpenAI-compatible gateway of `zelt-agent serve` adds in client mode: the same
// chat request, blocking and streamed, sent to a scripted upstream on loopback directly and
// through serve's /v1/chat/completions, the two taking turns on each client thread (which goes
// first alternates). Prints p50 and p99 of both, of the paired differences and, for streams, of the
// delay to the first token. Run through bench/gateway_latency.sh on an idle machine:
//   zelt_gateway_latency AGENT_BINARY [REQUESTS] [CLIENTS...]   (defaults: 1000, 1 and 32)
// The upstream answers at once: a whole completion, or a stream whose first token comes at once
// and whose two further tokens follow 1 ms apart.
//
// Figures on the shared 15-core machine with other builds running (load average 37-45), 1,000
// requests each way, optimised build:
//                              direct p50 / p99     gateway p50 / p99    added p50 / p99 (paired)
//   1 client, blocking         0.08 / 0.34 ms       3.3 / 11.3 ms        3.2 / 11.2 ms
//   1 client, streamed         2.4 / 7.7 ms         12.1 / 24.3 ms       9.6 / 21.8 ms
//     first token              0.16 / 2.4 ms        9.6 / 21.4 ms        9.4 / 21.2 ms
//   32 clients, blocking       0.11 / 4.4 ms        45 / 78 ms           45 / 78 ms
//   32 clients, streamed       2.7 / 19 ms          76 / 136 ms          71 / 133 ms
//     first token              0.20 / 11.6 ms       72 / 133 ms          71 / 133 ms
// The gateway spent about 3 ms of CPU on each request before it called the upstream: the
// configuration file read, parsed and its secrets decrypted (a fifth), the built-in agent's list
// of tool names (the whole catalogue checked against the tool bodies, twice: a third), the identity
// prompt, the secret scan of the outgoing request. With four workers, 32 clients queue behind that.
// Once the tool names were read from the catalogue without copying it (same machine, load 26):
//   1 client, blocking         0.08 / 0.34 ms       2.1 / 9.7 ms         2.1 / 9.5 ms
//   1 client, streamed         2.4 / 5.2 ms         11.9 / 20.1 ms       9.4 / 17.4 ms
//     first token              0.18 / 1.9 ms        9.5 / 17.4 ms        9.2 / 17.2 ms
//   32 clients, blocking       0.16 / 5.3 ms        39 / 75 ms           38 / 74 ms
//   32 clients, streamed       2.9 / 19 ms          91 / 158 ms          87 / 152 ms
// Still far above the 1 ms (one client) and 3 ms (32) goals for the added p99. A streamed request
// costs serve more (about 3.7 ms of CPU) and waits besides: it opens a new upstream connection and
// starts three threads (relay, body producer, provider stream) each time.
// After the configuration kept between loads of an unchanged file, the secret scan's one lower-case
// copy and its search from the "://" marks, upstream connections kept after a stream's [DONE], 32
// request workers and reused stream threads (same machine, load 13.7, then a second run at 7.4):
//   1 client, blocking         0.05 / 0.16 ms       0.79 / 1.55 ms       0.73 / 1.49 ms
//   1 client, streamed         2.3 / 2.5 ms         3.7 / 4.4 ms         1.4 / 2.1 ms
//     first token              0.12 / 0.25 ms       1.34 / 1.98 ms       1.23 / 1.80 ms
//   32 clients, blocking       0.13 / 2.3 ms        3.3 / 8.7 ms         3.0 / 8.5 ms
//   32 clients, streamed       2.4 / 3.7 ms         5.0 / 7.7 ms         2.4 / 5.2 ms
//     first token              0.15 / 1.15 ms       2.1 / 4.7 ms         1.9 / 4.4 ms
//   (load 7.4) 1 client, blocking                   1.31 / 1.90 ms       1.22 / 1.79 ms
//   (load 7.4) 32 clients, blocking                 3.2 / 6.9 ms         2.9 / 6.6 ms
//   (load 7.4) 32 clients, streamed, first token    2.3 / 5.2 ms         2.1 / 4.9 ms
// The goals are not met yet. What a blocking request still spends: the upstream request's JSON
// (the identity prompt of about 13 KB escaped character by character, a tenth), the secret scan
// of that prompt (a tenth), curl's exchange (an eighth), copies of the configuration record (a
// twelfth); the worker hop there and back. Since then the listener's body producer runs on a
// reused thread too, so a stream starts none. The figures move with the machine's load (load 20:
// 1.0 / 5.0 ms added for one blocking client, 8.3 / 25 ms at 32; load 22: 5.0 / 13.3 ms at 32).
// Later the upstream body got its own compact writer, the agent is resolved once per request and
// a system prompt that redaction left unchanged is not scanned again until the secrets change:
// serve's instructions per request fell by two fifths (callgrind), its user CPU by a seventh, its
// kernel time not at all (a request still costs about 36 system calls and 15 context switches:
// the two network threads hand the reactor to each other, the worker hop there and back). At
// load 6 (added p50 / p99): 1 client blocking 1.24 / 3.05 ms, streamed 1.82 / 3.97, first token
// 1.51 / 2.80; 32 clients blocking 1.92 / 4.88, streamed 1.69 / 4.35, first token 1.19 / 3.42.
// Then the blocking handlers moved from a thread pool that woke its 32 threads in turn (each
// request began on a thread whose caches were cold) to worker threads where the one that finished
// last takes the next request, and the reused stream threads hand out tasks the same way. At
// load 10-22: 1 client blocking 0.49 / 0.95 ms, streamed 1.58 / 3.32, first token 1.30 / 2.65;
// 32 clients blocking 1.62 / 6.77, streamed 1.39 / 3.71, first token 0.96 / 2.86. A stream's
// chunks still go producer thread -> network thread one write at a time, each a hand-over.
// Then work done again on every request went: the built-in agents' tool names are read from a
// plan kept while the tool body table is unchanged (about 100 K instructions a request before),
// the data directory and the files under it are resolved again only when what decides them
// changes and the legacy configuration move runs once per directory, one look at the vault
// serves each redacted text (five looks a request, each rebuilding the vault file's path, now
// four cheap ones), and a streamed request's history is prepared once, not twice. Serve's
// instructions over 640 requests with start-up (callgrind) fell from 818 M to 723 M, about 148 K
// a request. Against the tree just before, same machine, load 8-9, two runs each (added p50 /
// p99, paired): 1 client blocking 0.68 / 2.85 and 0.46 / 2.37 ms before, 0.63 / 2.74 and
// 0.38 / 1.36 after; streamed 1.82 / 6.75 and 1.52 / 5.05, after 1.38 / 4.28 and 1.36 / 3.83;
// 32 clients blocking 2.39 / 8.43 and 2.47 / 7.24, after 2.14 / 7.18 and 2.31 / 7.19; streamed
// 1.80 / 5.17 and 2.05 / 6.36, after 1.38 / 4.19 and 1.42 / 3.68; first token at 32 clients
// 1.63 / 4.65 and 1.86 / 6.32, after 1.26 / 3.76 and 1.26 / 3.64.
// Then a streamed body's pieces were queued for the connection instead of each waiting for its
// write, the producer read the provider's channel itself (the relay and writer threads went), the
// JSON writer, the UTF-8 check and the token estimate crossed ASCII a word at a time, and a load
// of an unchanged configuration file returned one shared record instead of a copy. Same 15-core
// machine, idle (load 0.7-1.3), three runs (added p50 / p99, paired): 1 client blocking
// 0.33 / 0.54, 0.37 / 0.53, 0.39 / 0.56 ms; streamed 0.70 / 1.05, 0.77 / 1.19, 0.80 / 1.29, first
// token 0.64 / 0.95, 0.69 / 1.11, 0.73 / 1.17; 32 clients blocking 1.42 / 5.69, 1.37 / 5.19,
// 1.54 / 5.29 (difference of the p99s 3.44, 3.16, 3.27); streamed 0.87 / 1.88, 0.90 / 2.09,
// 0.88 / 2.69, first token 0.74 / 1.79, 0.76 / 1.83, 0.72 / 2.45. The one-client stream and the
// 32 blocking clients still miss their goals. Serve spends about 0.45 ms of user and 0.34 ms of
// system CPU per request (callgrind: about 690 K instructions a request, with start-up, the
// upstream body's JSON and the configuration file's read and compare the largest parts); nearly
// half of its samples are in the kernel, waking and switching threads (network thread, worker,
// provider stream, producer, network thread: about 15 context switches a request). At 32
// blocking clients the machine, which runs the clients and the upstream too, is about nine tenths
// busy, and the direct road's own p99 is 2.4-3.5 ms. The tree before these changes and after,
// taking turns three times (load 4-7): 1 client blocking 0.43-0.54 / 0.54-0.70 ms before,
// 0.33-0.39 / 0.46-0.51 after; streamed 0.94-1.22 / 1.41-2.12, after 0.56-0.66 / 1.01-1.11; first
// token 0.69-0.90 / 1.11-1.63, after 0.51-0.59 / 0.95-1.02; 32 clients blocking 1.78-2.04 /
// 5.9-11.3, after 1.20-1.41 / 4.65-5.46; streamed 1.76-2.59 / 4.05-5.69, after 0.70-0.79 /
// 1.77-2.24; first token 1.14-1.60 / 2.58-4.38, after 0.57-0.66 / 1.69-2.18.
// Then a configuration file whose stamp has settled was no longer read for every request, the
// vault's file was examined before its lock was taken (32 workers had queued behind each other's
// stat), a built-in agent was resolved without building all twelve, a repeated log line was not
// redacted again, and a blocking answer was written from its worker instead of waking a network
// thread. Serve's instructions per blocking request (callgrind) fell from about 540 K to 480 K.
// The tree before and after, taking turns four times on the idle machine (load 1; added p50 / p99,
// paired): 1 client blocking 0.30-0.41 / 0.44-0.55 ms before, 0.26-0.31 / 0.34-0.43 after;
// streamed 0.58-0.83 / 0.88-1.28, after 0.61-0.68 / 0.92-1.08; first token 0.51-0.75 / 0.78-1.17,
// after 0.58-0.62 / 0.87-0.96; 32 clients blocking 1.24-1.41 / 4.76-6.70, after 1.10-1.26 /
// 5.12-6.48; streamed 0.72-0.93 / 1.66-2.72, after 0.71-0.89 / 1.67-2.30. At 32 blocking clients
// most of the tail is the provider client's pool, which keeps at most 4 idle connections per host:
// with half the clients between two gateway requests at any moment, most requests open a new
// upstream connection (connect, the upstream's accept, close). The same tree with 64 kept, taking
// turns twice: added p99 3.27-4.10 ms against 4.79-6.10 with 4. Events handed to the gateway's
// converter on the provider worker's thread (no wake of the producer between) were tried and made
// the one-client stream slower (taking turns six times: first token p50 0.81-0.97 ms against
// 0.58-0.76 without), so they were left out.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/api_profile.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/http/http_client.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/platform/child_process.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using zelt::http::testing::Chunk;
using zelt::http::testing::data_line;
using zelt::http::testing::Pause;
using zelt::http::testing::ScriptedResponse;
using Clock = std::chrono::steady_clock;

// The first token's text, looked for in the bytes of either stream.
constexpr std::string_view kFirstToken = "tok1";

ScriptedResponse upstream_stream() {
  const auto token = [](const char* text) {
    return Chunk{data_line({{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}})};
  };
  return ScriptedResponse::event_stream({
      Chunk{data_line({{"choices", {{{"index", 0}, {"delta", {{"role", "assistant"}}}}}}})},
      token("tok1"),
      Pause{1ms},
      token(" tok2"),
      Pause{1ms},
      token(" tok3"),
      Chunk{data_line({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}})},
      Chunk{data_line({{"choices", nlohmann::json::array()},
                       {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 3}, {"total_tokens", 8}}}})},
      Chunk{"data: [DONE]\n\n"},
  });
}

std::string chat_body(std::string_view model, bool stream) {
  nlohmann::json body = {{"model", model}, {"messages", {{{"role", "user"}, {"content", "Say three tokens."}}}}};
  if (stream) body["stream"] = true;
  return body.dump();
}

// The time to the first token of a streamed reply.
class FirstToken : public zelt::http::StreamReceiver {
 public:
  explicit FirstToken(Clock::time_point began) : began_(began) {}
  zelt::http::StreamControl on_head(const zelt::http::ResponseHead&) override {
    return zelt::http::StreamControl::Continue;
  }
  zelt::http::StreamControl on_body(std::string_view bytes) override {
    if (!first_) {
      seen_.append(bytes);
      if (seen_.find(kFirstToken) != std::string::npos) first_ = Clock::now() - began_;
    }
    return zelt::http::StreamControl::Continue;
  }
  std::optional<Clock::duration> first() const { return first_; }

 private:
  Clock::time_point began_;
  std::string seen_;
  std::optional<Clock::duration> first_;
};

struct Sample {
  double total_ms = 0;
  double first_ms = 0;  // streams only
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One exchange; nothing when it failed.
std::optional<Sample> exchange(const zelt::http::HttpClient& client, const zelt::http::HttpRequest& request,
                               bool stream) {
  const auto began = Clock::now();
  if (!stream) {
    auto reply = client.send(request);
    if (!reply || reply->status != 200) return std::nullopt;
    return Sample{ms(Clock::now() - began), 0};
  }
  FirstToken receiver(began);
  auto ended = client.stream(request, receiver);
  if (!ended || !receiver.first()) return std::nullopt;
  return Sample{ms(Clock::now() - began), ms(*receiver.first())};
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

struct Pair {
  Sample direct, gateway;
};

// `requests` pairs over `clients` threads; false when an exchange failed.
bool measure(const zelt::http::HttpClient& client, const zelt::http::HttpRequest& direct,
             const zelt::http::HttpRequest& gateway, bool stream, std::size_t clients, std::size_t requests,
             std::vector<Pair>& pairs) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::vector<Pair>> per_thread(clients);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < clients; ++t)
    threads.emplace_back([&, t] {
      while (!failed) {
        const std::size_t i = next++;
        if (i >= requests) return;
        Pair pair;
        const bool direct_first = i % 2 == 0;
        const auto first = exchange(client, direct_first ? direct : gateway, stream);
        const auto second = exchange(client, direct_first ? gateway : direct, stream);
        if (!first || !second) {
          failed = true;
          return;
        }
        pair.direct = direct_first ? *first : *second;
        pair.gateway = direct_first ? *second : *first;
        per_thread[t].push_back(pair);
      }
    });
  for (auto& t : threads) t.join();
  for (auto& p : per_thread) pairs.insert(pairs.end(), p.begin(), p.end());
  return !failed;
}

void report(std::size_t clients, bool stream, const std::vector<Pair>& pairs) {
  std::vector<double> direct, gateway, added, direct_first, gateway_first, added_first;
  for (const Pair& p : pairs) {
    direct.push_back(p.direct.total_ms);
    gateway.push_back(p.gateway.total_ms);
    added.push_back(p.gateway.total_ms - p.direct.total_ms);
    direct_first.push_back(p.direct.first_ms);
    gateway_first.push_back(p.gateway.first_ms);
    added_first.push_back(p.gateway.first_ms - p.direct.first_ms);
  }
  const auto row = [](std::string_view what, const std::vector<double>& v) {
    std::printf("  %-34s p50 %8.3f ms   p99 %8.3f ms\n", std::string(what).c_str(), percentile(v, 0.50),
                percentile(v, 0.99));
  };
  std::printf("%zu client%s, %s, %zu requests each way:\n", clients, clients == 1 ? "" : "s",
              stream ? "streamed" : "blocking", pairs.size());
  row("direct to the upstream", direct);
  row("through the gateway", gateway);
  row("added (paired difference)", added);
  std::printf("  %-34s p50 %8.3f ms   p99 %8.3f ms\n", "added (difference of percentiles)",
              percentile(gateway, 0.50) - percentile(direct, 0.50), percentile(gateway, 0.99) - percentile(direct, 0.99));
  if (stream) {
    row("first token, direct", direct_first);
    row("first token, through the gateway", gateway_first);
    row("first token, added (paired)", added_first);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s AGENT_BINARY [REQUESTS] [CLIENTS...]\n", argv[0]);
    return 2;
  }
  const std::string agent = argv[1];
  const std::size_t requests = argc > 2 ? std::stoul(argv[2]) : 1000;
  std::vector<std::size_t> client_counts;
  for (int i = 3; i < argc; ++i) client_counts.push_back(std::stoul(argv[i]));
  if (client_counts.empty()) client_counts = {1, 32};

  const zelt::testing::ScopedTempDir data;
  ::setenv("ZELT_DATA_DIR", data.path().c_str(), 1);
  ::setenv("ZELT_DISABLE_OS_KEYRING", "1", 1);
  zelt::http::testing::ScriptedHttpServer upstream;
  upstream.answer_body("\"stream\":true", upstream_stream());
  upstream.answer_target("/chat/completions", zelt::http::testing::completion_reply("tok1 tok2 tok3"));

  zelt::config::AiConfig config;
  zelt::config::ApiProfile profile = zelt::config::new_api_profile("up", "Upstream");
  profile.base_url = upstream.url("/v1");
  profile.api_key = "sk-bench";
  profile.model = "gpt-4o-mini";
  config.enabled = true;
  config.api_profiles = {profile};
  config.active_api_id = "up";
  config.openai_gateway.rate_limit_per_min = 0;
  if (!zelt::config_store::save_ai_config(config)) {
    std::fprintf(stderr, "the configuration was not saved\n");
    return 1;
  }

  const std::uint16_t port = zelt::http::testing::free_loopback_port();
  zelt::platform::ChildLaunch launch;
  launch.program = agent;
  launch.argv = {"zelt-agent", "serve", "--bind", fmt::format("127.0.0.1:{}", port)};
  for (char** e = environ; *e != nullptr; ++e) launch.environment.emplace_back(*e);
  for (const char* setting : {"ZELT_AGENT_NO_REEXEC=1", "ZELT_DISABLE_MANAGED_AI=1"})
    launch.environment.emplace_back(setting);
  // serve's own output goes to a file in the data folder, out of the figures' way.
  const std::string serve_log = (data.path() / "serve.out").string();
  auto log_fd = zelt::platform::above_standard_streams(
      zelt::platform::UniqueFd(::open(serve_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)));
  if (!log_fd || log_fd->get() < 0) {
    std::fprintf(stderr, "%s was not opened\n", serve_log.c_str());
    return 1;
  }
  launch.stdout_fd = log_fd->get();
  launch.stderr_to_stdout = true;
  auto serve = zelt::platform::ChildProcess::spawn(launch);
  if (!serve) {
    std::fprintf(stderr, "serve did not start: %s\n", serve.error().message().c_str());
    return 1;
  }

  zelt::http::HttpClientOptions options;
  options.proxy.mode = zelt::http::ProxyMode::None;
  options.max_idle_per_host = 64;
  const zelt::http::HttpClient client(options);
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  // Another process's readiness can only be observed: probe until it answers.
  bool up = false;
  for (int i = 0; i < 400 && !up; ++i) {
    zelt::http::HttpRequest health;
    health.url = base + "/health";
    health.timeout = 2s;
    const auto r = client.send(health);
    up = r && r->status == 200;
    if (!up) std::this_thread::sleep_for(25ms);
  }
  if (!up) {
    std::fprintf(stderr, "serve did not answer on %s (its output: %s)\n", base.c_str(), serve_log.c_str());
    return 1;
  }

  int status = 0;
  for (const std::size_t clients : client_counts) {
    for (const bool stream : {false, true}) {
      zelt::http::HttpRequest direct;
      direct.method = zelt::http::Method::Post;
      direct.url = upstream.url("/v1/chat/completions");
      direct.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-bench"}};
      direct.body = chat_body("gpt-4o-mini", stream);
      direct.timeout = 30s;
      zelt::http::HttpRequest gateway = direct;
      gateway.url = base + "/v1/chat/completions";
      gateway.headers = {{"Content-Type", "application/json"}};
      gateway.body = chat_body("assistant", stream);
      // Warm both roads (connections, the gateway's first configuration read) before measuring.
      std::vector<Pair> warm, pairs;
      if (!measure(client, direct, gateway, stream, clients, std::max<std::size_t>(clients, 20), warm) ||
          !measure(client, direct, gateway, stream, clients, requests, pairs)) {
        std::fprintf(stderr, "a request failed (%zu clients, %s)\n", clients, stream ? "streamed" : "blocking");
        status = 1;
        continue;
      }
      report(clients, stream, pairs);
    }
  }
  (void)serve->send_signal(SIGTERM);
  (void)serve->wait(20s);
  return status;
}
