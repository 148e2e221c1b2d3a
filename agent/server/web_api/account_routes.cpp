#include "agent/server/web_api/account_routes.hpp"

#include <cstdlib>

#include "agent/core/account_service.hpp"
#include "agent/core/app_preferences.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "base/file_bytes.hpp"
#include "base/record/record.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

// One exchange with the account service, the session token as a bearer (no redirect followed).
std::optional<http::HttpResponse> account_request(const AccountServiceOptions& options, http::Method method,
                                                  std::string_view path, std::string_view token,
                                                  std::chrono::milliseconds timeout,
                                                  const json* body = nullptr) {
  auto sent = core::send_account_request({.method = method,
                                          .url = options.base_url + std::string(path),
                                          .bearer = std::string(token),
                                          .body = body,
                                          .timeout = timeout});
  if (!sent) return std::nullopt;
  return std::move(*sent);
}

std::optional<json> json_answer(const http::HttpResponse& response) {
  auto parsed = record::parse_json(response.body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// `object`'s member `key` as it is, else `fallback`; `object` may be any value.
json member_or(const json& object, std::string_view key, json fallback) {
  if (object.is_object())
    if (const auto it = object.find(key); it != object.end()) return *it;
  return fallback;
}

void read_user(const AccountServiceOptions& options, const std::string& token, json& reply) {
  const auto me = account_request(options, http::Method::Get, "/v1/auth/me", token, options.timeout);
  if (me && me->status == 401) {
    reply["logged_in"] = false;
    reply["error"] = "session_expired";
    return;
  }
  if (!me || !me->is_success()) {
    reply["error"] = "account_unreachable";
    return;
  }
  const auto answer = json_answer(*me);
  if (!answer || !answer->is_object() || !answer->contains("user")) return;
  const json& user = (*answer)["user"];
  for (const char* key : {"email", "display_name", "role"}) reply[key] = member_or(user, key, "");
}

void read_referrals(const AccountServiceOptions& options, const std::string& token, json& reply) {
  const auto answer = account_request(options, http::Method::Get, "/v1/referrals", token, options.timeout);
  if (!answer || !answer->is_success()) return;
  const auto parsed = json_answer(*answer);
  if (!parsed || !parsed->is_object()) return;
  const json referrals = member_or(*parsed, "referrals", nullptr);
  const json code = member_or(referrals, "code", nullptr);
  if (!code.is_string()) return;
  reply["referral_code"] = code;
  const json share_url = member_or(*parsed, "share_url", nullptr);
  reply["referral_link"] = share_url.is_string() ? share_url.get<std::string>()
                                                 : options.site_url + "/?ref=" + code.get<std::string>();
}

void read_daily_reward(const AccountServiceOptions& options, const std::string& token, json& reply) {
  const auto answer = account_request(options, http::Method::Get, "/v1/rewards/daily", token, options.timeout);
  if (!answer || !answer->is_success()) return;
  const auto parsed = json_answer(*answer);
  if (!parsed) return;
  const json reward = member_or(*parsed, "reward", nullptr);
  reply["daily_reward"] = {{"enabled", member_or(*parsed, "enabled", false)},
                           {"eligible", member_or(reward, "eligible", false)},
                           {"claimed", member_or(reward, "claimed", false)},
                           {"streak", member_or(reward, "streak", 0)},
                           {"tokens", member_or(reward, "tokens", 0)}};
}

}  // namespace

AccountServiceOptions account_service_options() {
  AccountServiceOptions options;
  const char* url = std::getenv(core::kAccountServiceUrlEnv);
  options.base_url = url && !base::is_unicode_blank(url) ? std::string(base::trim_unicode_space(url))
                                                          : std::string(core::kAccountServiceUrl);
  while (options.base_url.ends_with('/')) options.base_url.pop_back();
  options.site_url = core::kProductSiteUrl;
  while (options.site_url.ends_with('/')) options.site_url.pop_back();
  options.session_file = core::account_dir() / "session.json";
  return options;
}

std::optional<std::string> read_account_session_token(const std::filesystem::path& session_file) {
  const auto bytes = base::read_file_bytes(session_file);
  if (!bytes || !*bytes) return std::nullopt;
  const auto parsed = record::parse_json(**bytes);
  if (!parsed) return std::nullopt;
  const json token = member_or(*parsed, "session_token", nullptr);
  if (!token.is_string()) return std::nullopt;
  const auto& text = token.get_ref<const std::string&>();
  if (text.size() <= 3 || !text.starts_with(core::kAccountSessionTokenPrefix)) return std::nullopt;
  return text;
}

json account_view(const AccountServiceOptions& options) {
  const auto token = read_account_session_token(options.session_file);
  if (!token) return {{"ok", true}, {"logged_in", false}};
  json reply = {{"ok", true},          {"logged_in", true},     {"email", ""},
                {"display_name", ""},  {"role", ""},            {"referral_code", ""},
                {"referral_link", ""}, {"daily_reward", nullptr}};
  read_user(options, *token, reply);
  if (reply["logged_in"] == false) return reply;
  read_referrals(options, *token, reply);
  read_daily_reward(options, *token, reply);
  return reply;
}

json claim_daily_reward(const AccountServiceOptions& options) {
  const auto token = read_account_session_token(options.session_file);
  if (!token) return {{"ok", false}, {"error", "not_logged_in"}};
  const auto answer = account_request(options, http::Method::Post, "/v1/rewards/daily", *token, options.timeout);
  if (!answer) return {{"ok", false}, {"error", "account_unreachable"}};
  const json parsed = json_answer(*answer).value_or(json::object());
  if (!answer->is_success()) {
    const json message = member_or(member_or(parsed, "error", nullptr), "message", nullptr);
    return {{"ok", false},
            {"error", message.is_string() ? message.get<std::string>() : std::string("check-in failed")},
            {"status", answer->status}};
  }
  return {{"ok", true}, {"daily_reward", parsed}};
}

void sync_account_language(const AccountServiceOptions& options, std::string_view locale) {
  const auto token = read_account_session_token(options.session_file);
  if (!token) return;
  const json body = {{"language", base::ascii_lower(locale).starts_with("zh") ? "zh" : "en"}};
  (void)account_request(options, http::Method::Patch, "/v1/auth/language", *token, options.language_timeout, &body);
}

Response post_preferences(const json& body, const AccountServiceOptions& options) {
  Response reply = json_text_reply(core::apply_preferences_json(body.dump()), json{{"ok", false}});
  if (body.is_object())
    if (const auto it = body.find("locale"); it != body.end() && it->is_string())
      sync_account_language(options, it->get_ref<const std::string&>());
  return reply;
}

void add_account_routes(server::Router& router, const WebApiState& state) {
  add_web_route(router, state, Method::Get, "/api/account", Input::None,
                [](const Request&, const json&) { return json_reply(200, account_view(account_service_options())); });
  add_web_route(router, state, Method::Post, "/api/rewards/daily", Input::None, [](const Request&, const json&) {
    return json_reply(200, claim_daily_reward(account_service_options()));
  });
  add_web_route(router, state, Method::Get, "/api/preferences", Input::None, [](const Request&, const json&) {
    return json_text_reply(core::preferences_json(), json{{"ok", false}});
  });
  add_web_route(router, state, Method::Post, "/api/preferences", Input::JsonBody,
                [](const Request&, const json& body) { return post_preferences(body, account_service_options()); });
}

}  // namespace zelt::web_api
