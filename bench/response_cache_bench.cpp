// The response cache at its configured capacity: 1,000 entries, each the answer to a request of 50
// messages. Lookups and stores compute the exact key (a digest over the whole request) before they
// take the cache's lock; the threaded runs show what the lock itself costs.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "ai/cache/response_cache.hpp"
#include "ai/config/ai_config.hpp"

namespace zelt::bench {

namespace {

constexpr std::size_t kEntries = 1000;
constexpr std::size_t kMessages = 50;

std::vector<chat::ChatMessage> conversation(std::size_t n) {
  std::vector<chat::ChatMessage> messages;
  for (std::size_t i = 0; i < kMessages; ++i) {
    const bool user = i % 2 == 0;
    std::string text = user ? "请检查这个模块的错误处理并给出修改建议，第 " : "好的，我看了一下相关代码，结论如下：";
    text += std::to_string(n) + "-" + std::to_string(i) + " ";
    while (text.size() < 400) text += "the quick brown fox jumps over the lazy dog ";
    messages.push_back(chat::text_message(user ? "user" : "assistant", std::move(text)));
  }
  return messages;
}

provider::CompletionResult answer(std::size_t n) {
  provider::CompletionResult r;
  r.finish_reason = "stop";
  r.content = "answer " + std::to_string(n) + std::string(600, 'x');
  r.usage = {1200, 150, 1350, 0, 0};
  return r;
}

// One full cache shared by every benchmark and thread, and the requests that filled it.
struct FullCache {
  FullCache() {
    config.api_profiles = {config::new_api_profile("a", "Profile a")};
    for (std::size_t n = 0; n < kEntries; ++n) requests.push_back(conversation(n));
    for (std::size_t n = 0; n < kEntries; ++n) cache.store(config, request(n), answer(n));
    unknown = conversation(kEntries + 1);
  }
  cache::CacheRequest request(std::size_t n) const {
    return {"You are a careful reviewer.", requests[n], true, "a", "model-x"};
  }

  config::AiConfig config;
  cache::ResponseCache cache;
  std::vector<std::vector<chat::ChatMessage>> requests;
  std::vector<chat::ChatMessage> unknown;
};

FullCache& full_cache() {
  static FullCache full;
  return full;
}

void BM_ExactKey(benchmark::State& state) {
  FullCache& full = full_cache();
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache::exact_cache_key(full.request(n)));
    n = (n + 1) % kEntries;
  }
}
BENCHMARK(BM_ExactKey);

void BM_LookupHit(benchmark::State& state) {
  FullCache& full = full_cache();
  std::size_t n = static_cast<std::size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    auto hit = full.cache.lookup(full.config, full.request(n % kEntries));
    if (!hit) state.SkipWithError("expected a hit");
    benchmark::DoNotOptimize(hit);
    ++n;
  }
}
BENCHMARK(BM_LookupHit)->ThreadRange(1, 4)->UseRealTime();

void BM_LookupMiss(benchmark::State& state) {
  FullCache& full = full_cache();
  const cache::CacheRequest request{"You are a careful reviewer.", full.unknown, true, "a", "model-x"};
  for (auto _ : state) benchmark::DoNotOptimize(full.cache.lookup(full.config, request));
}
BENCHMARK(BM_LookupMiss);

// Replaces stored entries in turn, so the cache stays at its capacity.
void BM_Store(benchmark::State& state) {
  FullCache& full = full_cache();
  std::size_t n = static_cast<std::size_t>(state.thread_index()) * 97;
  const provider::CompletionResult reply = answer(0);
  for (auto _ : state) {
    full.cache.store(full.config, full.request(n % kEntries), reply);
    ++n;
  }
}
BENCHMARK(BM_Store)->ThreadRange(1, 4)->UseRealTime();

}  // namespace

}  // namespace zelt::bench

// Every hit writes its log line; the log goes to a temporary data folder, never the user's.
int main(int argc, char** argv) {
  std::string folder = (std::filesystem::temp_directory_path() / "zelt-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  ::setenv("ZELT_DATA_DIR", folder.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
