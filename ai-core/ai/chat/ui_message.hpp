// The conversation as the user interfaces show it: one `UiMessage` per bubble, with its role, its
// text and the token count and cost shown beside it. The JSON form is the one the conversation
// snapshot, the turn tail and the session's events carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record/record.hpp"

namespace zelt::chat {

// Who a bubble belongs to; written capitalised as the names stand.
enum class UiRole { User, Assistant, System };

constexpr auto record_words(record::of<UiRole>) {
  return record::words<UiRole>("UiRole", "User", "Assistant", "System");
}

// A new message identifier: a version-7 UUID (the Unix time in milliseconds in its first 48 bits,
// the rest random) in hyphenated lower-case text, so identifiers made later sort later. Any thread.
std::string new_message_id();

struct UiMessage {
  std::string msg_id = new_message_id();
  UiRole role = UiRole::User;
  std::string text;
  std::optional<std::uint32_t> tokens;
  // Written as null when absent and also when not finite.
  std::optional<double> cost_usd;
  std::optional<std::string> reasoning;
  std::optional<std::string> agent_id;
  bool operator==(const UiMessage&) const = default;
};

// A message without `msg_id` gets a fresh identifier; `tokens` and `cost_usd` are always written.
constexpr auto record_fields(record::of<UiMessage>) {
  using M = UiMessage;
  return record::describe<M>(
      "UiMessage", record::field("msg_id", &M::msg_id, record::default_with([] { return new_message_id(); })),
      record::field("role", &M::role), record::field("text", &M::text), record::field("tokens", &M::tokens),
      record::field("cost_usd", &M::cost_usd), record::field("reasoning", &M::reasoning, record::skip_if_none, record::default_value),
      record::field("agent_id", &M::agent_id, record::skip_if_none, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(UiMessage);

// One message read from a whole text: a line of a conversation's UI message journal, without its
// line end. The reader error of the text road (with its position) on failure.
Result<UiMessage> ui_message_from_json(std::string_view text);

// A message of `role` showing `text`, with a fresh identifier and nothing else.
UiMessage ui_text_message(UiRole role, std::string text);

}  // namespace zelt::chat
