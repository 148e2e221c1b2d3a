// A large conversation snapshot read through the record engine straight from its text, beside the
// same text parsed into a generic value first and read from that (part of zelt_record_bench,
// whose main is in record_bench.cpp).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "base/record/record.hpp"

namespace zelt::bench {

namespace record = zelt::record;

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
