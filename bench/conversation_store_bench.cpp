// The conversation store's hot paths: saving a large snapshot (about 2 MB of history) and
// loading an index of 2,000 conversations. Run from a scratch data directory.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace {

using namespace zelt;

const testing::ScopedTempDir& scratch() {
  static const testing::ScopedTempDir dir;
  ::setenv("ZELT_DATA_DIR", dir.path().c_str(), 1);
  ::setenv("ZELT_DISABLE_OS_KEYRING", "1", 1);
  return dir;
}

conversation::ConversationSnapshot large_snapshot() {
  conversation::ConversationSnapshot s;
  s.meta = conversation::new_conversation_meta("assistant", std::nullopt, "bench");
  const std::string paragraph(1000, 'x');
  for (int i = 0; i < 2000; ++i) {
    s.api_messages.push_back(chat::text_message(i % 2 ? "assistant" : "user", paragraph));
  }
  return s;
}

void BM_SaveLargeSnapshot(benchmark::State& state) {
  scratch();
  const auto s = large_snapshot();
  for (auto _ : state) {
    if (!conversation::save_conversation_snapshot(s)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2'000'000);
}
BENCHMARK(BM_SaveLargeSnapshot)->Unit(benchmark::kMillisecond);

void BM_LoadIndexOf2000(benchmark::State& state) {
  scratch();
  std::vector<conversation::ConversationMeta> list;
  for (int i = 0; i < 2000; ++i) {
    auto m = conversation::new_conversation_meta("assistant", "/work/project", "topic " + std::to_string(i));
    m.updated_at += i;
    m.turn_count = 3;
    list.push_back(std::move(m));
  }
  conversation::write_index_file(list);
  for (auto _ : state) benchmark::DoNotOptimize(conversation::load_conversation_index());
}
BENCHMARK(BM_LoadIndexOf2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
