// Building the catalogue's full tool list: the English list translates every description through
// the two text tables, which the Chinese list skips. The definition lists cache the result per
// language, so a process pays for each build once; the cached read is measured beside it.
#include <benchmark/benchmark.h>

#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"

namespace {

void BM_BuildFullList(benchmark::State& state) {
  const bool english = state.range(0) != 0;
  const auto catalog = zelt::tools::builtin_tool_catalog();
  for (auto _ : state) benchmark::DoNotOptimize(zelt::tools::tool_defs_to_openai_json(catalog, english));
}
BENCHMARK(BM_BuildFullList)->Arg(0)->Arg(1)->ArgName("english")->Unit(benchmark::kMicrosecond);

void BM_CachedEnglishFullList(benchmark::State& state) {
  benchmark::DoNotOptimize(zelt::tools::cached_tool_defs(true));
  for (auto _ : state) benchmark::DoNotOptimize(zelt::tools::cached_tool_defs(true));
}
BENCHMARK(BM_CachedEnglishFullList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
