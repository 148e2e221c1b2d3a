// How a user message that starts a turn relates to the work the session already has. An idle
// session (no current request) takes the message as its new request; a session with one cuts the
// message into its requests, weighs each one's intent against the task board and the work state,
// and hands every segment with a handling kind to the message pipeline's queue handler
// (SessionServices::handle_message_segment), which alone decides what becomes of it. Also the
// keyword list that the current request carries beside its description. Driver thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/session/steering_state.hpp"

namespace zelt::session {

struct Session;

// The handling kind (0, 1 or 2) the queue handler takes for an intent code 0 to 8:
// 0→1, 1→2, 2→2, 3→0, 4→0, 5→0, 6→1, 7→2, 8→1. A code beyond 8 is handled as 8.
std::uint8_t receipt_handling_kind(std::uint8_t intent_code);

// The sorted, distinct keywords of `text`: its words (ingress::intent_words) that are no stop
// word, the path components of at least 2 bytes of those holding "/" or ".", and every adjacent
// pair of characters of a word of three or more letters beyond ASCII that is no stop word. Pure.
std::vector<std::string> extract_request_keywords(std::string_view text);

// Whether the session has a current request: a description, or a held request record.
bool has_current_request(const CurrentRequest& request);

// Replaces the request's description by `text` and its keywords by extract_request_keywords.
void set_request_description(CurrentRequest& request, std::string_view text);

// What a segment of a message does to the session's current request, by its handling kind: 1 (a
// new topic, a question, a general message) makes it the request ("用户请求: {segment}"); 2 (an
// urgent interrupt, a return to the work, a go-on) concerns the request in hand, which takes the
// segment's keywords beside its own; 0 (a pause or a detour) leaves the request as it is, to be
// taken up again. The turn that started on the message answers it whole, so the segment is
// neither queued nor injected a second time. INFO "收到消息 · 判据={receipt}：segment=\"{}\"
// 任务描述=\"{}\"" under "ai.queue"; answers the receipt: "新请求", "并入当前请求" or
// "当前请求不变".
std::string handle_request_segment(CurrentRequest& request, std::string_view segment, std::uint8_t kind);

// The receipt of `message` at the start of its turn, after the message pipeline took it in. Idle:
// INFO "收到消息 · 判据=空闲（直接处理）：current=false 任务描述=\"\"" under "ai.queue" and the
// description "用户请求: {message}". Otherwise each segment (ingress::split_message_segments, or
// the whole message when it is one) goes to the queue handler in order with the kind of its
// intent under the session's board and work state. The turn handles the whole message either way.
void decide_message_receipt(Session& session, std::string_view message);

}  // namespace zelt::session
