// Searching the conversation full-text index of 5,000 conversations of about 20 KB each: a
// phrase query (FTS5, trigram) and a two-character query, which only the pattern fallback
// answers (a scan of every title and body). Each search opens its own connection, as the
// program does. Building the index takes a while before the first measurement. On the shared
// 8-core build machine under load (load average 16): a phrase query 9.3 ms, a fallback query
// 449 ms (a scan of about 100 MB of bodies).
#include <stdlib.h>

#include <random>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "ai/conversation_fts/conversation_search.hpp"
#include "ai/conversation_fts/fts_index.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace {

using namespace zelt;

constexpr int kConversations = 5000;
constexpr std::size_t kBodyBytes = 20000;

// Words of both scripts, so the trigram index holds a realistic mix.
constexpr const char* kWords[] = {"部署", "数据库", "迁移", "接口", "测试", "配置", "日志", "缓存", "权限",
                                  "deploy", "schema", "request", "timeout", "retry", "cache", "index",
                                  "会话", "模型", "工具", "结果", "error", "config", "build", "release"};

const std::filesystem::path& index_path() {
  static const testing::ScopedTempDir dir;
  static const std::filesystem::path path = [] {
    ::setenv("ZELT_DATA_DIR", dir.path().c_str(), 1);
    const auto p = dir.path() / "fts.sqlite";
    auto db = conversation_fts::open_fts_connection(p);
    if (!db) return p;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    (void)db->exec("BEGIN");
    for (int i = 0; i < kConversations; ++i) {
      std::string body;
      while (body.size() < kBodyBytes) {
        body += kWords[pick(random)];
        body += ' ';
      }
      // One conversation in 500 holds the phrase the benchmark looks for.
      if (i % 500 == 0) body += "灰度发布回滚方案";
      (void)conversation_fts::upsert_fts_row(*db, fmt::format("conv-{}", i), "assistant", std::string(),
                                             fmt::format("话题 {}", i), body, i);
    }
    (void)db->exec("COMMIT");
    return p;
  }();
  return path;
}

void BM_PhraseQuery(benchmark::State& state) {
  const auto& path = index_path();
  for (auto _ : state) {
    auto hits = conversation_fts::search_conversations(path, "灰度发布回滚", std::nullopt, std::nullopt, 8);
    if (!hits || hits->size() != 8) state.SkipWithError("unexpected phrase result");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_PhraseQuery)->Unit(benchmark::kMillisecond);

void BM_FallbackQuery(benchmark::State& state) {
  const auto& path = index_path();
  for (auto _ : state) {
    auto hits = conversation_fts::search_conversations(path, "回滚", std::nullopt, std::nullopt, 8);
    if (!hits || hits->size() != 8) state.SkipWithError("unexpected fallback result");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_FallbackQuery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
