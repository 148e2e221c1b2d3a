// Generated media (images, speech, video, documents) that follow a remote turn's reply to its
// chat. Tools park each file with push_outbound_media under the source the calling thread's turn
// serves; once the channel worker has sent the turn's text it flushes the source, which takes
// the parked files out and delivers them. Only Telegram receives files; for any other source they
// are counted in the log and stay on disk. Delivered files are not deleted. Log target
// "outbound_media".
//
// Any thread: the table's mutex is held only to append or take a list, never while uploading.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "ai/session/remote_runtime.hpp"

namespace zelt::remote {

inline constexpr std::chrono::milliseconds kOutboundMediaPause{120};
inline constexpr std::chrono::seconds kOutboundMediaTimeout{120};

// Parks `media` under the current thread's turn target on the installed runtime; dropped without
// a word when the thread has no current target (none set, or set under a replaced runtime).
void push_outbound_media(session::OutboundMedia media);

// Takes the source's parked files out of `runtime` and delivers them (deliver_outbound_media).
void flush_outbound_media(session::RemoteRuntime& runtime, std::string_view source);

// Waits between two uploads to one chat; tests pass one that only counts.
using MediaPause = std::function<void(std::chrono::milliseconds)>;

// Delivers `media` to the chat of `source`, in order. A Telegram source ("telegram:" with a
// signed 64-bit chat id; any other rest ends silently) uploads each file with the send method of
// its kind (sendPhoto, sendAudio, sendVideo, sendDocument) and its caption, with the bot token of
// the runtime's snapshot, else of the configuration (WARN "Telegram token 未配置，跳过媒体投递"
// without one); a missing file is reported and skipped at once, a failed upload reported, and
// `pause` runs 120 ms after every upload. Any other source logs INFO
// "渠道 {source} 暂不支持自动媒体投递（{count} 个文件）". Nothing for an empty list.
void deliver_outbound_media(session::RemoteRuntime& runtime, std::string_view source,
                            const std::vector<session::OutboundMedia>& media, const MediaPause& pause = {});

}  // namespace zelt::remote
