#include "ai/conversation_fts/transcript_text.hpp"

#include <fmt/format.h>

#include "ai/secret_guard/secret_redaction.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::conversation_fts {

std::string render_transcript_text(std::span<const chat::ChatMessage> messages) {
  std::string joined;
  bool first = true;
  for (const chat::ChatMessage& message : messages) {
    std::string line;
    if (const std::string* text = message.content_text(); text && !base::is_unicode_blank(*text)) {
      line = fmt::format("{}: {}", message.role, *text);
    } else if (message.has_tool_calls()) {
      std::string names;
      for (const chat::ToolCall& call : *message.tool_calls) {
        if (!names.empty()) names += ", ";
        names += call.function.name;
      }
      line = fmt::format("{}: （调用工具: {}）", message.role, names);
    } else {
      continue;
    }
    if (!first) joined += '\n';
    joined += line;
    first = false;
  }
  const std::string masked = secret_guard::redact_secrets_in_text(joined);
  return std::string(base::prefix_chars(masked, kTranscriptCharLimit));
}

std::string sanitize_name_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Step step = base::decode_utf8_at(text, at);
    const char32_t c = step.code_point;
    const bool keep = step.valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                     (c >= '0' && c <= '9') || c == '-');
    out += keep ? static_cast<char>(c) : '_';
    at += step.length;
  }
  return out;
}

}  // namespace zelt::conversation_fts
