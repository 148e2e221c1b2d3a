// The task store of a busy agent: loading and saving a tasks.json of 1,000 tasks (each with ten
// recent results) under its lock, and the next run of a cron schedule in a named zone.
// Goals: load under 20 ms, save under 50 ms, one cron next run under 20 µs.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_store.hpp"

namespace zelt::bench {
namespace {

namespace fs = std::filesystem;

// A data folder of the benchmark's own, holding a normalised store of 1,000 tasks.
tasks::AiTaskStore thousand_task_store() {
  static const fs::path folder = [] {
    fs::path dir = fs::temp_directory_path() / ("zelt-task-store-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("ZELT_DATA_DIR", dir.c_str(), 1);
    return dir;
  }();
  tasks::AiTaskStore store;
  for (int i = 0; i < 1000; ++i) {
    tasks::AiTask task;
    task.id = "task-" + std::to_string(i);
    task.name = "Nightly report " + std::to_string(i);
    task.agent_id = "default";
    task.prompt = "Summarise yesterday's changes in the repository and mail the digest.";
    if (i % 2 == 0) {
      task.schedule = tasks::task_schedule::Cron{"0 30 9 * * 2-6", std::string("Europe/Berlin")};
    } else {
      task.interval_minutes = 60;
      task.schedule = tasks::task_schedule::Interval{60};
    }
    task.next_run_at = 4102444800;
    task.enabled = true;
    for (int r = 0; r < 10; ++r) {
      tasks::TaskResult result;
      result.completed_at = 1700000000 + r;
      result.output = "Run " + std::to_string(r) + ": 12 commits, 3 reviews, all checks green.";
      result.success = true;
      task.recent_results.push_back(result);
    }
    store.tasks.push_back(std::move(task));
  }
  (void)folder;
  return store;
}

void BM_LoadThousandTaskStore(benchmark::State& state) {
  tasks::save_tasks(thousand_task_store());
  for (auto _ : state) {
    auto store = tasks::load_task_store();
    if (store.tasks.size() != 1000) {
      state.SkipWithError("the store did not load");
      return;
    }
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_LoadThousandTaskStore)->Unit(benchmark::kMillisecond);

void BM_SaveThousandTaskStore(benchmark::State& state) {
  const auto store = thousand_task_store();
  for (auto _ : state) tasks::save_tasks(store);
}
BENCHMARK(BM_SaveThousandTaskStore)->Unit(benchmark::kMillisecond);

void BM_CronNextRunInZone(benchmark::State& state) {
  const tasks::TaskSchedule schedule = tasks::task_schedule::Cron{"0 30 9 * * 2-6", std::string("Europe/Berlin")};
  std::int64_t t = 1717243200;
  for (auto _ : state) {
    t = tasks::next_run_at(schedule, t);
    benchmark::DoNotOptimize(t);
    if (t > 4000000000) t = 1717243200;
  }
}
BENCHMARK(BM_CronNextRunInZone)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelt::bench

BENCHMARK_MAIN();
