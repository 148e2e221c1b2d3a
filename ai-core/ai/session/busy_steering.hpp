// Steering a running turn: a message typed while the agent works, a "/steer" command, or a message
// the inbound pipeline takes for steering is recorded where the turn picks it up at its next step
// (the durable inbox when this process owns it, else the session's in-memory queue) and leaves
// traces for later learning; at each step the waiting steering is injected into the conversation.
// Also here: emptying everything the user queued, and the wording that turns a steering message
// into an explicit correction of the running instruction.
//
// All of it runs on the thread that owns the session; the inbox registry and the delegation
// mailbox are the only shared structures, each under its own lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/inbox/inbox_words.hpp"

namespace zelt::session {

struct Session;

// Records one steering message (trimmed; a blank one is ignored entirely). A correction (a stop
// request, a correction or an emphatic message) adds the note "用户纠偏：{}" to the post-turn notes
// once, a user entry to the decision log and a deviation record. With the inbox the text is
// mirrored under the session's steering key (WARN "on 模式纠偏入队失败：消息不会进入旧 steering
// 队列" under "inbox.shadow" when refused: it is then kept nowhere); without it the text joins
// the in-memory queue, whose 65th text drops the oldest. Running delegations get it in their
// mailbox (at most 32). The conversation shows "↪ 纠偏: {}".
void enqueue_steering(Session& session, std::string_view text);

// Records `text` as desktop steering in the inbox under the session's steering key (source
// "desktop:steer", kind steer, phase next_step); whether an entry was recorded. False at once
// without the inbox.
bool mirror_desktop_steer(Session& session, std::string_view text, inbox::InboxPriority priority);

// Injects the steering waiting for the turn's next step: with the inbox the pending next-step
// entries of "desktop:steer" under the steering key, then, during a remote turn, those of the
// remote source in the inbox its source names (the chat's busy queue), at most 16 of each, claimed
// and completed by "driver"; without it the in-memory queue (the inbox copies of mirrored texts
// consumed, a difference reported as "inject.desktop_steer"). Each reaches the conversation
// through the session's steering intake (SessionServices::inject_steering). A scheduled task run
// takes nothing from the inbox.
void inject_waiting_steering(Session& session);

// The end of a turn: the steering the user typed after the turn's last step (the desktop steering
// of the inbox, else the in-memory queue) is taken into the conversation now, so it stays in the
// order it was typed, before the next message, instead of following that message at the next
// turn's first step. A remote chat's busy-queue entries stay for the chat's own follow-up, and
// while calls wait for an answer nothing is taken (the step after the answer takes it).
// SessionServices::flush_turn_steering's built-in.
void settle_turn_steering(Session& session);

// Discards every queued follow-up ("desktop:queue" under the conversation id, else the agent id)
// and steering or context ("desktop:steer" under the steering key) of the session with the reason
// "queue_cleared", logs INFO "清空 Pending: followup={} steer/inject={}" under "inbox.discard" and
// resets the current request. The in-memory steering queue is the caller's to empty.
void clear_message_queue(Session& session);

// The steering text followed by a note that it corrects the running instruction, naming the
// change ("{old} → {new}", or the new fragment) when the rewrite finds one. None unless both the
// correction switch and the steering switch are on, or when detection rejects the pair.
std::optional<std::string> compose_correction_note(std::string_view current_instruction, std::string_view steering,
                                                   bool correction_enabled, bool steering_enabled);

}  // namespace zelt::session
