// The fixed instruction that unattended scheduled runs put ahead of the task's own prompt, in
// Chinese and in English: the task runner sends it, and memory's consolidation recognises the
// conversations that carry it as machine talk.
#pragma once

#include <string_view>

namespace zelt::tasks {

// Sentences that follow each other without a blank are written so on purpose: the wording is
// what models of these runs were tuned against.
inline constexpr std::string_view kUnattendedInstructionZh =
    "【定时任务 · 无人值守】你必须在本次运行内完成指令中的全部动作（检索、撰写、send_email "
    "发信等）。禁止回复「请稍等」「稍后发送」「准备中」等让用户等待的措辞；禁止仅用「邮件已发送完毕」「请查收」宣告完成——"
    "send_email 的 body 必须写入完整简报（含标题与全部新闻/条目摘要）；若某工具失败请直接说明错误，不要承诺稍后再做。";
inline constexpr std::string_view kUnattendedInstructionEn =
    "[Scheduled task · unattended]\n"
    "You must complete every action in the instructions within this run (search, write, send_email, etc.).Do not "
    "reply with \"please wait\", \"will send later\", \"preparing\", or similar stalling wording;do not claim "
    "completion with just \"email sent\" or \"please check your inbox\" — send_email's body must contain the full "
    "digest (title and all news/item summaries);if a tool fails, state the error directly; do not promise to do it "
    "later.";

}  // namespace zelt::tasks
