// What the remote runtime keeps about the progress reporting of running chat turns: where each
// progress chat ("telegram:", "wechat:", "ilink:") goes, the iLink reply contexts, the progress
// record of each running turn and the delivery bookkeeping the final-reply senders read. Each
// table sits behind its own mutex, keyed by the whole source text; no operation holds two of them
// at once or sends while holding one. Also the thread's progress source: which chat the running
// turn on this thread reports to. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace zelt::session {

struct RemoteRuntime;

namespace channel_target {
struct Telegram {
  std::string bot_token;  // trimmed, never empty
  std::int64_t chat_id = 0;  // negative for groups
  bool operator==(const Telegram&) const = default;
};
struct Wecom {
  std::string user_id;  // after "wechat:", never empty
  bool operator==(const Wecom&) const = default;
};
struct Ilink {
  std::string user_id;  // after "ilink:", never empty
  bool operator==(const Ilink&) const = default;
};
}  // namespace channel_target

// The destination a progress chat resolves to.
using ChannelTarget = std::variant<channel_target::Telegram, channel_target::Wecom, channel_target::Ilink>;

// The three texts the iLink poller registers for a chat; handed to its sender unchanged.
struct IlinkReplyContext {
  std::string first;
  std::string second;
  std::string third;
  bool operator==(const IlinkReplyContext&) const = default;
};

// The progress record of one chat's running turn.
struct ProgressState {
  std::optional<std::int64_t> status_message_id;  // the live Telegram status message
  std::string last_status_text;
  std::string thinking_buffer;  // reasoning of the current streaming round
  std::optional<std::string> latest_summary;
  std::optional<std::string> last_summary_key;  // of the last summary delivered
  ChannelTarget target;
  std::chrono::steady_clock::time_point started_at;
  std::optional<std::chrono::steady_clock::time_point> status_updated_at;
  std::optional<std::chrono::steady_clock::time_point> summary_sent_at;
  std::size_t thinking_sent_chars = 0;
  std::uint32_t thinking_segments = 0;
};

// A fresh record for a turn that starts at `now`.
ProgressState new_progress_state(ChannelTarget target, std::chrono::steady_clock::time_point now);

template <typename T>
struct ProgressTable {
  mutable std::mutex mu;
  T value;  // guarded by mu
};

struct ChannelProgressState {
  ProgressTable<std::map<std::string, IlinkReplyContext, std::less<>>> ilink_contexts;
  ProgressTable<std::map<std::string, ProgressState, std::less<>>> states;
  // Sources with at least one delivered direct send since their last inbound message.
  ProgressTable<std::set<std::string, std::less<>>> direct_sent;
  // Sources whose empty final reply another component promised to deliver later.
  ProgressTable<std::set<std::string, std::less<>>> claimed_final;
  ProgressTable<std::map<std::string, std::string, std::less<>>> last_direct_text;
};

// Takes the source's record out of the table (an operation works on it without the lock), and
// puts a record back, replacing whatever the table holds by then.
std::optional<ProgressState> take_progress_state(ChannelProgressState& progress, std::string_view source);
void put_progress_state(ChannelProgressState& progress, std::string_view source, ProgressState state);

// The delivery bookkeeping: `take_*` removes the entry and says whether it was there.
bool take_direct_sent(ChannelProgressState& progress, std::string_view source);
void clear_direct_sent(ChannelProgressState& progress, std::string_view source);
bool take_claimed_final(ChannelProgressState& progress, std::string_view source);
void clear_claimed_final(ChannelProgressState& progress, std::string_view source);
void clear_last_direct_text(ChannelProgressState& progress, std::string_view source);
// Books a delivered direct send: the source joins the direct-sent set, then `text` becomes its
// last direct text (one lock after the other).
void book_direct_send(ChannelProgressState& progress, std::string_view source, std::string_view text);

// The calling thread's progress source, stamped with `runtime`'s generation; nothing empties it.
void set_progress_source(std::optional<std::string_view> source, const RemoteRuntime& runtime);
// Nothing without an installed runtime, with an empty slot, or with a slot of another runtime's
// generation; otherwise a copy of the source.
std::optional<std::string> current_progress_source();
// Empties the slot only while it holds exactly `source` with `runtime`'s generation.
void clear_progress_source_if(std::string_view source, const RemoteRuntime& runtime);

}  // namespace zelt::session
