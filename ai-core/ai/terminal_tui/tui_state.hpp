// What the full-screen chat's two threads say to each other and what the interface thread shows:
// commands from the interface to the worker that owns the session, events back, and the state
// the events build (transcript, status, pending confirmation, scrolling). The texts exist in
// Chinese and English; English when the configuration's prompt language is en. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zelt::terminal_tui {

enum class ConfirmChoice : std::uint8_t { Run = 0, Reject = 1, AlwaysAllow = 2 };

struct TuiCommand {
  struct Message {
    std::string text;
  };
  struct Confirm {
    ConfirmChoice choice;
  };
  struct Quit {};
  std::variant<Message, Confirm, Quit> value;
};

struct TuiEvent {
  struct TextDelta {
    std::string text;
  };
  struct ReasoningDelta {
    std::string text;
  };
  struct Status {
    std::string text;
  };
  struct Error {
    std::string text;
  };
  struct ConfirmRequest {
    std::string tool;
    std::string summary;
  };
  struct Done {};
  struct TurnError {
    std::string text;
  };
  struct Notice {
    std::string text;
  };
  struct Busy {
    bool busy = false;
  };
  std::variant<TextDelta, ReasoningDelta, Status, Error, ConfirmRequest, Done, TurnError, Notice, Busy> value;
};

enum class ChatLineKind : std::uint8_t { Assistant = 1, Notice = 2, Thinking = 3 };

struct ChatLine {
  std::string text;
  ChatLineKind kind = ChatLineKind::Notice;
  bool operator==(const ChatLine&) const = default;
};

struct TuiState {
  std::vector<ChatLine> lines;
  std::string status;
  // Tool name and summary of the call being asked about.
  std::optional<std::pair<std::string, std::string>> pending_confirm;
  std::uint16_t scroll = 0;
  bool english = false;
  bool busy = false;
  bool follow = true;
  bool new_text_line = true;
  bool new_thinking_line = true;
};

// The Chinese text, or the English one for an English interface.
inline std::string_view tui_text(bool english, std::string_view zh, std::string_view en) { return english ? en : zh; }

// Applies one event of the worker to the state.
void apply_tui_event(TuiState& state, TuiEvent event);

}  // namespace zelt::terminal_tui
