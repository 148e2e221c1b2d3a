#include "ai/session/tool_batch_repair.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kSessionTarget = "ai.session";

// The gap between the two sentences is part of the text the model has always been shown.
constexpr std::string_view kGap = "                         ";

struct Unanswered {
  std::string id;
  std::string function_name;
  std::size_t assistant_at = 0;
};

std::vector<Unanswered> find_unanswered(const History& history) {
  std::set<std::string, std::less<>> answered;
  for (const auto& m : history)
    if (m.role == "tool" && m.tool_call_id) answered.insert(*m.tool_call_id);
  std::vector<Unanswered> out;
  for (std::size_t i = 0; i < history.size(); ++i) {
    const auto& m = history[i];
    if (m.role != "assistant" || !m.has_tool_calls()) continue;
    for (const auto& call : *m.tool_calls)
      if (!answered.contains(call.id)) out.push_back({call.id, call.function.name, i});
  }
  return out;
}

}  // namespace

std::string interrupted_call_answer(std::string_view reason, std::string_view function_name) {
  return fmt::format("⏹ 本回合被中断（{}），该调用 `{}` 未执行、结果不可知。{}请勿假定它已生效；如需继续，请基于当前已知状态重新规划。",
                     reason, function_name, kGap);
}

std::size_t repair_unanswered_calls(History& history, std::string_view reason) {
  const auto unanswered = find_unanswered(history);
  // From the last to the first: an insertion never moves an assistant message still to be done.
  for (auto it = unanswered.rbegin(); it != unanswered.rend(); ++it) {
    std::size_t at = it->assistant_at + 1;
    while (at < history.size() && history[at].role == "tool") ++at;
    chat::ChatMessage answer;
    answer.role = "tool";
    answer.content = interrupted_call_answer(reason, it->function_name);
    answer.tool_call_id = it->id;
    history.insert(history.begin() + static_cast<std::ptrdiff_t>(at), std::move(answer));
  }
  return unanswered.size();
}

void repair_tool_batch(Session& session, std::string_view reason) {
  // Looked at through the shared list first, so that a history with nothing to repair is not
  // copied away from its readers.
  if (find_unanswered(session.history()).empty()) return;
  const std::size_t inserted = repair_unanswered_calls(session.mutable_history(), reason);
  log::warn(kSessionTarget, fmt::format("为 {} 个未应答的 tool_call 补了「已中断」结果（{}）", inserted, reason));
}

void SessionServices::repair_tool_batch(Session& session, std::string_view reason) {
  session::repair_tool_batch(session, reason);
}

}  // namespace zelt::session
