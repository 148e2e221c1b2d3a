// The chat side of an organisation: the bindings of chat channels to organisations and their
// work-item rooms (`team_im_bindings.json` in the project's `.zelt-agent` folder, written whole as
// indented text), and the events of a team room (one compact line each in `rooms/<room>.jsonl`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::agent_org {

// One chat source bound, through one channel of an organisation, to one of its work-item rooms
// (`room_id` absent or blank: the organisation's lobby). All five keys are written, an absent
// `room_id` as null.
struct TeamBinding {
  std::string source;
  std::string org_id;
  std::string channel_id;
  std::optional<std::string> room_id;
  std::string updated_at;
  bool operator==(const TeamBinding&) const = default;
};
constexpr auto record_fields(record::of<TeamBinding>) {
  using B = TeamBinding;
  return record::describe<B>("TeamBinding", record::field("source", &B::source), record::field("org_id", &B::org_id),
                             record::field("channel_id", &B::channel_id),
                             record::field("room_id", &B::room_id, record::default_value),
                             record::field("updated_at", &B::updated_at));
}

struct BindingFile {
  std::vector<TeamBinding> bindings;
  bool operator==(const BindingFile&) const = default;
};
constexpr auto record_fields(record::of<BindingFile>) {
  using F = BindingFile;
  return record::describe<F>("BindingFile", record::field("bindings", &F::bindings, record::default_value));
}

// One event of a team room: when, what kind, who, its text and the work item it concerns.
struct RoomEvent {
  std::string ts;
  std::string kind;
  std::string actor;
  std::string text;
  std::optional<std::string> work_item_id;
  bool operator==(const RoomEvent&) const = default;
};
constexpr auto record_fields(record::of<RoomEvent>) {
  using E = RoomEvent;
  return record::describe<E>("RoomEvent", record::field("ts", &E::ts), record::field("kind", &E::kind),
                             record::field("actor", &E::actor), record::field("text", &E::text),
                             record::field("work_item_id", &E::work_item_id, record::default_value, record::skip_if_none));
}

// The event's line in the room log, without its line feed: compact, built as a generic value, so
// the keys stand in ascending byte order (`actor`, `kind`, `text`, `ts`, `work_item_id`).
std::string room_event_line(const RoomEvent& event);

// The events of a room log in file order. A line that does not read as an event (an empty one
// included) is passed over without a message, so one broken line costs only itself; a missing log
// has no events. Fails only for a log that exists but cannot be read.
Result<std::vector<RoomEvent>> read_room_log(const std::filesystem::path& log);

}  // namespace zelt::agent_org
