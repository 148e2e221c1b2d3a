#include "ai/team_im/room_log.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::team_im {
namespace {

constexpr std::size_t kMostEventsShown = 100;

// The text on one line: each CR LF, LF or CR becomes one space.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
  }
  return out;
}

}  // namespace

std::expected<std::filesystem::path, std::string> room_log_path(const std::filesystem::path& project_root,
                                                                std::string_view org_id, std::string_view room) {
  const auto org = agent_org::validate_org_id(org_id);
  if (!org) return std::unexpected(org.error());
  const auto name = agent_org::validate_org_id(room);
  if (!name) return std::unexpected(name.error());
  auto dir = agent_org::org_dir(project_root, *org);
  if (!dir) return std::unexpected(dir.error());
  return *dir / "rooms" / (*name + ".jsonl");
}

std::string clip_room_text(std::string_view text) {
  return base::cut_chars(log::redact_secrets_in_text(text), kRoomTextLimit, kRoomTextCutMark);
}

std::expected<void, std::string> append_room_event(const std::filesystem::path& project_root, std::string_view org_id,
                                                   std::string_view room, std::string_view kind,
                                                   std::string_view actor, std::string_view text,
                                                   std::optional<std::string_view> work_item_id) {
  const auto path = room_log_path(project_root, org_id, room);
  if (!path) return std::unexpected(path.error());
  const agent_org::RoomEvent event{.ts = base::local_rfc3339_at(base::WallTime::clock::now()),
                             .kind = std::string(base::trim_unicode_space(kind)),
                             .actor = std::string(base::trim_unicode_space(actor)),
                             .text = clip_room_text(text),
                             .work_item_id = work_item_id ? std::optional<std::string>(*work_item_id) : std::nullopt};
  return agent_org::append_jsonl(*path, record::to_json(event));
}

std::vector<agent_org::RoomEvent> read_room_events(const std::filesystem::path& project_root, std::string_view org_id,
                                                   std::string_view room, std::size_t n) {
  const auto path = room_log_path(project_root, org_id, room);
  if (!path) return {};
  auto events = agent_org::read_room_log(*path);
  if (!events) return {};
  const std::size_t keep = n == 0 ? 1 : std::min(n, kMostEventsShown);
  if (events->size() > keep) events->erase(events->begin(), events->end() - static_cast<std::ptrdiff_t>(keep));
  return std::move(*events);
}

std::string short_event_time(std::string_view ts) {
  std::string_view clock = ts;
  if (const auto t = ts.find('T'); t != std::string_view::npos) {
    clock = ts.substr(t + 1);
    clock = clock.substr(0, clock.find_first_of("Z+"));
  }
  return std::string(base::prefix_chars(clock, 8));
}

std::string render_room_log(const std::filesystem::path& project_root, std::string_view org_id,
                            std::string_view room, std::size_t n) {
  const auto events = read_room_events(project_root, org_id, room, n);
  if (events.empty()) return "（房间暂无记录）";
  std::string out;
  for (const auto& e : events) {
    if (!out.empty()) out += '\n';
    out += "- [" + short_event_time(e.ts) + "] " + e.actor + " " + e.kind + ": " + one_line(e.text);
  }
  return out;
}

}  // namespace zelt::team_im
