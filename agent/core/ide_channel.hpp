// The IDE channel's frames and the per-connection objects that the connection loop and the IDE
// bridge share: the envelope of every WebSocket text frame, the records of the inbound payloads,
// the builders of the outbound frames, the bounded outbound queue and the tables of IDE tool calls
// and confirmations waiting for their answers. Free of the network library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/app_action.hpp"
#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/session/session_parts.hpp"
#include "base/channel.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::session {
// The wire form of an attachment: {type, mime, data_base64}.
constexpr auto record_fields(record::of<ChatAttachment>) {
  using A = ChatAttachment;
  return record::describe<A>("ChatAttachment", record::field("type", &A::type), record::field("mime", &A::mime),
                             record::field("data_base64", &A::data_base64));
}
}  // namespace zelt::session

namespace zelt::core {

// One frame of the IDE channel in either direction, with its payload as a `P`. Written with the
// keys type, id, ts, payload; `id` and `ts` only when set.
template <class P>
struct IdeFrame {
  std::string type;
  std::optional<std::string> id;
  std::optional<std::uint64_t> ts;
  P payload;
  bool operator==(const IdeFrame&) const = default;
};

template <class P>
constexpr auto record_fields(record::of<IdeFrame<P>>) {
  using E = IdeFrame<P>;
  return record::describe<E>("WsEnvelope", record::field("type", &E::type),
                             record::field("id", &E::id, record::skip_if_none),
                             record::field("ts", &E::ts, record::skip_if_none), record::field("payload", &E::payload));
}

// A frame whose payload stays an unread JSON value until the type is known: every frame sent, and
// an inbound frame until its payload is read as the type's record (read_ide_payload).
using WsEnvelope = IdeFrame<nlohmann::json>;

// How a user message reaches the conversation.
enum class UserDelivery { Full, UiOnly, ApiOnly };
constexpr auto record_words(record::of<UserDelivery>) {
  return record::words<UserDelivery>("UserDelivery", "full", "ui_only", "api_only");
}

// Payload of "chat.user".
struct ChatUser {
  std::string message;
  std::string agent_id;
  std::optional<std::string> conversation_id;
  std::vector<session::ChatAttachment> attachments;
  UserDelivery delivery = UserDelivery::Full;
  std::optional<std::string> remote_source;
  bool operator==(const ChatUser&) const = default;
};
constexpr auto record_fields(record::of<ChatUser>) {
  using C = ChatUser;
  return record::describe<C>("ChatUser", record::field("message", &C::message),
                             record::field("agent_id", &C::agent_id, record::default_value),
                             record::field("conversation_id", &C::conversation_id),
                             record::field("attachments", &C::attachments, record::default_value),
                             record::field("delivery", &C::delivery, record::default_value),
                             record::field("remote_source", &C::remote_source));
}

// Payload of "tool.confirm_response".
struct ToolConfirmResponse {
  bool approved = false;
  std::uint32_t trust_uses = 0;
  bool operator==(const ToolConfirmResponse&) const = default;
};
constexpr auto record_fields(record::of<ToolConfirmResponse>) {
  using T = ToolConfirmResponse;
  return record::describe<T>("ToolConfirmResponse", record::field("approved", &T::approved),
                             record::field("trust_uses", &T::trust_uses, record::default_value));
}

// Payload of "tool.result".
struct ToolResult {
  bool ok = false;
  std::optional<std::string> output;
  std::optional<std::string> error;
  bool operator==(const ToolResult&) const = default;
};
constexpr auto record_fields(record::of<ToolResult>) {
  using T = ToolResult;
  return record::describe<T>("ToolResult", record::field("ok", &T::ok), record::field("output", &T::output),
                             record::field("error", &T::error));
}

struct DocSelection {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const DocSelection&) const = default;
};
constexpr auto record_fields(record::of<DocSelection>) {
  using D = DocSelection;
  return record::describe<D>("DocSelection", record::field("start", &D::start), record::field("end", &D::end));
}

// Payload of "context.doc": the document the user looks at.
struct ContextDoc {
  std::string path;
  std::string content;
  std::optional<DocSelection> selection;
  std::optional<std::string> language;
  bool operator==(const ContextDoc&) const = default;
};
constexpr auto record_fields(record::of<ContextDoc>) {
  using C = ContextDoc;
  return record::describe<C>("ContextDoc", record::field("path", &C::path), record::field("content", &C::content),
                             record::field("selection", &C::selection), record::field("language", &C::language));
}

// The token counts of one IDE chat turn.
struct TokenUsage {
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  bool operator==(const TokenUsage&) const = default;
};
constexpr auto record_fields(record::of<TokenUsage>) {
  using T = TokenUsage;
  return record::describe<T>("TokenUsage", record::field("prompt_tokens", &T::prompt_tokens),
                             record::field("completion_tokens", &T::completion_tokens));
}

// Payload of "chat.done": the end of a turn. The three lists and `doc_write_pending` are left out
// when empty or absent.
struct ChatDone {
  std::string conversation_id;
  bool conversation_switched = false;
  TokenUsage usage;
  double cost_usd = 0.0;
  std::vector<chat::ChatMessage> api_messages;
  std::vector<chat::UiMessage> ui_messages;
  std::vector<chat::AppAction> app_actions;
  std::optional<std::string> doc_write_pending;
  bool operator==(const ChatDone&) const = default;
};
constexpr auto record_fields(record::of<ChatDone>) {
  using D = ChatDone;
  return record::describe<D>("ChatDone", record::field("conversation_id", &D::conversation_id),
                             record::field("conversation_switched", &D::conversation_switched),
                             record::field("usage", &D::usage), record::field("cost_usd", &D::cost_usd),
                             record::field("api_messages", &D::api_messages, record::skip_if_default),
                             record::field("ui_messages", &D::ui_messages, record::skip_if_default),
                             record::field("app_actions", &D::app_actions, record::skip_if_default),
                             record::field("doc_write_pending", &D::doc_write_pending, record::skip_if_none));
}

// Reads one text frame as an envelope (object or array form, nothing but white space after it);
// the error is the reader's message. Any thread.
Result<WsEnvelope> parse_ws_envelope(std::string_view text);

// Reads the payload of the frame `text` as the record `T`, from the text itself: a parsed payload
// keeps only the last of two equal keys, where the text still shows "duplicate field `x`" (at the
// key's line and column). The envelope's own members are read by the envelope's rules. Any thread.
template <class T>
Result<T> read_ide_payload(std::string_view text) {
  auto frame = record::from_text<IdeFrame<T>>(text);
  if (!frame) return std::unexpected(std::move(frame.error()));
  return std::move(frame->payload);
}

// The envelope as one compact JSON text, keys type, id, ts, payload in that order.
std::string ws_envelope_text(const WsEnvelope& envelope);

// The capabilities the server announces, in this order.
const std::vector<std::string>& server_capabilities();

// "session.ready": no id, the payload {agent_version, capabilities, session_id}.
WsEnvelope session_ready_frame(std::string_view session_id, std::string_view agent_version);
// "chat.error" under `id` with the payload {code, message}.
WsEnvelope chat_error_frame(std::optional<std::string> id, std::string_view code, std::string_view message);
// "chat.status" {message} and "chat.delta" {reasoning, stream, text} under the job id.
WsEnvelope chat_status_frame(std::string job_id, std::string_view message);
WsEnvelope chat_delta_frame(std::string job_id, std::string_view text, bool reasoning);
// "chat.queued" under the job id: {message, position}.
WsEnvelope chat_queued_frame(std::string job_id, std::size_t position, std::string_view message);
// "chat.done" under the job id.
WsEnvelope chat_done_frame(std::string job_id, const ChatDone& done);
// "app.action" without id: the action itself is the payload.
WsEnvelope app_action_frame(const chat::AppAction& action);
// "tool.confirm_request" under the confirmation's request id: {args, name, summary, trust_uses}.
WsEnvelope tool_confirm_request_frame(std::string request_id, std::string_view name, nlohmann::json args,
                                      std::string_view summary, std::uint32_t trust_uses);
// "tool.invoke" under "tool-" + a fresh UUID: {args, name, needs_confirmation, risk}, the risk
// "medium" when the call needs confirmation, else "low".
WsEnvelope tool_invoke_frame(std::string_view name, nlohmann::json args, bool needs_confirmation);

// The connection's outbound queue: many producers offer without ever waiting, one writer drains
// it. `offer` fails with "no available capacity" when 2048 envelopes wait and with "channel
// closed" once closed. Each accepted envelope calls the wake hook (the writer's "look again"),
// outside the queue's lock. Any thread.
class IdeOutboundQueue {
 public:
  static constexpr std::size_t kCapacity = 2048;

  explicit IdeOutboundQueue(std::function<void()> wake = {}, std::size_t capacity = kCapacity);

  Result<void> offer(WsEnvelope envelope);
  // The next envelope, without waiting; nothing when the queue is empty.
  std::optional<WsEnvelope> try_take();
  // Refuses later offers and discards what waits.
  void close();
  bool is_closed() const;

 private:
  mutable std::mutex mu_;  // serialises the bound check with the send
  std::size_t capacity_;
  std::function<void()> wake_;
  base::Channel<WsEnvelope> channel_;
};

// The outcome of one IDE tool call: its output, or its error text.
using IdeToolOutcome = std::expected<std::string, std::string>;
// The IDE's answer to a confirmation request.
struct ConfirmDecision {
  bool approved = false;
  std::uint32_t trust_uses = 0;
  bool operator==(const ConfirmDecision&) const = default;
};

// The calls of one connection that wait for the IDE: tool calls ("tool.invoke" → "tool.result")
// and confirmations ("tool.confirm_request" → "tool.confirm_response"), each a one-shot slot
// under its request id. The mutex is held only for one insert or removal. Any thread.
class IdePendingCalls {
 public:
  // Registers a slot under `id` (replacing an older one) and gives its future.
  std::future<IdeToolOutcome> wait_tool_result(const std::string& id);
  std::future<ConfirmDecision> wait_confirm(const std::string& id);

  // Completes the slot under `id` and removes it; false (and nothing changes) when none waits.
  bool deliver_tool_result(const std::string& id, IdeToolOutcome outcome);
  bool complete_confirm(const std::string& id, ConfirmDecision decision);
  // Removes the confirmation slot under `id` without completing it (its wait has given up).
  void forget_confirm(const std::string& id);

  std::size_t waiting_tool_calls() const;
  std::size_t waiting_confirms() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::promise<IdeToolOutcome>> tool_waiters_;       // guarded by mu_
  std::map<std::string, std::promise<ConfirmDecision>> confirm_waiters_;  // guarded by mu_
};

// The outcome that "tool.result" carries: `output` (empty when absent) when `ok`, else `error`
// or "tool failed".
IdeToolOutcome tool_outcome(const ToolResult& result);

// The capability list of the IDE that pushed its state last, process-wide: replaced whole by
// every "state.push", emptied when the IDE bridge of the latest chat run is uninstalled
// (ide_bridge.hpp); the bridge's gate reads it. Any thread.
void set_ide_capabilities(std::vector<std::string> capabilities);
std::vector<std::string> ide_capabilities();

}  // namespace zelt::core
