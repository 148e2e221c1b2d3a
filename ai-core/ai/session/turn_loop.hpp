// One turn of an agent session, from the user's message (already in the history) to the idle
// session: the turn journal around it, the interactive-turn guard, the organisation's budget,
// the delegation round, the model step with its tool rounds, the turn tail after every step,
// automatic continuation while the work is plainly unfinished (at most `max_auto_continue`
// times), and the post-turn worker. Every place that runs turns (the session actor, the remote
// pool, the terminal, task runs, evaluation replays) calls `drive_turn` with its own sink.
//
// Runs on the thread that owns the session.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider/provider_transport.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/turn_request.hpp"
#include "base/cancel_flag.hpp"

namespace zelt::session {

struct Session;

// The final reply text of the last model step, or the error that ended the turn.
using TurnOutcome = ModelStepResult;

// Runs the turn (see above). `sink` receives the model's stream events and the loop's status
// lines; it may be called from this thread only. `cancel` may be empty.
TurnOutcome drive_turn(Session& session, const TurnRequest& request, std::string_view agent_id,
                       const std::optional<std::string>& pass_through_first,
                       const std::optional<std::string>& pass_through_second, const TurnSink& sink,
                       base::CancelFlag cancel,
                       const provider::ProviderTransport& transport = provider::default_provider_transport());

// The turn loop as the terminal and task runs know it: `drive_turn` for the session's agent,
// without pass-through texts.
TurnOutcome run_tool_rounds(Session& session, const TurnRequest& request, const TurnSink& sink,
                            base::CancelFlag cancel,
                            const provider::ProviderTransport& transport = provider::default_provider_transport());

// A status line through the sink of the running turn; dropped when no turn runs.
void emit_turn_status(Session& session, std::string text);

// Whether `text` is the notice the response step leaves when it stops at its tool-round limit:
// it begins with "⚠", holds "已达上限（" and either "已自动截断" or "请根据以上结果回答".
bool is_round_limit_notice(std::string_view text);

// Keeps the keys of calls that must never run twice (mail, workflow updates, security
// permission requests) and drops the others, in order.
void keep_unrepeatable_call_keys(std::vector<std::string>& keys);

// The prompts after every delegation of a turn has ended: without and with a failure.
inline constexpr std::string_view kDelegationsDonePrompt =
    "所有委派子任务已完成。请综合上下文中的委派结果向用户回复，勿重复委派同一任务。汇报保持简洁（默认 ≤6 "
    "行：结论/产物路径/验证/下一步）；不要复述子 Agent 全文或工具输出，细节写文件/报告后只给路径。";
inline constexpr std::string_view kDelegationsFailedPrompt =
    "本轮委派已全部结束，但**其中有失败**（见上面带 ❌ 的结果）。请不要说成「都完成了」：先如实告诉用户哪一项没成、"
    "失败原因是什么，再**三选一**处置 —— ① 值得重试就重派（换更具体的任务描述或换一个 Agent）；② "
    "自己能做就直接做；③ "
    "做不了就明确说清卡在哪、需要用户提供什么。**不要谎报完成，也不要原样重试同一条失败指令。**汇报保持简洁（默认 ≤8 "
    "行），不要粘贴子 Agent 全文或工具输出。";

// The prompt of the next automatic continuation (clears the delegation flags it reads).
std::string choose_continuation_prompt(Session& session);

// The text of the last assistant message when its content is text.
std::optional<std::string> last_assistant_text(const Session& session);

}  // namespace zelt::session
