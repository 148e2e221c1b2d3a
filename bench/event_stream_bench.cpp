// Throughput of the event-stream readers on a long recorded model reply (about 16 MiB of
// chat-completions chunks: reasoning, text and tool-call fragments, keep-alive comments, CRLF and
// LF line ends), fed in the 8192-byte pieces a connection delivers: the line splitter alone, the
// full event parser, and the OpenAI-compatible chunk decoder that parses each line's JSON.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "ai/provider/openai/openai_stream.hpp"
#include "base/http/event_stream_parser.hpp"
#include "base/http/line_splitter.hpp"

namespace zelt::bench {
namespace {

constexpr std::size_t kPiece = 8192;
constexpr std::size_t kStreamBytes = std::size_t{16} << 20;

const std::string& recorded_stream() {
  static const std::string stream = [] {
    const std::string chunks[] = {
        "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1741356309,"
        "\"model\":\"deepseek-reasoner\",\"choices\":[{\"index\":0,\"delta\":{\"reasoning_content\":"
        "\"Let me look at the file first, then decide.\"},\"finish_reason\":null}]}\n\n",
        "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1741356309,"
        "\"model\":\"deepseek-reasoner\",\"choices\":[{\"index\":0,\"delta\":{\"content\":"
        "\"读取文件 config.json 之后再修改其中的端口设置。\"},\"finish_reason\":null}]}\r\n\r\n",
        ": keep-alive\n\n",
        "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1741356309,"
        "\"model\":\"deepseek-reasoner\",\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{"
        "\"index\":0,\"function\":{\"arguments\":\"{\\\"path\\\":\\\"src/main.cpp\\\",\\\"line\\\":\"}}]},"
        "\"finish_reason\":null}]}\n\n",
    };
    std::string s;
    s.reserve(kStreamBytes + 1024);
    s += "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"call_1\","
         "\"type\":\"function\",\"function\":{\"name\":\"read_file\",\"arguments\":\"\"}}]}}]}\n\n";
    for (std::size_t i = 0; s.size() < kStreamBytes; ++i) s += chunks[i % std::size(chunks)];
    s += "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":1200,\"completion_tokens\":800,"
         "\"total_tokens\":2000}}\n\ndata: [DONE]\n\n";
    return s;
  }();
  return stream;
}

template <typename Feed>
void feed_in_pieces(std::string_view stream, Feed&& feed) {
  for (std::size_t at = 0; at < stream.size(); at += kPiece) feed(stream.substr(at, kPiece));
}

void BM_LineSplitter(benchmark::State& state) {
  const std::string& stream = recorded_stream();
  for (auto _ : state) {
    http::LineSplitter splitter;
    std::size_t lines = 0;
    std::size_t bytes = 0;
    const auto count = [&](std::string_view line) {
      ++lines;
      bytes += line.size();
    };
    feed_in_pieces(stream, [&](std::string_view piece) { splitter.feed(piece, count); });
    splitter.finish(count);
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_LineSplitter)->Unit(benchmark::kMillisecond);

void BM_EventStreamParser(benchmark::State& state) {
  const std::string& stream = recorded_stream();
  for (auto _ : state) {
    http::EventStreamParser parser;
    std::size_t events = 0;
    std::size_t data = 0;
    feed_in_pieces(stream, [&](std::string_view piece) {
      parser.feed(piece, [&](http::ServerSentEvent&& e) {
        ++events;
        data += e.data.size();
      });
    });
    parser.finish();
    benchmark::DoNotOptimize(events);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_EventStreamParser)->Unit(benchmark::kMillisecond);

// Splitting plus the JSON of every chunk and the events it makes: what a stream worker spends.
void BM_OpenAiChunkDecoding(benchmark::State& state) {
  const std::string& stream = recorded_stream();
  for (auto _ : state) {
    http::LineSplitter splitter;
    provider::OpenAiStreamDecoder decoder(provider::OpenAiStreamDecoder::LateReasoning::Forward);
    std::size_t events = 0;
    const provider::OpenAiStreamDecoder::Emit emit = [&](provider::StreamEvent&&) {
      ++events;
      return true;
    };
    feed_in_pieces(stream, [&](std::string_view piece) {
      splitter.feed(piece, [&](std::string_view line) { decoder.take_line(line, emit); });
    });
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_OpenAiChunkDecoding)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelt::bench
BENCHMARK_MAIN();
