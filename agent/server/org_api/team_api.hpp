// The teams of the served project over HTTP, under /api/org/teams: an administrator lists them,
// creates one, reads one, changes its name, members and coordinator, reads its progress and moves
// it to the trash. The routes keep no state: each request resolves the project root, calls the
// team views and changes (ai/agent_org/teams/) and journals every change as an admin action of
// source "http". Unlike the other families, a refused request body is answered by the handler,
// after the access check, so a caller without credentials learns nothing from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/server/org_api/server_api_state.hpp"
#include "agent/server/router.hpp"

namespace zelt::agent_org {
struct TeamOpError;
}

namespace zelt::org_api {

// The cap of every team route's request body.
inline constexpr std::size_t kTeamBodyCap = 65'536;

// The kind fixes the status, the message id and its English text.
enum class TeamApiErrorKind : std::uint8_t { Invalid, NotFound, Conflict, Locked };

struct TeamApiError {
  std::string detail;
  TeamApiErrorKind kind = TeamApiErrorKind::Invalid;
};

// A team operation's error with its kind (Failed becomes Invalid).
TeamApiError team_api_error(const agent_org::TeamOpError& error);

// The error's status with {"detail", "error": the kind's text in the request's locale, "ok": false}.
server::Response team_error_reply(const server::HeaderList& headers, const TeamApiError& error);

// 400 {"error": the text of `id` in the request's locale, else `english`, "ok": false}.
server::Response team_bad_request(const server::HeaderList& headers, std::string_view id, std::string_view english);

// 400 / 500 {"error": text, "ok": false}.
server::Response bad_request_reply(std::string_view text);
server::Response internal_error_reply(std::string_view text);

// `status` {"ok": true, "team": value}.
server::Response team_ok_reply(nlohmann::json value, int status = 200);

// The project whose teams are served: the state's override when it is an existing folder ("项目目录
// 不存在: {path}" otherwise), else the configured project root (the state's snapshot, else the
// current configuration) when it is one ("未配置项目根（config.project_root）；无法定位
// .zelt-agent/org" otherwise). Both refusals are Invalid; the result is canonical.
std::expected<std::filesystem::path, TeamApiError> resolve_team_project_root(const ServerApiState& state);

// The admin action `action` of `source` in team `id`'s journal; a refusal is Invalid with the
// journal's text. The command line records its changes through the same journal step.
std::expected<void, TeamApiError> append_team_admin_journal(const std::filesystem::path& project_root,
                                                            std::string_view id, std::string_view source,
                                                            std::string_view action);

// GET and POST /api/org/teams, GET, PATCH and DELETE /api/org/teams/:id, GET
// /api/org/teams/:id/progress, all at admin level. Handlers run on the server's worker threads,
// where a change waits for the project's team administration lock (up to 10 s).
server::Router team_api_router(ServerApiState state);

}  // namespace zelt::org_api
