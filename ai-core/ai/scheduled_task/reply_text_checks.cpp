#include "ai/scheduled_task/reply_text_checks.hpp"

#include <algorithm>

#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::scheduled_task {

const std::array<std::string_view, 18> kSuspensionPhrases = {
    "挂起", "已暂停", "暂停当前", "暂停任务", "暂停一下", "先暂停",
    "等待您的下一步", "等待你下一步", "等待下一步指令", "等待您的指示", "等待你指示",
    "不会继续调用任何工具", "不要继续调用工具",
    "waiting for your next", "on hold", "task suspended", "i've suspended", "i have suspended"};

const std::array<std::string_view, 10> kEmailDeliveryPhrases = {
    "send_email", "发邮件", "发送邮件", "发信", "发送至", "抄送", "邮件报告", "邮件简报", "发到邮箱", "发到邮件"};

const std::array<std::string_view, 23> kDeferralPhrases = {
    "请稍等", "请您稍等", "稍等片刻", "请稍候", "请您稍候", "稍候", "稍后", "等待片刻",
    "几分钟后", "接下来几分钟", "将在接下来", "马上发送", "即将发送", "准备发送", "准备发", "准备中",
    "正在进行", "尚未能", "还没有发送",
    "please wait", "in a moment", "will send shortly", "shortly send"};

const std::array<std::string_view, 17> kInProgressPhrases = {
    "正在整合", "正在整理", "正在收集", "正在准备", "正在汇总", "正在编写", "正在撰写",
    "现在开始整理", "现在开始编写", "调用邮件工具", "调用 send_email", "整合这", "条新闻",
    "收集好", "已收集", "准备发给您", "准备发给"};

const std::array<std::string_view, 10> kSendingPhrases = {
    "send_email", "发送报告", "发送邮件", "发邮件", "发信", "发送至", "抄送", "准备发送", "即将发送", "邮件并抄送"};

const std::array<std::string_view, 9> kSendFailurePhrases = {
    "发送失败", "无法发送", "不能发送", "未配置 smtp", "smtp 未", "未配置邮件", "工具执行失败", "执行失败", "发信失败"};

const std::array<std::string_view, 14> kSentAnnouncementPhrases = {
    "邮件已发送", "已发送完毕", "发送完毕", "已发送邮件", "邮件已发", "邮件发送成功", "请查收",
    "请查阅", "敬请查收", "已包含", "新闻简报",
    "email has been sent", "please check your email", "please check your inbox"};

const std::array<std::string_view, 8> kNewsWords = {"新闻", "日报", "简报", "时事", "头条", "要闻", "news", "headline"};

namespace {

constexpr std::size_t kSubstantiveChars = 280;
constexpr std::size_t kAnnouncementContentsChars = 600;
constexpr std::size_t kLongParagraphChars = 41;
constexpr std::size_t kShortNewsBodyChars = 499;

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool holds_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return holds(text, part); });
}

bool is_list_item(std::string_view line) {
  const std::size_t n = line.size();
  if (n >= 2 && (line.starts_with("- ") || line.starts_with("* "))) return true;
  if (n >= 4 && line.starts_with("\u2022 ")) return true;
  if (n >= 3 && line.starts_with("\u00b7 ")) return true;
  return n >= 3 && line[0] >= '0' && line[0] <= '9' && holds_any(line, {". ", "、", ")"});
}

// Calls `visit` with each part of `text` between occurrences of `separator`.
template <class Visit>
void for_each_part(std::string_view text, std::string_view separator, Visit&& visit) {
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    visit(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return;
    start = end + separator.size();
  }
}

std::string_view longer_body(const mail::EmailBodies& mail) {
  const std::string_view text = base::trim_unicode_space(mail.body);
  const std::string_view html = base::trim_unicode_space(mail.html_body);
  return html.size() > text.size() ? html : text;
}

}  // namespace

bool matches_phrase(std::string_view text, std::span<const std::string_view> phrases) {
  for (std::string_view phrase : phrases)
    if (holds(text, phrase)) return true;
  const std::string lower = base::to_unicode_lower(text);
  for (std::string_view phrase : phrases)
    if (holds(lower, phrase)) return true;
  return false;
}

bool has_report_structure(std::string_view text) {
  if (holds(text, "##")) return true;
  std::size_t items = 0;
  for_each_part(text, "\n", [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (is_list_item(base::trim_unicode_space(line))) ++items;
  });
  if (items >= 2) return true;
  std::size_t long_paragraphs = 0;
  for_each_part(text, "\n\n", [&](std::string_view paragraph) {
    if (base::count_chars(base::trim_unicode_space(paragraph)) >= kLongParagraphChars) ++long_paragraphs;
  });
  return long_paragraphs >= 2;
}

bool is_sent_announcement_only(std::string_view text) {
  text = base::trim_unicode_space(text);
  if (text.empty()) return true;
  if (has_report_structure(text)) return false;
  const std::size_t chars = base::count_chars(text);
  const bool announces = matches_phrase(text, kSentAnnouncementPhrases);
  const bool names_contents = holds_any(text, {"包含", "涵盖"}) && holds_any(text, {"新闻", "简报", "日报"});
  return (announces && chars < kSubstantiveChars) || (names_contents && chars < kAnnouncementContentsChars);
}

bool is_deferral_reply(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return false;
  return matches_phrase(trimmed, kDeferralPhrases) || is_in_progress_reply(text);
}

bool is_in_progress_reply(std::string_view text) {
  text = base::trim_unicode_space(text);
  return !text.empty() && matches_phrase(text, kInProgressPhrases);
}

bool is_suspension_reply(std::string_view text) {
  text = base::trim_unicode_space(text);
  return !text.empty() && matches_phrase(text, kSuspensionPhrases);
}

bool is_substantive_reply(std::string_view text) {
  text = base::trim_unicode_space(text);
  if (text.empty() || is_sent_announcement_only(text) || is_deferral_reply(text) || is_in_progress_reply(text))
    return false;
  return has_report_structure(text) || base::count_chars(text) >= kSubstantiveChars;
}

bool mentions_email_delivery(std::string_view text) { return matches_phrase(text, kEmailDeliveryPhrases); }
bool mentions_sending(std::string_view text) { return matches_phrase(text, kSendingPhrases); }
bool reports_send_failure(std::string_view text) { return matches_phrase(text, kSendFailurePhrases); }

bool is_news_prompt(std::string_view text) {
  const auto chinese = std::span(kNewsWords).first(6);
  if (std::any_of(chinese.begin(), chinese.end(), [&](std::string_view word) { return holds(text, word); }))
    return true;
  const std::string lower = base::to_unicode_lower(text);
  return holds(lower, kNewsWords[6]) || holds(lower, kNewsWords[7]);
}

bool is_inadequate_email_body(const mail::EmailBodies& mail) {
  const std::string_view body = longer_body(mail);
  if (body.empty() || is_sent_announcement_only(body)) return true;
  const std::size_t chars = base::count_chars(body);
  if (chars < kSubstantiveChars || is_deferral_reply(body) || is_in_progress_reply(body)) return true;
  return holds_any(body, {"新闻", "条", "简报", "日报"}) && chars <= kShortNewsBodyChars && !has_report_structure(body);
}

std::string pick_deliverable_text(std::string_view reply, ToolNames tools, const SentMail& sent) {
  if (sent && tool_called(tools, "send_email")) {
    const std::string_view body = longer_body(*sent);
    if (is_substantive_reply(body)) return std::string(body);
  }
  return std::string(reply);
}

bool sent_email_is_substantive(ToolNames tools, const SentMail& sent) {
  return sent && tool_called(tools, "send_email") && is_substantive_reply(longer_body(*sent));
}

bool email_required_but_not_sent(std::string_view prompt, ToolNames tools) {
  return mentions_email_delivery(prompt) && !tool_called(tools, "send_email");
}

bool suspended_without_delivery(std::string_view reply, std::string_view prompt, ToolNames tools) {
  return is_suspension_reply(reply) && !reports_send_failure(reply) &&
         (!mentions_email_delivery(prompt) || !tool_called(tools, "send_email"));
}

bool is_context_overflow_error(std::string_view text) {
  if (holds_any(text, {"空候选", "上下文过长", "MAX_TOKENS"})) return true;
  const std::string lower = base::to_unicode_lower(text);
  return holds_any(lower, {"maximum context", "request too large", "token limit", "resource_exhausted"});
}

bool is_call_of(std::string_view name, std::string_view tool) {
  // The consolidated tool holds several actions ("email" sends, checks and composes): another
  // action's own name is no call of `tool`, though it maps to the same consolidated name.
  return zelt::tools::normalize_legacy_tool_name(name) == zelt::tools::normalize_legacy_tool_name(tool) ||
         name == zelt::tools::canonical_tool_name(tool);
}

bool tool_called(ToolNames tools, std::string_view tool) {
  return std::any_of(tools.begin(), tools.end(), [&](const std::string& name) { return is_call_of(name, tool); });
}

std::size_t raw_search_count(ToolNames tools) {
  return static_cast<std::size_t>(std::count(tools.begin(), tools.end(), "web_search"));
}

bool asks_for_report(std::string_view prompt) {
  return mentions_email_delivery(prompt) || holds_any(prompt, {"日报", "简报", "新闻"});
}

}  // namespace zelt::scheduled_task
