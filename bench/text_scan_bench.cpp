// The text routines a gateway request passes over its system prompt: the JSON string writer,
// the UTF-8 check and the token estimate, on a 13 KB prompt of mostly Chinese text with a few
// quotes, newlines and ASCII words (the shape of the prompts the gateway relays).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/provider/token_estimate.hpp"
#include "base/record/json_writer.hpp"
#include "base/utf8.hpp"

namespace zelt::bench {
namespace {

const std::string& prompt() {
  static const std::string text = [] {
    const std::string paragraph =
        "你是一名资深的软件工程助手，负责阅读代码、解释设计并给出修改建议。回答时请使用简体中文，"
        "保持简洁、准确，必要时给出示例代码。遇到不确定的地方，请先说明假设，再继续分析。"
        "请遵守以下规则：不要编造接口；引用文件时写出完整路径，例如 \"src/main.cpp\"；"
        "修改前先阅读相关的测试。\n"
        "工具调用的结果可能很长，请只摘取与问题有关的部分，并说明省略了什么。\t"
        "输出格式：先给结论，再给理由，最后列出下一步（最多三条）。\n";
    std::string out;
    while (out.size() < 13 * 1024) out += paragraph;
    return out;
  }();
  return text;
}

void bytes_processed(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// `scan` over `text` each iteration.
template <typename Scan>
void scan_text(benchmark::State& state, const std::string& text, Scan scan) {
  for (auto _ : state) {
    auto result = scan(text);
    benchmark::DoNotOptimize(result);
  }
  bytes_processed(state, text.size());
}

const std::string& ascii_text() {
  static const std::string text(13 * 1024, 'a');
  return text;
}

void JsonStringEscape(benchmark::State& state) {
  std::string out;
  scan_text(state, prompt(), [&](std::string_view text) {
    out.clear();
    record::append_json_string(out, text);
    return out.data();
  });
}
BENCHMARK(JsonStringEscape);

void Utf8Check(benchmark::State& state) { scan_text(state, prompt(), base::is_valid_utf8); }
BENCHMARK(Utf8Check);

void Utf8CheckAscii(benchmark::State& state) { scan_text(state, ascii_text(), base::is_valid_utf8); }
BENCHMARK(Utf8CheckAscii);

void TokenEstimate(benchmark::State& state) { scan_text(state, prompt(), provider::estimate_text_tokens); }
BENCHMARK(TokenEstimate);

void TokenEstimateAscii(benchmark::State& state) { scan_text(state, ascii_text(), provider::estimate_text_tokens); }
BENCHMARK(TokenEstimateAscii);

// The upstream request body as the gateway writes it: the UTF-8 check and the escape of each
// string together.
void CompactRequestBody(benchmark::State& state) {
  const nlohmann::json body = {
      {"model", "gpt-test"},
      {"stream", false},
      {"messages",
       {{{"role", "system"}, {"content", prompt()}}, {{"role", "user"}, {"content", "请解释 \"main\" 函数的作用。"}}}}};
  std::size_t size = 0;
  for (auto _ : state) {
    std::string text = record::compact_json_text(body);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  bytes_processed(state, size);
}
BENCHMARK(CompactRequestBody);

}  // namespace
}  // namespace zelt::bench

BENCHMARK_MAIN();
