// The file record of `remote_cursors.json` in the `ai` folder of the data directory: the chat
// pollers' resume positions and their duplicate filter, the ids of the inbound messages each
// channel account has already taken in (the Telegram update loop, the personal WeChat long poll),
// so that a message delivered twice is handled once. The cursor store loads, prunes and saves it;
// this file fixes the record (the cursor store) and its written form: two-space indented JSON, `cursors` first, then
// `seen`, an empty object as a bare `{}`. Pure; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::remote {

// One inbound message already handled.
struct SeenMessage {
  std::string id;       // as the channel gives it, trimmed; never empty
  std::int64_t at = 0;  // Unix seconds when first recorded; 0 when the clock read before 1970
  bool operator==(const SeenMessage&) const = default;
};
constexpr auto record_fields(record::of<SeenMessage>) {
  return record::describe<SeenMessage>("SeenMessage", record::field("id", &SeenMessage::id),
                                       record::field("at", &SeenMessage::at));
}

struct CursorStore {
  std::map<std::string, std::string> cursors;  // poller key -> resume position
  // Channel-account key ("<channel>:<16 hex digits>") -> its handled messages, oldest first.
  std::map<std::string, std::vector<SeenMessage>> seen;
  bool operator==(const CursorStore&) const = default;
};
constexpr auto record_fields(record::of<CursorStore>) {
  using F = CursorStore;
  return record::describe<F>("CursorStore", record::defaults, record::field("cursors", &F::cursors),
                             record::field("seen", &F::seen));
}

// `ai/remote_cursors.json` in the data directory.
std::filesystem::path remote_cursors_path();

// The file's text: indented by two spaces per level, members in the order above.
std::string cursor_store_to_text(const CursorStore& file);

// Reads the file's text; a missing member is empty.
Result<CursorStore> cursor_store_from_json(std::string_view text);

}  // namespace zelt::remote
