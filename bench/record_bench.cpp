// Reading and writing a large, realistic store through the record engine: a task store of 2,000
// tasks, each with kind-tagged schedules, enumerations, nested results, lists and maps; and a
// large conversation snapshot read straight from its text beside the same text parsed into a
// generic value first and read from that.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/conversation/conversation_snapshot.hpp"
#include "base/record/record.hpp"

namespace zelt::bench {

namespace record = zelt::record;

enum class Priority { Low, Normal, High };
constexpr auto record_words(record::of<Priority>) { return record::words<Priority>("TaskPriority", "low", "normal", "high"); }

enum class CatchUp { Skip, RunOnce, RunAll };
constexpr auto record_words(record::of<CatchUp>) { return record::words<CatchUp>("CatchUpPolicy", "skip", "run_once", "run_all"); }

struct Interval {
  std::uint64_t minutes = 0;
};
constexpr auto record_fields(record::of<Interval>) {
  return record::describe<Interval>("Interval", record::field("minutes", &Interval::minutes));
}
struct Daily {
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::optional<std::string> tz;
};
constexpr auto record_fields(record::of<Daily>) {
  return record::describe<Daily>("Daily", record::field("hour", &Daily::hour), record::field("minute", &Daily::minute),
                                 record::field("tz", &Daily::tz));
}
struct Schedule : std::variant<Interval, Daily> {
  using variant::variant;
};
constexpr auto record_variants(record::of<Schedule>) {
  return record::tagged<Schedule>("TaskSchedule", "kind", record::alt<Interval>("interval"), record::alt<Daily>("daily"));
}

struct TaskResult {
  std::int64_t completed_at = 0;
  std::string output;
  bool success = false;
  std::uint64_t duration_ms = 0;
  std::uint32_t attempt = 0;
  std::optional<std::string> error;
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  double cost_usd = 0;
};
constexpr auto record_fields(record::of<TaskResult>) {
  return record::describe<TaskResult>(
      "TaskResult", record::defaults, record::field("completed_at", &TaskResult::completed_at),
      record::field("output", &TaskResult::output), record::field("success", &TaskResult::success),
      record::field("duration_ms", &TaskResult::duration_ms), record::field("attempt", &TaskResult::attempt),
      record::field("error", &TaskResult::error, record::skip_if_none),
      record::field("prompt_tokens", &TaskResult::prompt_tokens),
      record::field("completion_tokens", &TaskResult::completion_tokens), record::field("cost_usd", &TaskResult::cost_usd));
}

struct Budget {
  std::optional<std::uint64_t> max_tokens;
  std::optional<double> max_cost_usd;
  float warn_ratio = 0.8f;
};
constexpr auto record_fields(record::of<Budget>) {
  return record::describe<Budget>("TaskBudget", record::defaults, record::field("max_tokens", &Budget::max_tokens),
                                  record::field("max_cost_usd", &Budget::max_cost_usd),
                                  record::field("warn_ratio", &Budget::warn_ratio));
}

struct Task {
  std::string id;
  std::string name;
  std::string agent_id;
  std::string prompt;
  std::uint32_t interval_minutes = 0;
  std::optional<Schedule> schedule;
  std::optional<std::int64_t> last_run_at;
  std::optional<std::int64_t> next_run_at;
  bool enabled = true;
  std::vector<TaskResult> recent_results;
  bool run_on_create = false;
  CatchUp catch_up = CatchUp::Skip;
  std::vector<std::string> notify;
  std::uint32_t max_retries = 0;
  std::uint64_t timeout_secs = 600;
  std::vector<std::string> depends_on;
  std::optional<std::string> workflow_id;
  bool paused = false;
  Priority priority = Priority::Normal;
  std::map<std::string, std::string> resources;
  Budget budget;
};
constexpr auto record_fields(record::of<Task>) {
  return record::describe<Task>(
      "AiTask", record::defaults, record::field("id", &Task::id, record::required), record::field("name", &Task::name),
      record::field("agent_id", &Task::agent_id), record::field("prompt", &Task::prompt),
      record::field("interval_minutes", &Task::interval_minutes), record::field("schedule", &Task::schedule),
      record::field("last_run_at", &Task::last_run_at), record::field("next_run_at", &Task::next_run_at),
      record::field("enabled", &Task::enabled), record::field("recent_results", &Task::recent_results),
      record::field("run_on_create", &Task::run_on_create), record::field("catch_up", &Task::catch_up),
      record::field("notify", &Task::notify, record::skip_if_empty), record::field("max_retries", &Task::max_retries),
      record::field("timeout_secs", &Task::timeout_secs), record::field("depends_on", &Task::depends_on),
      record::field("workflow_id", &Task::workflow_id, record::skip_if_none), record::field("paused", &Task::paused),
      record::field("priority", &Task::priority), record::field("resources", &Task::resources),
      record::field("budget", &Task::budget));
}

struct Store {
  std::uint32_t version = 1;
  std::vector<Task> tasks;
};
constexpr auto record_fields(record::of<Store>) {
  return record::describe<Store>("AiTaskStore", record::defaults, record::field("version", &Store::version),
                                 record::field("tasks", &Store::tasks));
}

Store make_store() {
  Store store;
  for (int i = 0; i < 2000; ++i) {
    Task t;
    t.id = "task-" + std::to_string(i);
    t.name = "每日报告 " + std::to_string(i);
    t.agent_id = "agent-" + std::to_string(i % 7);
    t.prompt = "Summarise the repository activity of the last day and list \"open\" issues.\nKeep it short.";
    if (i % 2 == 0) {
      t.schedule = Schedule(Daily{9, static_cast<std::uint32_t>(i % 60), "Asia/Shanghai"});
    } else {
      t.schedule = Schedule(Interval{static_cast<std::uint64_t>(15 + i % 45)});
    }
    t.last_run_at = 1700000000 + i;
    t.next_run_at = 1700086400 + i;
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
      res.cost_usd = 0.0123 * (r + 1);
      t.recent_results.push_back(std::move(res));
    }
    t.catch_up = CatchUp::RunOnce;
    t.notify = {"status_bar", "email"};
    t.depends_on = {"task-" + std::to_string(i > 0 ? i - 1 : 0)};
    t.priority = static_cast<Priority>(i % 3);
    t.resources = {{"cpu", "1"}, {"repo", "/home/user/projects/app"}};
    t.budget.max_tokens = 200000;
    t.budget.max_cost_usd = 1.5;
    store.tasks.push_back(std::move(t));
  }
  return store;
}

const Store& store() {
  static const Store s = make_store();
  return s;
}

void ReadText(benchmark::State& state) {
  const std::string text = record::to_text_pretty(store());
  for (auto _ : state) {
    auto r = record::from_text<Store>(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadText)->Unit(benchmark::kMillisecond);

void ReadValue(benchmark::State& state) {
  const nlohmann::json value = record::to_json(store());
  for (auto _ : state) {
    auto r = record::from_json<Store>(value);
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
