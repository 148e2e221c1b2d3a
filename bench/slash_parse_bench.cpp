// Parsing every chat line: a 10,000-line corpus of commands, near-commands and chat.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ai/slash/slash_command.hpp"

namespace {

std::vector<std::string> corpus() {
  const char* lines[] = {"/status",
                         "hello, can you look at the failing build?",
                         "/team create a 名 --template 调研 --members x,y --coordinator lead",
                         "/wf approve x enable OVERWRITE",
                         "/steer@helper_bot  go left",
                         "切换 agent developer",
                         "/context summary 3",
                         "请帮我把这个函数重构一下，并补上测试。",
                         "/search 上周的发布说明",
                         "/skill install --force pkg-source",
                         "6",
                         "/agentsx",
                         "/mode Read-Only",
                         "/HELP",
                         "/room log 7",
                         "\u3000"};
  std::vector<std::string> out;
  out.reserve(10000);
  for (std::size_t i = 0; out.size() < 10000; ++i) out.emplace_back(lines[i % std::size(lines)]);
  return out;
}

void BM_ParseSlashCorpus(benchmark::State& state) {
  const auto lines = corpus();
  for (auto _ : state)
    for (const auto& line : lines) benchmark::DoNotOptimize(zelt::slash::parse_slash_command(line));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_ParseSlashCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
