// The continuation messages a scheduled run's turn sends on its own when the model stopped short:
// the plain "go on" and the answer to a reply that made the user wait, in Chinese and English.
// The turn loop picks between these two; the task run's fuller choice uses them as its own cases.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::session {

// Where a digest task writes its report unless its prompt names another file.
inline constexpr std::string_view kDefaultDigestPath = ".zelt-agent/digest.md";

inline constexpr std::string_view kTaskPromptZh =
    "继续执行定时任务。根据已完成步骤推进，不要重复已完成的工具调用；若确实无法继续请说明原因。";
inline constexpr std::string_view kTaskPromptEn =
    "Continue the scheduled task. Advance from completed steps; do not repeat finished tool calls; if you truly "
    "cannot continue, explain why.";
// Both name the default digest path once; with_digest_path puts the task's own in its place.
inline constexpr std::string_view kDeferralPromptZh =
    "【定时任务续跑】你上一句让用户等待或声称稍后会发送，但定时任务无人值守。请立即 write_file 写入 "
    "`.zelt-agent/digest.md`（完整正文），确认成功后再 send_email(body_file=同路径)；禁止与 write_file 同批调用 "
    "send_email，禁止把「正在整理」「请稍候」当作正文。若发信失败请说明具体错误。";
inline constexpr std::string_view kDeferralPromptEn =
    "[Scheduled task continuation]\n"
    "Your last message made the user wait or claimed you would send later, but this scheduled task is "
    "unattended.\n"
    "Immediately write_file `.zelt-agent/digest.md` (full text), confirm success, then "
    "send_email(body_file=same path);\n"
    "never batch send_email with write_file; never treat \"organizing\" or \"please wait\" as the body.\n"
    "If sending fails, state the s" "pecific error.";

// `text` with every occurrence of kDefaultDigestPath replaced by `digest_path`.
std::string with_digest_path(std::string_view text, std::string_view digest_path);

}  // namespace zelt::session
