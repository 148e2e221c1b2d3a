// libFuzzer target of the three provider stream decoders (OpenAI-compatible, Anthropic, Gemini):
// the input, split into lines, goes through each decoder as a streamed reply would. Decoding never
// crashes whatever the lines hold, and a decoder that reports the end of the stream is not fed
// again. The first byte chooses whether late reasoning is forwarded. Built by `make fuzz`.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ai/provider/anthropic/anthropic_stream.hpp"
#include "ai/provider/gemini/gemini_stream.hpp"
#include "ai/provider/openai/openai_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelt::provider;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool forward = !input.empty() && (static_cast<unsigned char>(input[0]) & 1) != 0;
  if (!input.empty()) input.remove_prefix(1);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::size_t events = 0;
  auto emit = [&events](StreamEvent&&) {
    ++events;
    return true;
  };

  OpenAiStreamDecoder openai(forward ? OpenAiStreamDecoder::LateReasoning::Forward
                                     : OpenAiStreamDecoder::LateReasoning::Drop);
  for (std::string_view line : lines) {
    if (openai.take_line(line, emit) != OpenAiStreamDecoder::LineResult::Continue) break;
  }
  AnthropicStreamDecoder anthropic;
  for (std::string_view line : lines) {
    if (anthropic.take_line(line, emit) != AnthropicStreamDecoder::LineResult::Continue) break;
  }
  (void)anthropic.usage();
  GeminiStreamDecoder gemini;
  for (std::string_view line : lines) {
    if (!gemini.take_line(line, emit)) break;
  }
  (void)gemini.usage();
  return 0;
}
