#include "memory/summarize/summarize.hpp"

#include <array>

#include <fmt/format.h>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/ledgers/model_prices.hpp"
#include "ai/provider/ledgers/usage_ledger.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::memory {

namespace {

constexpr std::string_view kPreviousSummaryHeader = "已有摘要（继续合并，不要丢弃其中事实）：";

constexpr std::string_view kInstructionZh =
    "{}\n---\n请把以上「被移出上下文的旧对话」压缩成一段可接续工作的纯文本摘要。\n"
    "必须保留：当前任务目标、已完成的结论、改动过的文件/路径、跑过的命令与测试结果、未完成待办、关键约束与用户决定；"
    "不要编造，不要调用工具，不要输出 JSON 或 Markdown 代码块。\n直接输出摘要正文，不超过 {} 个字符。";
constexpr std::string_view kInstructionEn =
    "{}\n---\nCompress the older conversation above (being removed from context) into a plain-text continuation "
    "summary.\nPreserve: the current task goal, completed conclusions, files/paths changed, commands and test "
    "results, open todos, and key constraints/user decisions. Do not invent facts, call tools, or output "
    "JSON/Markdown fences.\nOutput only the summary body, at most {} characters.";

}  // namespace

std::string message_text(const chat::ChatMessage& message) { return chat::message_plain_text(message); }

bool is_status_line(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kSymbols = {"🔧 ", "🔍 ", "⏳ ", "💭 "};
  for (const std::string_view symbol : kSymbols)
    if (text.starts_with(symbol)) return true;
  return false;
}

std::optional<std::string_view> extract_json_object(std::string_view text) {
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  return text.substr(open, close - open + 1);
}

std::string extractive_summary(std::span<const chat::ChatMessage> messages, std::string_view previous_summary,
                               std::size_t budget) {
  std::string summary;
  auto add_line = [&summary, first = true](std::string_view line) mutable {
    if (!first) summary += '\n';
    first = false;
    summary += line;
  };
  if (!previous_summary.empty()) add_line(previous_summary);
  for (const chat::ChatMessage& message : messages) {
    const std::string text = message_text(message);
    if (text.empty() || is_status_line(text)) continue;
    add_line(fmt::format("[{}] {}", message.role, base::cut_chars(text, kExtractiveMessageChars, "…")));
  }
  return base::cut_chars(summary, budget, "…");
}

std::optional<std::string> summarize_messages(const config::AiConfig& config,
                                              std::span<const chat::ChatMessage> messages,
                                              std::string_view previous_summary, std::size_t budget,
                                              bool english) {
  if (budget == 0 || messages.empty() || !config.enabled) return std::nullopt;
  std::string transcript;
  if (const std::string_view previous = base::trim_unicode_space(previous_summary); !previous.empty())
    transcript = fmt::format("{}\n{}\n\n", kPreviousSummaryHeader, previous);
  const auto recent =
      messages.subspan(messages.size() > kGenerativeMessages ? messages.size() - kGenerativeMessages : 0);
  for (const chat::ChatMessage& message : recent) {
    const std::string text = message_text(message);
    if (text.empty() || is_status_line(text)) continue;
    transcript += fmt::format("[{}] {}\n", message.role, base::cut_chars(text, kGenerativeMessageChars, "…"));
  }
  if (base::trim_unicode_space(transcript).empty()) return std::nullopt;

  const std::string prompt =
      fmt::format(fmt::runtime(english ? kInstructionEn : kInstructionZh), transcript, budget);
  const chat::ChatMessage request = chat::text_message("user", prompt);
  auto reply = provider::complete_with_summary_profile(config, "", std::span(&request, 1));
  if (!reply) {
    log::warn("memory.summarize", fmt::format("生成式摘要失败，降级抽取式: {}", provider::fmt_api_error(reply.error())));
    return std::nullopt;
  }
  usage_cost_line(config, *reply);
  const std::string content = reply->result.content.value_or("");
  const std::string_view text = base::trim_unicode_space(content);
  if (text.empty()) return std::nullopt;
  return std::string(base::prefix_chars(text, budget));
}

void usage_cost_line(const config::AiConfig& config, const provider::FailoverAnswer& reply) {
  const provider::TokenUsage& usage = reply.result.usage;
  if (usage == provider::TokenUsage{}) return;
  const config::ApiProfile* answering = nullptr;
  for (const config::ApiProfile& profile : config.api_profiles)
    if (profile.id == reply.profile_id) answering = &profile;
  const auto pricing = provider::pricing_for_call(config.use_auto_pricing, config.pricing, answering);
  const double cost = provider::estimate_cost_usd(usage, pricing);
  log::info("ai.cost", fmt::format("后台压缩/提炼: {} 输入 {} / 输出 {} token，${:.4f}", reply.profile_id,
                                   usage.prompt_tokens, usage.completion_tokens, cost));
}

}  // namespace zelt::memory
