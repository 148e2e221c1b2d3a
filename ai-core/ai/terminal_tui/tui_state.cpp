#include "ai/terminal_tui/tui_state.hpp"
#include "base/overloaded.hpp"

#include <fmt/format.h>

namespace zelt::terminal_tui {

namespace {

void append_delta(TuiState& state, ChatLineKind kind, bool& new_line, std::string text) {
  if (!new_line && !state.lines.empty() && state.lines.back().kind == kind)
    state.lines.back().text += text;
  else
    state.lines.push_back({std::move(text), kind});
  new_line = false;
}

std::string ready(const TuiState& s) { return std::string(tui_text(s.english, "就绪", "Ready")); }

void error_line(TuiState& s, std::string_view text) {
  s.lines.push_back({fmt::format("{}{}", tui_text(s.english, "错误: ", "Error: "), text), ChatLineKind::Notice});
}

}  // namespace

void apply_tui_event(TuiState& s, TuiEvent event) {
  std::visit(base::Overloaded{
                 [&](TuiEvent::TextDelta& e) {
                   append_delta(s, ChatLineKind::Assistant, s.new_text_line, std::move(e.text));
                   s.follow = true;
                 },
                 [&](TuiEvent::ReasoningDelta& e) {
                   append_delta(s, ChatLineKind::Thinking, s.new_thinking_line, std::move(e.text));
                   s.follow = true;
                 },
                 [&](TuiEvent::Status& e) {
                   s.status = std::move(e.text);
                   s.follow = true;
                 },
                 [&](TuiEvent::Error& e) {
                   error_line(s, e.text);
                   s.follow = true;
                 },
                 [&](TuiEvent::ConfirmRequest& e) {
                   s.pending_confirm = std::pair(std::move(e.tool), std::move(e.summary));
                   s.status = tui_text(s.english, "等待工具确认…", "Awaiting tool confirmation…");
                 },
                 [&](TuiEvent::Done&) {
                   s.pending_confirm.reset();
                   s.new_text_line = s.new_thinking_line = true;
                   s.status = ready(s);
                 },
                 [&](TuiEvent::TurnError& e) {
                   error_line(s, e.text);
                   s.pending_confirm.reset();
                   s.new_text_line = s.new_thinking_line = true;
                   s.status = ready(s);
                   s.follow = true;
                 },
                 [&](TuiEvent::Notice& e) {
                   s.lines.push_back({std::move(e.text), ChatLineKind::Notice});
                   s.follow = true;
                 },
                 [&](TuiEvent::Busy& e) {
                   s.busy = e.busy;
                   if (e.busy) {
                     s.new_text_line = s.new_thinking_line = true;
                     s.status = tui_text(s.english, "思考中…", "Thinking…");
                   } else {
                     s.status = ready(s);
                   }
                 },
             },
             event.value);
}

}  // namespace zelt::terminal_tui
