#include "agent/server/web_api/self_evolution_routes.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "agent/server/web_api/json_body.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/config/self_evolution_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/record/record.hpp"
#include "base/unsigned_decimal.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

constexpr std::uint64_t kDefaultLimit = 50;
constexpr std::uint64_t kMostLimit = 200;

std::mutex& services_mutex() {
  static std::mutex mu;
  return mu;
}
SelfEvolutionServices& installed_services() {
  static SelfEvolutionServices services;
  return services;
}

SelfEvolutionServices services_now() {
  const std::lock_guard lock(services_mutex());
  return installed_services();
}

std::vector<json> listed(const SelfEvolutionServices::Listing& list, std::size_t limit) {
  if (!list) return {};
  auto items = list(limit);
  return items ? std::move(*items) : std::vector<json>();
}

// The "limit" text as a number: 50 when absent or unreadable, then held between 1 and 200.
std::size_t limit_of(const Request& request) {
  const auto query = server::read_query<LimitQuery>(request);
  std::uint64_t limit = kDefaultLimit;
  if (query && query->limit) limit = base::parse_unsigned_decimal(*query->limit).value_or(kDefaultLimit);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(limit, 1, kMostLimit));
}

Response self_evolution_view(const Request& request, const json&) {
  const std::size_t limit = limit_of(request);
  const config::SelfEvolutionConfig settings = config_store::current_ai_config().self_evolution;
  const SelfEvolutionServices services = services_now();
  return json_reply(200, json{{"auto_promote_config", settings.auto_promote_config},
                              {"auto_promote_soul", settings.auto_promote_soul},
                              {"candidates", listed(services.list_candidates, limit)},
                              {"enabled", settings.enabled},
                              {"gate_level", record::to_json(settings.gate.level)},
                              {"journal", listed(services.list_journal, limit)}});
}

Response self_evolution_action(const Request& request, const json& body) {
  const i18n::LanguageTag locale = request_locale(request.headers);
  const std::string action = body_text_member(body, "action").value_or("");
  const std::optional<std::string> id = body_text_member(body, "id");
  if (!id || id->empty())
    return failure_reply(400, localize_message(locale, "server-err-missing-candidate-id", "Missing candidate id"));
  const SelfEvolutionServices services = services_now();
  const auto run = [&](const SelfEvolutionServices::Action& act) -> std::expected<std::string, std::string> {
    if (!act) return std::unexpected(std::string(kSelfEvolutionNotInBuild));
    return act(*id);
  };
  std::expected<std::string, std::string> outcome;
  if (action == "promote") outcome = run(services.promote);
  else if (action == "reject") outcome = run(services.reject);
  else if (action == "rollback") outcome = run(services.rollback);
  else if (action == "l2") {
    // The gate's own failure is its text; a gate that breaks off is a failed task.
    try {
      outcome = run(services.run_gate_l2);
    } catch (const std::exception& failure) {
      outcome = std::unexpected(localize_message_with_args(locale, "server-self-evo-l2-failed", "L2 task failed: {error}",
                                                           {{"error", failure.what()}}));
    }
  } else {
    outcome = std::unexpected(localize_message_with_args(locale, "server-self-evo-unknown-action",
                                                         "Unknown action: {action} (use promote / reject / rollback / l2)",
                                                         {{"action", action}}));
  }
  if (!outcome) return failure_reply(400, outcome.error());
  return json_reply(200, json{{"message", *outcome}, {"ok", true}});
}

}  // namespace

void install_self_evolution_services(SelfEvolutionServices services) {
  const std::lock_guard lock(services_mutex());
  installed_services() = std::move(services);
}

void add_self_evolution_routes(server::Router& router, const WebApiState& state) {
  add_web_route(router, state, Method::Get, "/api/self_evolution", Input::None, self_evolution_view);
  add_web_route(router, state, Method::Post, "/api/self_evolution", Input::JsonBody, self_evolution_action);
}

}  // namespace zelt::web_api
