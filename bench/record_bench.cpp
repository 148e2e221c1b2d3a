// Reading and writing a large, realistic store through the record engine: the task store file of
// 2,000 stored tasks, each with kind-tagged schedules and triggers, enumerations, nested results,
// policies, lists and a budget. The conversation snapshot's reads are in
// snapshot_record_bench.cpp (the same binary).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tasks/ai_task_store.hpp"
#include "base/record/record.hpp"

namespace zelt::bench {

namespace record = zelt::record;
using tasks::AiTask;
using tasks::AiTaskStore;
using tasks::TaskResult;

AiTaskStore make_store() {
  AiTaskStore store;
  for (int i = 0; i < 2000; ++i) {
    AiTask t;
    t.id = "task-" + std::to_string(i);
    t.name = "每日报告 " + std::to_string(i);
    t.agent_id = "agent-" + std::to_string(i % 7);
    t.prompt = "Summarise the repository activity of the last day and list \"open\" issues.\nKeep it short.";
    if (i % 2 == 0) {
      t.schedule = tasks::task_schedule::Daily{9, static_cast<std::uint8_t>(i % 60), "Asia/Shanghai"};
    } else {
      const auto minutes = static_cast<std::uint32_t>(15 + i % 45);
      t.interval_minutes = minutes;
      t.schedule = tasks::task_schedule::Interval{minutes};
    }
    t.last_run_at = 1700000000 + i;
    t.next_run_at = 1700086400 + i;
    t.enabled = true;
    for (int r = 0; r < 3; ++r) {
      TaskResult res;
      res.completed_at = 1700000000 + i * 10 + r;
      res.output = "Done: 3 files changed, 12 insertions. 状态正常。";
      res.success = r != 1;
      res.duration_ms = 1234 + r;
      res.attempt = static_cast<std::uint32_t>(r);
      if (!res.success) res.error = "timeout after 600s";
      res.prompt_tokens = 1500;
      res.completion_tokens = 320;
      res.total_tokens = 1820;
      res.cost_usd = 0.0123 * (r + 1);
      t.recent_results.push_back(std::move(res));
    }
    t.catch_up = tasks::CatchUpPolicy::RunOnce;
    t.notify = {tasks::NotifyChannel::StatusBar, tasks::NotifyChannel::Email};
    t.triggers = {tasks::task_trigger::TaskCompleted{"task-" + std::to_string(i > 0 ? i - 1 : 0), true, std::nullopt}};
    t.depends_on = {"task-" + std::to_string(i > 0 ? i - 1 : 0)};
    t.priority = static_cast<tasks::TaskPriority>(i % 3);
    t.resources = {"provider:openai", "workspace:/home/user/projects/app"};
    t.budget.max_tokens = 200000;
    t.budget.max_cost_usd = 1.5;
    store.tasks.push_back(std::move(t));
  }
  return store;
}

const AiTaskStore& store() {
  static const AiTaskStore s = make_store();
  return s;
}

void ReadText(benchmark::State& state) {
  const std::string text = record::to_text_pretty(store());
  for (auto _ : state) {
    auto r = record::from_text<AiTaskStore>(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadText)->Unit(benchmark::kMillisecond);

void ReadValue(benchmark::State& state) {
  const nlohmann::json value = record::to_json(store());
  for (auto _ : state) {
    auto r = record::from_json<AiTaskStore>(value);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(ReadValue)->Unit(benchmark::kMillisecond);

void ParseGenericValue(benchmark::State& state) {
  const std::string text = record::to_text_compact(store());
  for (auto _ : state) {
    auto r = record::parse_json(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseGenericValue)->Unit(benchmark::kMillisecond);

void WriteCompact(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = record::to_text_compact(store());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(WriteCompact)->Unit(benchmark::kMillisecond);

void WritePretty(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = record::to_text_pretty(store());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(WritePretty)->Unit(benchmark::kMillisecond);

void WriteValue(benchmark::State& state) {
  for (auto _ : state) {
    nlohmann::json value = record::to_json(store());
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(WriteValue)->Unit(benchmark::kMillisecond);

}  // namespace zelt::bench

BENCHMARK_MAIN();
