#include "ai/scheduled_task/run_prompt_texts.hpp"

#include <chrono>

#include <fmt/format.h>

#include "ai/scheduled_task/digest_mail.hpp"
#include "ai/scheduled_task/news_digest_check.hpp"
#include "ai/session/task_continuation_texts.hpp"

namespace zelt::scheduled_task {

// {0} the digest path, {1} the search cap, {2} the year of the run.
const std::string_view kNewsBlockZh =
    "【反编造 · 新闻/简报】筛选**今日**重要或有意思的报道即可，无需凑满固定条数，也无需等待「重磅头条」。必须先 "
    "web_search，仅根据返回的标题/摘要撰写；每条附搜索结果中的 URL，禁止编造。当日若无非凡要闻，如实列出检索到的要点即可交付，"
    "勿因「没有大新闻」而反复搜索或拒绝发信。勿对付费墙反复 fetch_url（401/403 时换来源）。\n"
    "【发信顺序】**必须先** write_file(path=\"{0}\", content=完整正文) **成功**后，再单独调用 "
    "send_email(body_file=\"{0}\")；禁止在未写入文件前 send_email，禁止与 write_file 同批并行。\n"
    "【长邮件】正文较长时勿把整篇塞进 send_email 的 body（易截断），一律走 body_file。\n"
    "【检索上限】每轮最多约 {1} 次 web_search，满额后须根据已有结果撰写并发信。\n"
    "【时效性】查询词含「{2}」「今日」「latest」；优先 {2} 年近 7 日内报道。\n";
const std::string_view kNewsBlockEn =
    "[Anti-fabrication · news/digest] Pick today's important or interesting stories; do not pad to a fixed count or "
    "wait for a \"headline\".You must web_search first and write only from returned titles/summaries; include each "
    "result's URL, never fabricate.If nothing extraordinary happened today, deliver the points you found — do not "
    "loop-searching or refuse to send for lack of \"big news\".Do not hammer fetch_url on paywalls (switch sources on "
    "401/403).\n"
    "[Sending order] You MUST first write_file(path=\"{0}\", content=full text) and only after it succeeds call "
    "send_email(body_file=\"{0}\") separately;never send_email before the file is written, never in the same batch "
    "as write_file.\n"
    "[Long emails] Do not stuff the whole digest into send_email's body (it truncates); always use body_file.\n"
    "[Search cap] At most ~{1} web_search calls per round; once capped, write and send from the results you have.\n"
    "[Recency] Include \"{2}\", \"today\", \"latest\" in queries; prefer reports from the last 7 days of {2}.\n";

const std::string_view kLastChanceZh =
    "【定时任务 · 最后交付机会】续跑次数即将用尽。禁止 web_search 与空回复。若有 `.zelt-agent/digest.md` 则立即 "
    "send_email(body_file=...)；否则先 write_file 再 send_email。无大新闻也必须发信。";
const std::string_view kLastChanceEn =
    "[Scheduled task · last chance to deliver]Continuation budget is almost exhausted. No web_search and no empty "
    "replies.If `.zelt-agent/digest.md` exists, send_email(body_file=...) immediately; otherwise write_file first, "
    "then send_email.You must send even without big news.";
const std::string_view kSendNowZh =
    "【定时任务续跑 · 立即发信】`.zelt-agent/digest.md` 已存在或已写入。禁止再 web_search "
    "或重写正文。请**本轮仅**调用 send_email(body_file=\".zelt-agent/digest.md\")，to/subject 按任务要求填写。";
const std::string_view kSendNowEn =
    "[Scheduled task · send now]`.zelt-agent/digest.md` already exists or has been written. No more web_search or "
    "rewriting the body.**This round only** call send_email(body_file=\".zelt-agent/digest.md\") with to/subject per "
    "the task requirements.";
const std::string_view kDeliverNowZh =
    "【定时任务续跑 · 立即交付】禁止再 web_search。根据已有结果写简报（有几条写几条，无大新闻也可发）。本轮顺序：1) "
    "write_file `.zelt-agent/digest.md`；2) 成功后 send_email(body_file=...)。禁止以「今日无重磅」为由不发信。";
const std::string_view kDeliverNowEn =
    "[Scheduled task · deliver now]No more web_search. Write the digest from existing results (however many there "
    "are; sending is fine even without big news).This round: 1) write_file `.zelt-agent/digest.md`; 2) after success "
    "send_email(body_file=...).Do not refuse to send because nothing major happened today.";
const std::string_view kNewsDigestZh =
    "【定时任务续跑 · 新闻简报】根据已有 web_search 撰写今日重要/有意思的条目（无需凑满固定条数）；每条附搜索结果 "
    "URL。先 write_file → `.zelt-agent/digest.md`，成功后再 send_email(body_file=...)；禁止只回复文字不发信。";
const std::string_view kNewsDigestEn =
    "[Scheduled task · news digest]Write today's important/interesting items from the web_search results you already "
    "have (no fixed count); attach each result's URL.First write_file → `.zelt-agent/digest.md`, then after success "
    "send_email(body_file=...); never reply with text only without sending.";
const std::string_view kNoSuspensionZh =
    "【定时任务续跑】无人值守模式下禁止挂起、暂停或等待用户下一步指令。请立即调用必要工具完成交付（例如 "
    "send_email）；若无法完成请说明具体错误，不要停止工具调用。";
const std::string_view kNoSuspensionEn =
    "[Scheduled task continuation]In unattended mode you must not suspend, pause, or wait for the user's next "
    "instruction.Immediately call the tools needed to deliver (e.g. send_email);if you cannot finish, state the "
    "s" "pecific error — do not stop calling tools.";

namespace {

constexpr std::size_t kLastChanceContinuation = 18;

std::string_view pick(bool english, std::string_view zh, std::string_view en) { return english ? en : zh; }

}  // namespace

std::string substitute_digest_path(std::string_view text, std::string_view prompt) {
  return session::with_digest_path(text, digest_file_path(prompt));
}

std::string unattended_run_preamble(const session::LocalDateTime& start, std::string_view prompt, bool english) {
  std::string text = fmt::format(fmt::runtime(english ? "{0} Do not assume the year is 2024/2025.\n{1}\n"
                                                      : "{0} 勿臆测为 2024/2025 年。\n{1}\n"),
                                 session::format_run_time_line(start, english),
                                 pick(english, kUnattendedInstructionZh, kUnattendedInstructionEn));
  if (is_news_prompt(prompt)) {
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(start.time)};
    text += fmt::format(fmt::runtime(pick(english, kNewsBlockZh, kNewsBlockEn)), digest_file_path(prompt),
                        kTaskSearchCap, static_cast<int>(day.year()));
  }
  text += '\n';
  return text;
}

std::string continuation_prompt(std::string_view reply, std::string_view prompt, ToolNames tools,
                                const SentMail& sent, const Messages& messages, std::size_t continuation,
                                const std::optional<std::filesystem::path>& project_root, bool english) {
  const auto with_path = [&](std::string_view zh, std::string_view en) {
    return substitute_digest_path(pick(english, zh, en), prompt);
  };
  if (continuation >= kLastChanceContinuation) return with_path(kLastChanceZh, kLastChanceEn);
  if (digest_already_written(project_root, messages) && !tool_called(tools, "send_email"))
    return with_path(kSendNowZh, kSendNowEn);
  if (deliver_now_due(prompt, tools, continuation, project_root, messages))
    return with_path(kDeliverNowZh, kDeliverNowEn);
  if (news_digest_failed(reply, prompt, tools, sent, messages)) return with_path(kNewsDigestZh, kNewsDigestEn);
  if (is_suspension_reply(reply)) return std::string(pick(english, kNoSuspensionZh, kNoSuspensionEn));
  if (is_deferral_reply(reply) || reply_needs_continuation(reply, prompt, tools, sent))
    return with_path(session::kDeferralPromptZh, session::kDeferralPromptEn);
  return std::string(pick(english, session::kTaskPromptZh, session::kTaskPromptEn));
}

}  // namespace zelt::scheduled_task
