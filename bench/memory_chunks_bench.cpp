// The hybrid chunk search over 100,000 chunks of one project (hashed embedder, a fixed
// vocabulary of 400 words, 30 words a chunk) beside what it is made of: the bare FTS5 query
// (MATCH, ORDER BY bm25, LIMIT N with the search's N for k = 10) and a brute-force cosine scan
// of the vectors it scores, and beside the whole project's cosine scan of the fallback, read
// from the rows and as the search holds the vectors in memory. Also a 1,000-chunk batch upsert.
// Building the store takes a while before the first measurement.
// Optimised build on the shared 15-core machine with other builds running (load average 11-26),
// medians of three interleaved runs, before the vectors were held -> after:
//   search 33-57 ms -> 19-28 ms, beside 16-25 ms for the bare FTS5 query with the cosine of its
//   rows (2.0-2.4x -> 0.8-1.1x); a search that falls back to the whole project 189-354 ms ->
//   5.6-8.0 ms; the cosine of the held vectors alone 4.9-5.6 ms; the project's rows read and
//   scored 140-247 ms; a 1,000-chunk batch upsert about 100 ms of CPU either way.
#include <stdlib.h>

#include <random>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/testing/scoped_temp_dir.hpp"
#include "memory-store/chunks.hpp"
#include "memory-store/embed.hpp"

namespace {

using namespace zelt;
using namespace zelt::memory_store;

constexpr int kChunks = 100000;
constexpr int kWordsPerChunk = 30;
constexpr int kVocabulary = 400;
constexpr std::size_t kWanted = 10;
// The keyword window of the search for kWanted hits.
constexpr std::int64_t kWindow = 200;
constexpr std::string_view kQuery = "w017 w203 w350";

std::string chunk_text(std::mt19937& random) {
  std::uniform_int_distribution<int> pick(0, kVocabulary - 1);
  std::string text;
  for (int w = 0; w < kWordsPerChunk; ++w) text += fmt::format("{}w{:03}", w ? " " : "", pick(random));
  return text;
}

MemoryStore& bench_store() {
  static const testing::ScopedTempDir dir;
  static MemoryStore store = [] {
    ::setenv("ZELT_DATA_DIR", dir.path().c_str(), 1);
    auto opened = open_memory_store(HashedEmbedder{});
    if (!opened) std::abort();
    std::mt19937 random(7);
    std::vector<ChunkUpsert> batch;
    for (int i = 0; i < kChunks; ++i) {
      batch.push_back({"proj", fmt::format("src/file{}.cpp", i / 10), static_cast<std::uint64_t>(i % 10 * 40 + 1),
                       static_cast<std::uint64_t>(i % 10 * 40 + 40), chunk_text(random), 1, "h"});
      if (batch.size() == 5000) {
        if (!upsert_chunks_batch(*opened, batch)) std::abort();
        batch.clear();
      }
    }
    return std::move(*opened);
  }();
  return store;
}

void BM_SearchChunks(benchmark::State& state) {
  MemoryStore& store = bench_store();
  const std::optional<std::string> project = "proj";
  for (auto _ : state) {
    auto hits = search_chunks(store, project, kQuery, kWanted);
    if (!hits || hits->size() != kWanted) state.SkipWithError("search failed");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SearchChunks)->Unit(benchmark::kMillisecond);

// The parts the search is made of: the keyword stage's bare FTS5 query, then the cosine of the
// vectors of those rows against the query.
void BM_BareFtsThenCosine(benchmark::State& state) {
  MemoryStore& store = bench_store();
  const std::string match = *build_fts_match_query(kQuery);
  const Embedding query = hashed_embedding(kQuery);
  for (auto _ : state) {
    auto fts = store.reader.prepare(
        "SELECT rowid FROM chunks_fts WHERE chunks_fts MATCH ?1 ORDER BY bm25(chunks_fts) LIMIT ?2");
    (void)fts->bind(1, match);
    (void)fts->bind(2, kWindow);
    std::vector<std::int64_t> ids;
    while (fts->step().value_or(false)) ids.push_back(fts->int64(0).value());
    auto vectors = store.reader.prepare("SELECT embedding FROM chunks WHERE id = ?1");
    float best = 0;
    for (const std::int64_t id : ids) {
      vectors->reset();
      (void)vectors->bind(1, id);
      if (vectors->step().value_or(false))
        best = std::max(best, cosine_similarity(query, blob_to_embedding(vectors->blob(0))));
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_BareFtsThenCosine)->Unit(benchmark::kMillisecond);

// The whole project's vectors: what the fallback scan scores.
void BM_ProjectCosineScan(benchmark::State& state) {
  MemoryStore& store = bench_store();
  const Embedding query = hashed_embedding(kQuery);
  for (auto _ : state) {
    auto scan = store.reader.prepare("SELECT embedding FROM chunks WHERE project_id = ?1");
    (void)scan->bind(1, "proj");
    float best = 0;
    while (scan->step().value_or(false))
      best = std::max(best, cosine_similarity(query, blob_to_embedding(scan->blob(0))));
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_ProjectCosineScan)->Unit(benchmark::kMillisecond);

// The scoring of the project's vectors as the search holds them in memory: the cosine of every
// chunk, without reading a row.
void BM_HeldVectorScan(benchmark::State& state) {
  MemoryStore& store = bench_store();
  const Embedding query = hashed_embedding(kQuery);
  std::vector<float> scores;
  for (auto _ : state) {
    auto vectors = store.chunk_vectors.project(store.writer, store.reader, "proj");
    if (!vectors) return state.SkipWithError("vectors not read");
    (*vectors)->score_all(query, scores);
    benchmark::DoNotOptimize(scores.data());
  }
}
BENCHMARK(BM_HeldVectorScan)->Unit(benchmark::kMillisecond);

// A query without a token of two characters: the full scan with its sort.
void BM_SearchChunksFullScan(benchmark::State& state) {
  MemoryStore& store = bench_store();
  const std::optional<std::string> project = "proj";
  for (auto _ : state) {
    auto hits = search_chunks(store, project, "a b c", kWanted);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SearchChunksFullScan)->Unit(benchmark::kMillisecond);

void BM_UpsertBatch1000(benchmark::State& state) {
  MemoryStore& store = bench_store();
  std::mt19937 random(11);
  std::vector<ChunkUpsert> batch;
  for (int i = 0; i < 1000; ++i)
    batch.push_back({"batch", fmt::format("b{}.cpp", i), 1, 40, chunk_text(random), 1, "h"});
  for (auto _ : state) {
    auto stored = upsert_chunks_batch(store, batch);
    if (!stored) state.SkipWithError("batch failed");
  }
}
BENCHMARK(BM_UpsertBatch1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
