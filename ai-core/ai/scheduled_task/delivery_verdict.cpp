#include "ai/scheduled_task/delivery_verdict.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/scheduled_task/news_digest_check.hpp"
#include "ai/session/task_continuation_texts.hpp"
#include "ai/web_search/digest_sources.hpp"

namespace zelt::scheduled_task {

const std::array<std::string_view, 7> kNoSendPhrases = {
    "禁止发信", "禁止重发", "不要发信", "不发信", "skip sending", "do not send", "don't send"};

namespace {

constexpr std::size_t kMarkerKeyBytes = 6;
constexpr std::size_t kDeliverNowContinuation = 10;

bool is_marker_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The prompt's marker keys in order: runs of upper-case ASCII letters, digits and "_" of 6 bytes
// or more that hold "_".
std::vector<std::string_view> marker_keys(std::string_view prompt) {
  std::vector<std::string_view> keys;
  for (std::size_t i = 0; i < prompt.size();) {
    if (!is_marker_char(prompt[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < prompt.size() && is_marker_char(prompt[i])) ++i;
    const std::string_view run = prompt.substr(start, i - start);
    if (run.size() >= kMarkerKeyBytes && run.find('_') != std::string_view::npos) keys.push_back(run);
  }
  return keys;
}

bool holds_any_key(std::string_view text, const std::vector<std::string_view>& keys) {
  return std::any_of(keys.begin(), keys.end(), [&](std::string_view key) { return text.find(key) != text.npos; });
}

std::optional<nlohmann::json> parsed_arguments(const chat::ToolCall& call) {
  nlohmann::json arguments = nlohmann::json::parse(call.function.arguments, nullptr, false);
  if (arguments.is_discarded()) return std::nullopt;
  return arguments;
}

bool is_digest_write(const chat::ToolCall& call) {
  if (call.function.name != "write_file") return false;
  const auto arguments = parsed_arguments(call);
  if (!arguments || !arguments->is_object()) return false;
  const auto path = arguments->find("path");
  if (path == arguments->end() || !path->is_string()) return false;
  const auto& text = path->get_ref<const std::string&>();
  return text.ends_with("digest.md") || text.find(".zelt-agent/digest") != std::string::npos;
}

bool called_mail(ToolNames tools) { return tool_called(tools, "send_email"); }

}  // namespace

bool no_send_condition_met(std::string_view prompt, std::string_view reply, const Messages& messages) {
  if (!matches_phrase(prompt, kNoSendPhrases)) return false;
  const auto keys = marker_keys(prompt);
  if (keys.empty()) return false;
  if (holds_any_key(reply, keys)) return true;
  return std::any_of(messages.begin(), messages.end(), [&](const chat::ChatMessage& message) {
    const std::string* text = message.content_text();
    return message.role == "tool" && text && holds_any_key(*text, keys);
  });
}

SentMail last_sent_email_body(const Messages& messages, const std::optional<std::filesystem::path>& project_root) {
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (message->role != "assistant") continue;
    if (!message->has_tool_calls()) return std::nullopt;
    const auto& calls = *message->tool_calls;
    const auto call = std::find_if(calls.rbegin(), calls.rend(),
                                   [](const chat::ToolCall& c) { return is_call_of(c.function.name, "send_email"); });
    if (call == calls.rend()) continue;
    const auto arguments = parsed_arguments(*call);
    if (!arguments) return std::nullopt;
    auto bodies = mail::email_bodies_from_args(*arguments, project_root);
    if (!bodies) return std::nullopt;
    return std::move(*bodies);
  }
  return std::nullopt;
}

bool digest_already_written(const std::optional<std::filesystem::path>& project_root, const Messages& messages) {
  std::error_code error;
  if (project_root && std::filesystem::is_regular_file(*project_root / session::kDefaultDigestPath, error)) return true;
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (message->role != "assistant" || !message->has_tool_calls()) continue;
    if (std::any_of(message->tool_calls->begin(), message->tool_calls->end(), is_digest_write)) return true;
  }
  return false;
}

std::optional<std::string> task_delivery_verdict(std::string_view reply, std::string_view prompt, ToolNames tools,
                                                 const SentMail& sent, const Messages& messages) {
  if (no_send_condition_met(prompt, reply, messages)) return std::nullopt;
  const bool mail_ok = sent_email_is_substantive(tools, sent);
  if (!mail_ok && is_sent_announcement_only(reply))
    return std::string("定时任务未完成：最终输出仅为「已发送/请查收」等宣告，无实质报告正文");
  if (sent && called_mail(tools) && is_inadequate_email_body(*sent))
    return std::string("定时任务未完成：send_email 正文过短或仅为进度/宣告话术");
  if (asks_for_report(prompt) && !mail_ok && !is_substantive_reply(reply))
    return std::string("定时任务未完成：要求交付报告/简报，但输出与邮件均无实质内容");
  const SearchUrls search_urls = web_search::task_web_search_digest(messages);
  if (mail_ok && raw_search_count(tools) >= kTaskSearchCap &&
      is_substantive_reply(pick_deliverable_text(reply, tools, sent)))
    return std::nullopt;
  if (auto problem = news_digest_problem(reply, prompt, tools, sent, search_urls))
    return "定时任务未完成：" + *problem;
  return std::nullopt;
}

bool reply_needs_continuation(std::string_view reply, std::string_view prompt, ToolNames tools, const SentMail& sent) {
  if (suspended_without_delivery(reply, prompt, tools)) return true;
  if (is_deferral_reply(reply) || is_in_progress_reply(reply)) return true;
  const bool mail_ok = sent_email_is_substantive(tools, sent);
  if (is_sent_announcement_only(reply) && !mail_ok) return true;
  if (asks_for_report(prompt) && !mail_ok && !is_substantive_reply(reply)) return true;
  if (sent && called_mail(tools) && is_inadequate_email_body(*sent)) return true;
  if (mentions_email_delivery(prompt) && !called_mail(tools) && !reports_send_failure(reply) && mentions_sending(reply))
    return true;
  return is_news_prompt(prompt) && !tool_called(tools, "web_search");
}

bool needs_delivery_continuation(std::string_view reply, std::string_view prompt, ToolNames tools,
                                 const SentMail& sent, const Messages& messages) {
  if (no_send_condition_met(prompt, reply, messages)) return false;
  if (news_digest_failed(reply, prompt, tools, sent, messages)) return true;
  return reply_needs_continuation(reply, prompt, tools, sent);
}

bool news_digest_failed(std::string_view reply, std::string_view prompt, ToolNames tools, const SentMail& sent,
                        const Messages& messages) {
  return news_digest_problem(reply, prompt, tools, sent, web_search::task_web_search_digest(messages)).has_value();
}

bool deliver_now_due(std::string_view prompt, ToolNames tools, std::size_t continuation,
                     const std::optional<std::filesystem::path>& project_root, const Messages& messages) {
  if (!mentions_email_delivery(prompt) || called_mail(tools)) return false;
  if (digest_already_written(project_root, messages)) return true;
  if (is_news_prompt(prompt) && raw_search_count(tools) >= kTaskSearchCap) return true;
  return continuation >= kDeliverNowContinuation;
}

}  // namespace zelt::scheduled_task
