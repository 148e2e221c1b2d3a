#include "ai/provider/history_preparation.hpp"

#include <algorithm>

#include "ai/provider/model_capabilities.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/reasoning_params.hpp"

namespace zelt::provider {

namespace {

bool is_assistant(const ChatMessage& m) { return m.role == "assistant"; }

// A tool-call reply whose thinking was signed (the signature rides on the first call).
bool has_signed_thinking(const ChatMessage& m) {
  if (!is_assistant(m) || !m.has_tool_calls() || !m.reasoning_content || m.reasoning_content->empty())
    return false;
  const auto& signature = m.tool_calls->front().function.thought_signature;
  return signature && !signature->empty();
}

}  // namespace

void prepare_history_for_model(std::vector<ChatMessage>& messages, const ApiProfile& profile,
                               const ProviderSettings& settings) {
  const auto services = provider_services();
  if (services->sanitize_history) services->sanitize_history(messages);
  if (services->redact_history_secrets) services->redact_history_secrets(messages, settings);

  const auto mode =
      reasoning_history_mode(profile, settings.reasoning_effort != ReasoningEffort::None);
  if (mode == ReasoningHistoryMode::None || mode == ReasoningHistoryMode::OSeries) {
    // The Messages interface with thinking on takes a tool round's signed thinking back as it was.
    const bool replays_thinking = settings.reasoning_effort != ReasoningEffort::None &&
                                  detect_provider_kind(profile) == ProviderKind::Anthropic;
    for (ChatMessage& m : messages) {
      if (!(replays_thinking && has_signed_thinking(m))) m.reasoning_content.reset();
      if (is_assistant(m) && m.has_tool_calls() && !m.content) m.content = nlohmann::json("");
    }
  } else {
    for (ChatMessage& m : messages) {
      if (!is_assistant(m)) continue;
      if (!m.content && (m.has_tool_calls() || m.reasoning_content)) m.content = nlohmann::json("");
      const bool wants_reasoning =
          mode == ReasoningHistoryMode::DeepSeekToggle || m.has_tool_calls();
      if (wants_reasoning && (!m.reasoning_content || m.reasoning_content->empty()))
        m.reasoning_content = std::string();
    }
  }

  // DeepSeek V4 and V3.2 want reasoning back only on the last reply and on tool-call replies.
  const std::string& model = profile.model;
  if (model.find("deepseek-v4") != std::string::npos ||
      model.find("deepseek-v3.2") != std::string::npos) {
    const auto last = std::ranges::find_if(messages.rbegin(), messages.rend(), is_assistant);
    if (last != messages.rend()) {
      const ChatMessage* keep = &*last;
      for (ChatMessage& m : messages)
        if (is_assistant(m) && &m != keep && !m.has_tool_calls()) m.reasoning_content.reset();
    }
  }

  drop_invalid_assistant_messages(messages);
}

void drop_invalid_assistant_messages(std::vector<ChatMessage>& messages) {
  std::erase_if(messages, [](const ChatMessage& m) {
    if (!is_assistant(m) || m.content || m.has_tool_calls()) return false;
    provider_warn(kLogProvider, "过滤无效 assistant 消息（无 content 且无 tool_calls）");
    return true;
  });
}

}  // namespace zelt::provider
