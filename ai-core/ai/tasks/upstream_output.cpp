#include "ai/tasks/upstream_output.hpp"

#include <nlohmann/json.hpp>

namespace zelt::tasks {
namespace {

// `text` with every occurrence of `from` replaced by `to`, scanning left to right; what `to`
// brings in is not scanned again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  out.append(text, at);
  return out;
}

}  // namespace

std::string join_upstream_outputs(std::span<const UpstreamTaskOutput> outputs) {
  std::string joined;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (i > 0) joined += "\n\n---\n\n";
    joined += "## " + outputs[i].task_name + " (" + outputs[i].task_id + ")\n" + outputs[i].output;
  }
  return joined;
}

std::string substitute_upstream_placeholders(std::string_view prompt, std::span<const UpstreamTaskOutput> outputs) {
  std::string text = replace_all(std::string(prompt), "{{upstream_result}}", join_upstream_outputs(outputs));
  for (const auto& output : outputs) {
    text = replace_all(std::move(text), "{{upstream_result:" + output.task_id + "}}", output.output);
    text = replace_all(std::move(text), "{{upstream_name:" + output.task_id + "}}", output.task_name);
  }
  return text;
}

std::string strip_upstream_placeholders(std::string_view text) {
  std::string out(text);
  for (;;) {
    const auto start = out.find("{{upstream");
    if (start == std::string::npos) return out;
    const auto end = out.find("}}", start);
    if (end == std::string::npos) return out;
    out.erase(start, end + 2 - start);
  }
}

ZELT_RECORD_CODEC_DEFINE(UpstreamTaskOutput)
ZELT_RECORD_CODEC_DEFINE(UpstreamInject)

}  // namespace zelt::tasks
