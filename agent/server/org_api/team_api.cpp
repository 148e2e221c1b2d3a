#include "agent/server/org_api/team_api.hpp"

#include <array>
#include <system_error>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/org_api/org_reply.hpp"
#include "agent/server/web_api/json_body.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/agent_org/teams/team_changes.hpp"
#include "ai/agent_org/teams/team_views.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"

namespace zelt::org_api {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

// In the order of TeamApiErrorKind.
constexpr std::array<OrgErrorText, 4> kTeamErrors{{
    {400, "server-team-err-invalid", "Invalid team request"},
    {404, "server-team-err-not-found", "Team not found"},
    {409, "server-team-err-conflict", "Team request conflict"},
    {423, "server-team-err-locked", "Team admin lock is busy; try again later"},
}};

using TeamBody = std::expected<agent_org::TeamSpec, Response>;

std::optional<Response> team_access(const ServerApiState& state, const Request& request) {
  if (server::check_admin_auth(request, state.admin_token)) return std::nullopt;
  return org_unauthorized_reply();
}

// The body's refusal as the handler answers it: "{invalid body}: {the framework's text}".
Response invalid_body_reply(const Request& request, const Response& refusal) {
  return bad_request_reply(web_api::localize_message(web_api::request_locale(request.headers),
                                                     "server-team-err-invalid-body", "Invalid request body") +
                           ": " + refusal.body);
}

// A change made whose journal entry failed: 500 "{text}: {journal error}"; the change stays.
Response audit_failed_reply(const Request& request, std::string_view id, std::string_view english,
                            const TeamApiError& journal) {
  return internal_error_reply(web_api::localize_message(web_api::request_locale(request.headers), id, english) + ": " +
                              journal.detail);
}

config::AiConfig team_config(const ServerApiState& state) {
  return state.config ? *state.config : config_store::current_ai_config();
}

Response team_json_reply(std::string_view key, json value) {
  return web_api::json_reply(200, json{{key, std::move(value)}, {"ok", true}});
}

Response list_teams_route(const ServerApiState& state, const Request& request) {
  if (auto refused = team_access(state, request)) return std::move(*refused);
  const auto root = resolve_team_project_root(state);
  if (!root) return team_error_reply(request.headers, root.error());
  auto teams = agent_org::list_teams(*root);
  if (!teams) return team_error_reply(request.headers, team_api_error(teams.error()));
  return team_json_reply("teams", record::to_json(*teams));
}

Response create_team_route(const ServerApiState& state, const Request& request, const TeamBody& body) {
  if (auto refused = team_access(state, request)) return std::move(*refused);
  if (!body) return invalid_body_reply(request, body.error());
  const auto root = resolve_team_project_root(state);
  if (!root) return team_error_reply(request.headers, root.error());
  auto detail = agent_org::create_team(*root, team_config(state), *body);
  if (!detail) return team_error_reply(request.headers, team_api_error(detail.error()));
  if (auto journal = append_team_admin_journal(*root, detail->id, "http", "create"); !journal)
    return audit_failed_reply(request, "server-team-err-audit-create-failed", "Team created, but the audit entry failed",
                              journal.error());
  return team_ok_reply(record::to_json(*detail), 201);
}

Response get_team_route(const ServerApiState& state, const Request& request, const std::string& id) {
  if (auto refused = team_access(state, request)) return std::move(*refused);
  const auto root = resolve_team_project_root(state);
  if (!root) return team_error_reply(request.headers, root.error());
  auto detail = agent_org::show_team(*root, id);
  if (!detail) return team_error_reply(request.headers, team_api_error(detail.error()));
  return team_ok_reply(record::to_json(*detail));
}

Response update_team_route(const ServerApiState& state, const Request& request, const std::string& id,
                           const TeamBody& body) {
  if (auto refused = team_access(state, request)) return std::move(*refused);
  if (!body) return invalid_body_reply(request, body.error());
  const auto root = resolve_team_project_root(state);
  if (!root) return team_error_reply(request.headers, root.error());
  agent_org::TeamSpec change = *body;
  change.id = id;  // the path names the team; the body's id is not read
  auto detail = agent_org::update_team(*root, team_config(state), change);
  if (!detail) return team_error_reply(request.headers, team_api_error(detail.error()));
  if (auto journal = append_team_admin_journal(*root, detail->id, "http", "update"); !journal)
    return audit_failed_reply(request, "server-team-err-audit-update-failed", "Team updated, but the audit entry failed",
                              journal.error());
  return team_ok_reply(record::to_json(*detail));
}

Response delete_team_route(const ServerApiState& state, const Request& request, const std::string& id,
                           const web_api::TeamDeleteQuery& query) {
  if (auto refused = team_access(state, request)) return std::move(*refused);
  if (!query.yes)
    return team_bad_request(
        request.headers, "server-team-err-delete-requires-yes",
        "Deleting a team requires yes=true (it only moves to .zelt-agent/org/.trash/ and can be restored)");
  const auto root = resolve_team_project_root(state);
  if (!root) return team_error_reply(request.headers, root.error());
  // Recorded before the team is looked up, so the request stays on record whatever follows.
  if (auto journal = append_team_admin_journal(*root, id, "http", "delete_requested"); !journal)
    return team_error_reply(request.headers, journal.error());
  auto message = agent_org::delete_team(*root, id,
                                        query.force ? agent_org::OpenWorkItems::Allow : agent_org::OpenWorkItems::Refuse);
  if (!message) return team_error_reply(request.headers, team_api_error(message.error()));
  return web_api::json_reply(200, json{{"deleted", true}, {"id", id}, {"message", *message}, {"ok", true}});
}

Response team_progress_route(const ServerApiState& state, const Request& request, const std::string& id) {
  if (auto refused = team_access(state, request)) return std::move(*refused);
  const auto root = resolve_team_project_root(state);
  if (!root) return team_error_reply(request.headers, root.error());
  auto progress = agent_org::team_progress(*root, id);
  if (!progress) return team_error_reply(request.headers, team_api_error(progress.error()));
  return team_json_reply("progress", record::to_json(*progress));
}

TeamBody read_team_body(const Request& request) {
  return web_api::read_json_body<agent_org::TeamSpec>(request, kTeamBodyCap);
}

std::expected<fs::path, TeamApiError> existing_folder(const fs::path& path, std::string detail) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return std::unexpected(TeamApiError{std::move(detail), TeamApiErrorKind::Invalid});
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::unexpected(TeamApiError{std::move(detail), TeamApiErrorKind::Invalid});
  return canonical;
}

}  // namespace

TeamApiError team_api_error(const agent_org::TeamOpError& error) {
  using agent_org::TeamOpErrorKind;
  const TeamApiErrorKind kind = error.kind == TeamOpErrorKind::NotFound   ? TeamApiErrorKind::NotFound
                                : error.kind == TeamOpErrorKind::Conflict ? TeamApiErrorKind::Conflict
                                : error.kind == TeamOpErrorKind::Locked   ? TeamApiErrorKind::Locked
                                                                          : TeamApiErrorKind::Invalid;
  return {error.message, kind};
}

Response team_error_reply(const server::HeaderList& headers, const TeamApiError& error) {
  const OrgErrorText& text = kTeamErrors.at(static_cast<std::size_t>(error.kind));
  return org_error_reply(headers, text.status, text.id, text.english, error.detail);
}

Response team_bad_request(const server::HeaderList& headers, std::string_view id, std::string_view english) {
  return org_error_reply(headers, 400, id, english);
}

Response bad_request_reply(std::string_view text) {
  return web_api::json_reply(400, json{{"error", text}, {"ok", false}});
}

Response internal_error_reply(std::string_view text) {
  return web_api::json_reply(500, json{{"error", text}, {"ok", false}});
}

Response team_ok_reply(json value, int status) {
  return web_api::json_reply(status, json{{"ok", true}, {"team", std::move(value)}});
}

std::expected<fs::path, TeamApiError> resolve_team_project_root(const ServerApiState& state) {
  if (state.project_root)
    return existing_folder(*state.project_root, "项目目录不存在: " + state.project_root->string());
  const auto configured = config::configured_project_root(team_config(state));
  constexpr std::string_view kNoRoot = "未配置项目根（config.project_root）；无法定位 .zelt-agent/org";
  if (!configured) return std::unexpected(TeamApiError{std::string(kNoRoot), TeamApiErrorKind::Invalid});
  return existing_folder(*configured, std::string(kNoRoot));
}

std::expected<void, TeamApiError> append_team_admin_journal(const fs::path& project_root, std::string_view id,
                                                            std::string_view source, std::string_view action) {
  auto written = agent_org::journal_admin_action(project_root, id, source, action);
  if (!written) return std::unexpected(TeamApiError{std::move(written.error().message), TeamApiErrorKind::Invalid});
  return {};
}

server::Router team_api_router(ServerApiState state) {
  server::Router router;
  router.add(Method::Get, "/api/org/teams", [state](const Request& request) { return list_teams_route(state, request); });
  router.add(Method::Post, "/api/org/teams",
             [state](const Request& request) { return create_team_route(state, request, read_team_body(request)); });
  router.add_with_parameters(Method::Get, "/api/org/teams/:id",
                             [state](const Request& request, const std::vector<std::string>& p) {
                               return get_team_route(state, request, p.at(0));
                             });
  router.add_with_parameters(Method::Patch, "/api/org/teams/:id",
                             [state](const Request& request, const std::vector<std::string>& p) {
                               return update_team_route(state, request, p.at(0), read_team_body(request));
                             });
  // The query is the framework's: an unreadable one is refused before the access check.
  router.add_with_parameters(Method::Delete, "/api/org/teams/:id",
                             [state](const Request& request, const std::vector<std::string>& p) {
                               auto query = server::read_query<web_api::TeamDeleteQuery>(request);
                               if (!query) return std::move(query.error());
                               return delete_team_route(state, request, p.at(0), *query);
                             });
  router.add_with_parameters(Method::Get, "/api/org/teams/:id/progress",
                             [state](const Request& request, const std::vector<std::string>& p) {
                               return team_progress_route(state, request, p.at(0));
                             });
  return router;
}

}  // namespace zelt::org_api
