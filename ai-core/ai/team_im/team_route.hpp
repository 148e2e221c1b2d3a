// Which organisation, channel and room an outside chat talks in: the project's bindings of chat
// sources to work-item rooms (`<project>/.zelt-agent/team_im_bindings.json`) and the one route
// finder every team-chat operation asks. Nothing is cached: each call reads `org.json` of every
// organisation of the project and the bindings file afresh. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_org/team_room.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::team_im {

// Where a chat source talks: the one organisation channel that lists it and, when its binding is
// still valid, the work-item room it is bound to (absent: the lobby).
struct TeamRoute {
  std::string org_id;
  std::string channel_id;
  std::string mode;
  // The channel's `default_role` trimmed, or the organisation's coordinator when that is blank.
  std::string default_role;
  std::vector<std::string> allowed_roles;
  std::vector<std::string> members;
  // The agent of the first role whose id is default_role; absent when no role has that id.
  std::optional<std::string> role_agent;
  std::optional<std::string> room_id;
  bool notify = true;
  bool operator==(const TeamRoute&) const = default;
};

// `<project>/.zelt-agent/team_im_bindings.json`.
std::filesystem::path team_bindings_path(const std::filesystem::path& project_root);

// The stored bindings; a missing, unreadable or unparsable file (one bad binding spoils the whole
// file) gives none, without a message: the next save replaces it.
std::vector<agent_org::TeamBinding> load_team_bindings(const std::filesystem::path& project_root);

// Replaces the file whole with `bindings` (indented, two spaces, keys in declaration order)
// through the organisation files' atomic writer; its error text is returned unchanged.
std::expected<void, std::string> save_team_bindings(const std::filesystem::path& project_root,
                                                    std::span<const agent_org::TeamBinding> bindings);

// Loads the bindings, lets `change` edit them and saves them, all under the sibling lock
// `team_im_bindings.json.lock`, waited for, so two chats that bind at the same moment (threads or
// processes) each keep their change. The lock's or the save's error text; `change` runs on the
// calling thread, which must not be a network thread.
std::expected<void, std::string> change_team_bindings(
    const std::filesystem::path& project_root, const std::function<void(std::vector<agent_org::TeamBinding>&)>& change);

// The route of `source` (trimmed; its channel kind is the text before the first ":"): the one
// channel, in every organisation that loads and allows that kind, whose `im_sources` lists the
// source exactly. No match gives none; two or more give none and the WARN (target `ai.team_im`)
// "source {source} 同时匹配 {count} 个团队频道，拒绝自动绑定: {org}/{channel}, …". The room
// comes from the source's first binding when it names the same organisation and channel and a
// room that is the room key of one of the organisation's work items; otherwise the lobby, and the
// stale binding stays in the file.
std::optional<TeamRoute> resolve_team_route(const std::filesystem::path& project_root, std::string_view source);

// Whether the configuration names a project, `source` has a route there and the route's channel
// mode is exactly "open": such a chat passes the direct-message pairing gate.
bool source_in_open_team_channel(const config::AiConfig& config, std::string_view source);

// Makes source_in_open_team_channel the remote bots' pairing-gate check. Call once at start-up.
void install_open_team_channel_gate();

}  // namespace zelt::team_im
