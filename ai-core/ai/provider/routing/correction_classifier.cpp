#include "ai/provider/routing/correction_classifier.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ai/provider/failover.hpp"
#include "ai/provider/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::provider {

CorrectionCompletion failover_correction_completion(std::optional<ProviderTransport> transport) {
  return [transport = std::move(transport)](
             const config::AiConfig& config, std::string_view system_prompt,
             const std::vector<ChatMessage>& messages) -> std::expected<CompletionResult, ApiError> {
    auto answer = complete_with_failover(config, std::nullopt, system_prompt, messages, nullptr, ToolUse::Off,
                                         transport ? *transport : default_provider_transport());
    if (!answer) return std::unexpected(std::move(answer).error());
    return std::move(answer->result);
  };
}

std::string clip_correction_text(std::string_view text) {
  constexpr std::size_t kMaxChars = 600;
  const std::string_view trimmed = base::trim_unicode_space(text);
  const std::string_view head = first_chars(trimmed, kMaxChars);
  std::string out(head);
  if (head.size() < trimmed.size()) out += "…";
  return out;
}

std::string correction_user_prompt(std::string_view first, std::string_view second) {
  std::string out =
      "Decide whether the SECOND message is correcting the FIRST one (a time, recipient, path, amount, title or "
      "typo), rather than starting a new task.\nFIRST:\n";
  out += clip_correction_text(first);
  out += "\nSECOND:\n";
  out += clip_correction_text(second);
  out += "\n\nOutput: {\"correction\":true|false,\"confidence\":0.0-1.0}";
  return out;
}

::zelt::Result<RawVerdict> deserialize_raw_verdict(std::string_view text) { return record::from_text<RawVerdict>(text); }

std::optional<CorrectionVerdict> parse_correction_verdict(std::string_view reply) {
  const std::string_view text = base::trim_unicode_space(reply);
  const auto open = text.find('{');
  const auto close = text.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const auto raw = deserialize_raw_verdict(text.substr(open, close - open + 1));
  if (!raw) return std::nullopt;
  return CorrectionVerdict{raw->correction, std::clamp(raw->confidence, 0.0f, 1.0f)};
}

std::optional<CorrectionVerdict> classify_correction(const config::AiConfig& config, std::string_view first,
                                                     std::string_view second, const CorrectionCompletion& complete) {
  if (!complete) return std::nullopt;
  std::vector<ChatMessage> messages;
  ChatMessage m;
  m.role = "user";
  m.content = nlohmann::json(correction_user_prompt(first, second));
  messages.push_back(std::move(m));
  const auto result = complete(config, kCorrectionSystemPrompt, messages);
  if (!result) return std::nullopt;
  return parse_correction_verdict(result->content.value_or(std::string()));
}

std::optional<CorrectionVerdict> classify_correction(const config::AiConfig& config, std::string_view first,
                                                     std::string_view second) {
  return classify_correction(config, first, second, failover_correction_completion());
}

void run_correction_classifier(CorrectionJob job) {
  auto verdict = classify_correction(job.config, job.first, job.second, job.complete);
  if (job.reply) job.reply->send(std::move(verdict));
}

}  // namespace zelt::provider
