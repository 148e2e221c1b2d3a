// Reading and writing a large, realistic store through the record engine: the task store file of
// 2,000 stored tasks, each with kind-tagged schedules and triggers, enumerations, nested results,
// policies, lists and a budget; and a large conversation snapshot read straight from its text
// beside the same text parsed into a generic value first and read from that.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/conversation/conversation_snapshot.hpp"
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

// 1,500 rounds of a tool-using conversation (about 2.5 MB of compact text): a user message, an
// assistant message with reasoning and a tool call, the tool's result, and their UI messages.
std::string snapshot_text() {
  conversation::ConversationSnapshot s;
  s.meta.id = "c-bench";
  s.meta.title = "整理仓库的测试";
  s.rolling_summary = std::string(4000, 's');
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i);
    s.api_messages.push_back(chat::text_message("user", "请检查第 " + n + " 个模块的测试，并说明 \"失败\" 的原因。"));
    chat::ChatMessage call = chat::text_message("assistant", "I will read the file first.");
    call.reasoning_content = "The user wants module " + n + " checked; reading its tests is the first step.";
    call.tool_calls = std::vector<chat::ToolCall>{
        {"call_" + n, "function", {"read_file", R"({"path":"src/module_)" + n + R"(/tests.rs","limit":200})", std::nullopt}}};
    s.api_messages.push_back(std::move(call));
    chat::ChatMessage result = chat::text_message("tool", std::string(600, 'r') + "\n" + n);
    result.tool_call_id = "call_" + n;
    result.name = "read_file";
    s.api_messages.push_back(std::move(result));
    chat::UiMessage ui = chat::ui_text_message(chat::UiRole::Assistant, "模块 " + n + " 的测试全部通过。");
    ui.tokens = 321;
    ui.cost_usd = 0.0042;
    s.ui_messages.push_back(std::move(ui));
  }
  return record::to_text_compact(s);
}

const std::string& snapshot() {
  static const std::string text = snapshot_text();
  return text;
}

// One pass: the reader fills the snapshot straight from the text.
void SnapshotReadText(benchmark::State& state) {
  const std::string& text = snapshot();
  for (auto _ : state) {
    auto r = conversation::conversation_snapshot_from_json(text);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SnapshotReadText)->Unit(benchmark::kMillisecond);

// Two passes: a generic value first, then the snapshot read from it.
void SnapshotParseThenRead(benchmark::State& state) {
  const std::string& text = snapshot();
  for (auto _ : state) {
    auto value = record::parse_json(text);
    auto r = record::from_json<conversation::ConversationSnapshot>(*value);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SnapshotParseThenRead)->Unit(benchmark::kMillisecond);

}  // namespace zelt::bench

BENCHMARK_MAIN();
