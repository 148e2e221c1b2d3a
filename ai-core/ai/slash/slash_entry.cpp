#include "ai/slash/slash_entry.hpp"

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/session/slash_line_hooks.hpp"
#include "ai/slash/pending_argument.hpp"
#include "ai/slash/plan_review.hpp"
#include "ai/slash/slash_executor.hpp"
#include "ai/slash/slash_services.hpp"
#include "base/uuid.hpp"

namespace zelt::slash {

CorrectedParse parse_slash_with_correction(std::string_view text) {
  if (auto command = parse_slash_command(text)) return {std::move(command), std::nullopt};
  const auto suggestion = suggest_slash_correction(text);
  if (!suggestion) return {};
  return {parse_slash_command(suggestion->corrected_line), std::pair(suggestion->typed, suggestion->suggested)};
}

std::optional<std::string> handle_session_slash_line(session::Session& session, std::string_view text) {
  if (session.plan_pending) {
    if (const auto action = is_plan_approval_phrase(text)) return plan_review_text(session, *action);
  }
  if (auto answer = slash_services().handle_delegation_auth_reply(session, text)) return answer;
  auto parsed = parse_slash_with_correction(text);
  if (!parsed.command) return std::nullopt;
  std::string reply = run_slash_command(session, std::move(*parsed.command), std::nullopt);
  if (!parsed.correction) return reply;
  const auto& [typed, suggested] = *parsed.correction;
  const std::string notice = session.in_english()
                                 ? fmt::format("✏️ Interpreted {} as {} (the only close match).", typed, suggested)
                                 : fmt::format("✏️ 已按最接近的命令 {} 执行（你输入的是 {}；仅此候选唯一）。", suggested, typed);
  return notice + "\n" + reply;
}

void append_slash_reply(session::Session& session, std::string_view reply) {
  chat::UiMessage message;
  message.msg_id = base::uuid_v7();
  message.role = chat::UiRole::Assistant;
  message.text = std::string(reply);
  message.tokens = 0;
  session.mutable_ui_messages().push_back(std::move(message));
}

bool is_start_command(std::string_view text) {
  const std::string line = normalize_slash_line(text);
  return line == "/start" || line == "开始";
}

std::pair<bool, std::optional<std::string>> answer_pending_argument(std::string_view source, std::string_view text) {
  if (!peek_pending_argument(source)) return {false, std::nullopt};
  if (parse_slash_command(text)) {
    clear_pending_argument(source);
    return {false, std::nullopt};
  }
  const auto kind = take_pending_argument(source);
  if (!kind) return {false, std::nullopt};
  if (auto line = pending_argument_line(*kind, text)) return {true, std::move(line)};
  return {false, std::string("已取消。")};
}

void install_session_slash_handling() {
  session::install_slash_line_hooks({
      .handle_line = [](session::Session& s, std::string_view text) { return handle_session_slash_line(s, text); },
      .append_reply = [](session::Session& s, std::string_view reply) { append_slash_reply(s, reply); },
  });
}

}  // namespace zelt::slash
