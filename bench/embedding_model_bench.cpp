// The local embedding model's pipeline on ONNX Runtime with the tests' tiny model (a table
// lookup per token, so the figures are the pipeline's own cost: tokenising, tensors, the runtime
// call, pooling; the real model's layers add their time on top): one passage, a batch of 8
// passages, and the tokenizer alone on a 2,000-character text, with the tiny model's vocabulary
// and with one of the real model's size.
// Optimised build on the shared 15-core machine under load (load average 20-25): one passage
// 40 us; a batch of 8 1.2 ms wall, 0.23 ms CPU (the runtime's thread pool waits for cores);
// the tokenizer 83 us (tiny vocabulary), 106 us (250,000 pieces); 229 us and 327 us when it looked
// every substring up in a hash map.
#include <stdlib.h>

#include <cstdlib>
#include <limits>
#include <random>

#include <benchmark/benchmark.h>

#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "memory-store/embed.hpp"
#include "memory-store/testing/onnx_test_model.hpp"
#include "memory-store/unigram_tokenizer.hpp"

namespace {

using namespace zelt;
using namespace zelt::memory_store;

constexpr std::string_view kPassage =
    "The memory store keeps notes, shared knowledge and project chunks, and finds them again by full text, "
    "vectors and a lexical score.";

ModelEmbedder& bench_model() {
  static const zelt::testing::ScopedTempDir dir;
  static const std::shared_ptr<ModelEmbedder> model = [] {
    ::setenv("ZELT_DATA_DIR", dir.path().c_str(), 1);
    ::setenv("ZELT_ONNXRUNTIME_LIBRARY", memory_store::testing::test_onnxruntime_library().c_str(), 1);
    memory_store::testing::write_tiny_model(base::data_dir() / "ai" / "models" / "multilingual-e5-small");
    auto embedder = init_embedder();
    if (!embedder) std::abort();
    return std::get<std::shared_ptr<ModelEmbedder>>(*embedder);
  }();
  return *model;
}

// About 2,000 characters of mixed English and Chinese words.
std::string bench_long_text() {
  std::string text;
  while (text.size() < 2000) text += "river stone memory 记忆检索 search the store, 42 passages. ";
  return text.substr(0, 2000);
}

void BM_EmbedOnePassage(benchmark::State& state) {
  ModelEmbedder& model = bench_model();
  for (auto _ : state) benchmark::DoNotOptimize(model.embed_texts(kPassagePrefix, kPassage));
}
BENCHMARK(BM_EmbedOnePassage);

void BM_EmbedBatchOfEight(benchmark::State& state) {
  ModelEmbedder& model = bench_model();
  const std::vector<std::string> texts(8, std::string(kPassage));
  for (auto _ : state) benchmark::DoNotOptimize(model.embed_passages(texts));
}
BENCHMARK(BM_EmbedBatchOfEight);

void BM_TokenizeTwoThousandCharacters(benchmark::State& state) {
  const auto tokenizer = UnigramTokenizer::from_json(memory_store::testing::tiny_tokenizer_json());
  if (!tokenizer) std::abort();
  const std::string text = bench_long_text();
  for (auto _ : state) benchmark::DoNotOptimize(tokenizer->encode(text, std::numeric_limits<std::size_t>::max()));
}
BENCHMARK(BM_TokenizeTwoThousandCharacters);

// The same text with a vocabulary of the real model's size: 250,000 pieces of 1 to 16 letters,
// half of them word starts, and a few of 60 letters (real vocabularies hold some long pieces).
void BM_TokenizeWithALargeVocabulary(benchmark::State& state) {
  static const UnigramTokenizer tokenizer = [] {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> letter('a', 'z'), length(1, 16);
    std::vector<std::string> owned;
    for (int i = 0; i < 250000; ++i) {
      std::string piece = i % 2 ? "\xE2\x96\x81" : "";
      const int n = i < 20 ? 60 : length(random);
      for (int k = 0; k < n; ++k) piece.push_back(static_cast<char>(letter(random)));
      owned.push_back(std::move(piece));
    }
    std::vector<std::pair<std::string_view, double>> pieces;
    for (const std::string& piece : owned) pieces.emplace_back(piece, -static_cast<double>(piece.size()));
    auto loaded = UnigramTokenizer::from_json(memory_store::testing::unigram_tokenizer_json(pieces));
    if (!loaded) std::abort();
    return std::move(*loaded);
  }();
  const std::string text = bench_long_text();
  for (auto _ : state) benchmark::DoNotOptimize(tokenizer.encode(text, std::numeric_limits<std::size_t>::max()));
}
BENCHMARK(BM_TokenizeWithALargeVocabulary);

}  // namespace

BENCHMARK_MAIN();
