// The cursor store of the polling chat bots: per channel account, the position a receive loop
// resumes from after a restart and the ids of the messages it already handed on, so a message is
// never handled twice. The store lives only in `remote_cursors.json` (remote_cursor_file.hpp) and
// is loaded anew by every operation; the writing operations hold the sibling lock file, waited for
// without a limit, across load, change and save (without it when it cannot be opened). Logs under
// "remote.cursor". Bot threads of any process of the data directory; never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/remote/remote_cursor_file.hpp"
#include "base/error.hpp"
#include "base/file_lock.hpp"

namespace zelt::remote {

// Seen ids older than this many seconds are dropped on every load by an operation.
inline constexpr std::int64_t kSeenMessageMaxAgeSecs = 604800;
// At most this many seen ids are kept per key; the oldest go first.
inline constexpr std::size_t kSeenMessageLimit = 2000;

// Takes the store's lock, waiting until it is granted; closing the handle releases it.
Result<base::FileLock> lock_remote_cursors();

// The store; empty when the file is missing or unreadable (a file that does not parse is reported
// with one WARN line and left in place until the next save).
CursorStore load_remote_cursors();
// Writes the store atomically; a failure is logged at WARN and otherwise ignored.
void save_remote_cursors(const CursorStore& store);

// `channel` + ":" + the first 16 hexadecimal digits of the SHA-256 digest of `account`; the
// account text itself is never stored.
std::string remote_cursor_key(std::string_view channel, std::string_view account);

// Drops seen ids older than kSeenMessageMaxAgeSecs and all but the newest kSeenMessageLimit of
// each key, then the keys left without ids.
void prune_seen_messages(CursorStore& store);

// The non-empty cursor of the account, read without the lock.
std::optional<std::string> get_remote_cursor(std::string_view channel, std::string_view account);
// Stores `cursor` for the account, replacing an earlier one; an empty cursor does nothing.
void set_remote_cursor(std::string_view channel, std::string_view account, std::string_view cursor);
// Removes the account's cursor, so its loop starts from the beginning; nothing when it has none.
void clear_remote_cursor(std::string_view channel, std::string_view account);
// Records the trimmed `message_id` for the account: true when it had been recorded before (the
// caller then skips the message); false for a new id and for a blank one (nothing recorded).
bool mark_remote_message_seen(std::string_view channel, std::string_view account, std::string_view message_id);

// The account under which the platforms that push their messages to the remote listener (WeCom
// "wechat", "lark", "slack", "discord", "dingtalk", "whatsapp") keep their delivered ids: one key a
// platform, beside the pollers' keys in the same record.
inline constexpr std::string_view kCallbackSeenAccount = "callback";
// Records a callback's `message_id` (the platform's own id with the prefix the inbound message
// carries: "event:…", "msg:…", "interaction:…") under `platform`: true when it had been recorded
// before, so the delivery is a replay or a re-delivery that the caller acknowledges without a
// turn. Kept as long as every seen id (kSeenMessageMaxAgeSecs), far beyond the callbacks'
// signature window.
bool mark_callback_message_seen(std::string_view platform, std::string_view message_id);

// A message time stamp in Unix seconds from a JSON integer or a decimal text (trimmed, an optional
// sign): none for anything else and for 0 or below; a value above 10000000000 counts as
// milliseconds and is divided by 1000.
std::optional<std::int64_t> unix_seconds_from_json(const nlohmann::json& value);

}  // namespace zelt::remote
