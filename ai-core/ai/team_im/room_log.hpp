// The log of a team room: one compact JSON line per event in `<org dir>/rooms/<room>.jsonl`,
// only ever appended to, and its short rendering for the chat. Event texts come from outside
// (chat messages, work-item titles and notes), so they are masked and cut before they are written.
// Any thread; each event is one append.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_org/team_room.hpp"

namespace zelt::team_im {

// The room every chat of an organisation talks in until it is bound to a work item.
inline constexpr std::string_view kLobbyRoom = "lobby";

// The longest event text kept, in characters, and the mark put after a cut one.
inline constexpr std::size_t kRoomTextLimit = 4000;
inline constexpr std::string_view kRoomTextCutMark = "…（截断）";

// `<org dir>/rooms/<room>.jsonl` when `org_id` and then `room` (both trimmed) pass the
// organisation id check; otherwise that check's text.
std::expected<std::filesystem::path, std::string> room_log_path(const std::filesystem::path& project_root,
                                                                std::string_view org_id, std::string_view room);

// `text` with its secrets masked; when that holds more than kRoomTextLimit characters, its first
// kRoomTextLimit characters followed by kRoomTextCutMark.
std::string clip_room_text(std::string_view text);

// Appends the event {ts: the local time now in RFC 3339 form, kind and actor trimmed, text through
// clip_room_text, work_item_id when given} to the room's log, creating the `rooms` folder. The
// path check's or the append's error text.
std::expected<void, std::string> append_room_event(const std::filesystem::path& project_root, std::string_view org_id,
                                                   std::string_view room, std::string_view kind,
                                                   std::string_view actor, std::string_view text,
                                                   std::optional<std::string_view> work_item_id);

// The last events of the room in file order: one when `n` is 0, else at most min(n, 100). Lines
// that do not read as events are passed over; a missing or unreadable log (or a refused id) has
// none.
std::vector<agent_org::RoomEvent> read_room_events(const std::filesystem::path& project_root, std::string_view org_id,
                                                   std::string_view room, std::size_t n);

// The HH:MM:SS column of an RFC 3339 time: the first eight characters of what stands after the
// first "T" and before the first "Z" or "+"; the first eight of the whole text when it has no "T".
std::string short_event_time(std::string_view ts);

// read_room_events as lines "- [{short time}] {actor} {kind}: {text}" (line breaks in the text
// become spaces) joined by line feeds; "（房间暂无记录）" when there are none.
std::string render_room_log(const std::filesystem::path& project_root, std::string_view org_id,
                            std::string_view room, std::size_t n);

}  // namespace zelt::team_im
