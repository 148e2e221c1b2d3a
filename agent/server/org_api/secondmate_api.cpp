#include "agent/server/org_api/secondmate_api.hpp"

#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/server/org_api/secondmate_worker.hpp"
#include "agent/server/web_api/json_body.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/thread_name.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::org_api {

namespace {

using agent_org::SecondmateJobRequest;
using agent_org::SecondmateJobStatus;
using server::Method;
using server::Request;
using server::Response;

constexpr std::size_t kJobBodyCap = 262'144;
constexpr std::size_t kMaxJobs = 64;
constexpr std::size_t kMaxContextPaths = 8;
constexpr std::size_t kMaxIdFieldBytes = 128;
constexpr std::uint64_t kMaxJobTokens = 2'000'000;
constexpr auto kJobLifetime = std::chrono::seconds(86'400);

Response secondmate_error(int status, std::string_view text) {
  return Response::json(status, nlohmann::json{{"error", text}}.dump());
}

Response status_reply(int status, const SecondmateJobStatus& job) {
  return Response::json(status, record::to_text_compact(job));
}

bool is_active(const SecondmateJobStatus& status) { return status.status == "queued" || status.status == "running"; }

// The id fields share one rule: not blank once trimmed, at most 128 bytes as sent.
std::optional<std::string> check_id_field(std::string_view name, std::string_view value) {
  if (base::is_unicode_blank(value) || value.size() > kMaxIdFieldBytes) return fmt::format("invalid {}", name);
  return std::nullopt;
}

void set_status_word(SecondmateJobStatus& status, std::string_view word) {
  status.status = std::string(word);
  status.progress = std::string(word);
  status.updated_at = base::now_local_timestamp();
}

Response secondmate_health(const SecondmateApiState& state, const Request& request) {
  if (!check_secondmate_access(state, request)) return secondmate_error(401, "secondmate token required");
  std::vector<std::string> keys;
  for (const auto& [key, path] : *state.workspaces) keys.push_back(key);  // the map keeps them sorted
  nlohmann::json health;
  health["capabilities"] = nlohmann::json::array({"report"});
  health["ok"] = true;
  health["version"] = ZELT_PROGRAM_VERSION;
  health["workspace_keys"] = keys;
  return Response::json(200, health.dump());
}

Response secondmate_create_job(const SecondmateApiState& state, const Request& request) {
  auto body = web_api::read_json_body<SecondmateJobRequest>(request, kJobBodyCap);
  if (!body) return std::move(body.error());
  if (!check_secondmate_access(state, request)) return secondmate_error(401, "secondmate token required");
  if (auto refused = validate_secondmate_job(*body, state)) return secondmate_error(400, *refused);

  const std::string job_id = body->job_id;
  SecondmateJobStatus created;
  base::CancelFlag cancel = base::make_cancel_flag();
  {
    std::lock_guard lock(state.jobs->mu);
    auto& jobs = state.jobs->jobs;
    const auto now = state.now();
    std::erase_if(jobs, [&](const auto& item) { return now - item.second.started >= kJobLifetime; });
    if (auto found = jobs.find(job_id); found != jobs.end()) return status_reply(200, found->second.status);
    if (jobs.size() >= kMaxJobs) return secondmate_error(429, "too many secondmate jobs");
    for (const auto& [id, entry] : jobs)
      if (entry.request.secondmate_id == body->secondmate_id && is_active(entry.status))
        return secondmate_error(409, "secondmate already has a running job");
    created.job_id = job_id;
    set_status_word(created, "queued");
    created.created_at = created.updated_at;
    jobs.emplace(job_id, SecondmateJobEntry{std::move(*body), created, now, cancel});
  }
  try {
    state.start_worker(state, job_id, cancel);
  } catch (const std::exception& e) {
    // The entry is in the table already: left "queued", it would hold its secondmate for ever.
    std::lock_guard lock(state.jobs->mu);
    if (auto found = state.jobs->jobs.find(job_id); found != state.jobs->jobs.end() && is_active(found->second.status)) {
      set_status_word(found->second.status, "failed");
      found->second.status.error = fmt::format("worker thread could not start: {}", e.what());
      created = found->second.status;
    }
  }
  return status_reply(202, created);
}

Response secondmate_get_job(const SecondmateApiState& state, const Request& request, const std::string& job_id) {
  if (!check_secondmate_access(state, request)) return secondmate_error(401, "secondmate token required");
  std::lock_guard lock(state.jobs->mu);
  const auto found = state.jobs->jobs.find(job_id);
  if (found == state.jobs->jobs.end()) return secondmate_error(404, "job not found");
  return status_reply(200, found->second.status);
}

Response secondmate_cancel_job(const SecondmateApiState& state, const Request& request, const std::string& job_id) {
  if (!check_secondmate_access(state, request)) return secondmate_error(401, "secondmate token required");
  std::lock_guard lock(state.jobs->mu);
  const auto found = state.jobs->jobs.find(job_id);
  if (found == state.jobs->jobs.end()) return secondmate_error(404, "job not found");
  SecondmateJobEntry& entry = found->second;
  entry.cancel->store(true, std::memory_order_release);
  if (is_active(entry.status)) set_status_word(entry.status, "cancelled");
  return status_reply(200, entry.status);
}

}  // namespace

void start_secondmate_worker_thread(const SecondmateApiState& state, std::string job_id, base::CancelFlag cancel) {
  std::thread([state, job_id = std::move(job_id), cancel = std::move(cancel)]() mutable {
    base::name_this_thread("secondmate-job");
    run_secondmate_job(std::move(state), std::move(job_id), std::move(cancel));
  }).detach();
}

SecondmateWorkspaces parse_secondmate_workspaces(std::string_view value,
                                                 const std::optional<std::filesystem::path>& project_root) {
  SecondmateWorkspaces table;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view entry = base::trim_unicode_space(value.substr(0, comma));
    if (const std::size_t eq = entry.find('='); eq != std::string_view::npos) {
      const std::string_view key = base::trim_unicode_space(entry.substr(0, eq));
      const std::string_view path = base::trim_unicode_space(entry.substr(eq + 1));
      if (!key.empty() && !path.empty()) table.insert_or_assign(std::string(key), std::filesystem::path(path));
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  if (!table.contains("project") && project_root) table.emplace("project", *project_root);
  return table;
}

SecondmateApiState secondmate_api_state_at_start(std::string token) {
  SecondmateApiState state;
  state.token = std::move(token);
  const char* value = std::getenv("ZELT_AGENT_SECONDMATE_WORKSPACES");
  state.workspaces = std::make_shared<const SecondmateWorkspaces>(parse_secondmate_workspaces(
      value != nullptr ? value : "", config::configured_project_root(config_store::current_ai_config())));
  return state;
}

bool check_secondmate_access(const SecondmateApiState& state, const Request& request) {
  const std::string_view configured = base::trim_unicode_space(state.token);
  if (configured.empty()) return request.peer_is_loopback;
  const auto presented = server::bearer_token_from_headers(request.headers);
  return presented && *presented == configured;
}

std::optional<std::string> validate_secondmate_job(const SecondmateJobRequest& request,
                                                   const SecondmateApiState& state) {
  if (request.schema != 1) return fmt::format("unsupported schema {}", request.schema);
  if (!request.mode.empty() && request.mode != "report") return "only mode=report is supported";
  if (request.job_id.size() < 6 || request.job_id.size() > 96 || !request.job_id.starts_with("smjob-"))
    return "invalid job_id";
  if (auto refused = check_id_field("org_id", request.org_id)) return refused;
  if (auto refused = check_id_field("work_item_id", request.work_item_id)) return refused;
  if (auto refused = check_id_field("secondmate_id", request.secondmate_id)) return refused;
  if (request.context_paths.size() > kMaxContextPaths) return "too many context_paths";
  const bool has_workspace = request.workspace_key && !request.workspace_key->empty();
  if (has_workspace && !state.workspaces->contains(*request.workspace_key)) return "unknown workspace_key";
  if (!has_workspace && !request.context_paths.empty()) return "context_paths require workspace_key";
  if (request.limits.max_tokens < 1 || request.limits.max_tokens > kMaxJobTokens) return "max_tokens out of range";
  return std::nullopt;
}

server::Router secondmate_api_router(SecondmateApiState state) {
  server::Router router;
  router.add(
      Method::Get, "/api/org/secondmate/health",
      [state](const Request& request) { return secondmate_health(state, request); }, server::Execution::Inline);
  router.add(Method::Post, "/api/org/secondmate/jobs",
             [state](const Request& request) { return secondmate_create_job(state, request); });
  router.add_with_parameters(Method::Get, "/api/org/secondmate/jobs/:job_id",
                             [state](const Request& request, const std::vector<std::string>& parameters) {
                               return secondmate_get_job(state, request, parameters.at(0));
                             });
  router.add_with_parameters(Method::Post, "/api/org/secondmate/jobs/:job_id/cancel",
                             [state](const Request& request, const std::vector<std::string>& parameters) {
                               return secondmate_cancel_job(state, request, parameters.at(0));
                             });
  return router;
}

}  // namespace zelt::org_api
