#include "agent/server/web_api/installation_routes.hpp"

#include <exception>
#include <optional>

#include "agent/server/web_api/json_body.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "ai/web_console/console_services.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

// The managed model service as the process configures it, saving through the configuration
// store. Made per request: the options are read from the environment and the data directory,
// and the service keeps no state between calls.
provider::ManagedAi managed_service() {
  provider::ManagedAiOptions options = provider::default_managed_ai_options();
  options.save_config = [](const config::AiConfig& config) { return config_store::save_ai_config(config); };
  return provider::ManagedAi(std::move(options));
}

std::string exception_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

Response managed_models_route() {
  std::expected<std::vector<provider::ManagedModel>, std::string> listed;
  try {
    listed = managed_service().fetch_managed_models();
  } catch (...) {
    return failure_reply(200, "model list task failed: " + exception_text(std::current_exception()));
  }
  if (!listed) return failure_reply(200, listed.error());
  json models = json::array();
  for (const auto& model : *listed) models.push_back(record::to_json(model));
  return json_reply(200, {{"ok", true}, {"models", std::move(models)}});
}

Response managed_model_route(const json& body) {
  std::string model;
  if (body.is_object())
    if (const auto it = body.find("model"); it != body.end() && it->is_string())
      model = base::trim_unicode_space(it->get_ref<const std::string&>());
  if (model.empty()) return failure_reply(200, "model is required");
  try {
    {
      // Loaded, changed and saved under the configuration's lock, so that a change another
      // process makes meanwhile is not overwritten.
      auto held = config_store::lock_config_file();
      if (!held) return failure_reply(200, held.error().message);
      config::AiConfig config = config_store::current_ai_config();
      if (auto set = managed_service().set_managed_model(config, model); !set) return failure_reply(200, set.error());
    }
    // The running server takes up the changed configuration; the reload's outcome is not the answer.
    if (const auto& reload = web_console::console_services().reload_runtime_catalogs) (void)reload("config");
  } catch (...) {
    return failure_reply(200, "model update task failed: " + exception_text(std::current_exception()));
  }
  return json_reply(200, {{"ok", true}, {"model", model}});
}

Response keys_generate_route(const core::KeysGenerateBody& body) {
  const auto options = keys_generate_options(body);
  // A caller of the console may only write key files into the data directory: with `force`, a
  // free folder would let it overwrite files of these names anywhere the agent can write.
  if (body.dir && !base::is_inside_root_on_disk(options.dir, base::data_dir()))
    return failure_reply(400, "dir must be a folder inside the data directory");
  auto keys = core::generate_keys(options);
  if (!keys) return failure_reply(400, keys.error().message);
  auto reply = generated_keys_json(*keys);
  if (!reply) return failure_reply(500, reply.error());
  return json_reply(200, *reply);
}

}  // namespace

core::KeysGenerateOptions keys_generate_options(const core::KeysGenerateBody& body) {
  core::KeysGenerateOptions options;
  options.dir = body.dir ? std::filesystem::path(*body.dir) : core::keys_dir();
  options.hosts = core::key_hosts(body.hosts);
  options.tokens = !body.tls_only;
  options.tls = !body.tokens_only;
  options.mtls = body.mtls;
  options.api_token_only = body.api_token_only;
  options.force = body.force;
  return options;
}

std::expected<nlohmann::json, std::string> generated_keys_json(const core::GeneratedKeys& keys) {
  bool malformed = false;
  const auto text = [&malformed](const std::filesystem::path& path) {
    std::string s = path.string();
    if (!base::is_valid_utf8(s)) malformed = true;
    return s;
  };
  const auto optional_text = [&text](const std::optional<std::filesystem::path>& path) {
    return path ? json(text(*path)) : json(nullptr);
  };
  json reply = {{"ok", true},
                {"dir", text(keys.dir)},
                {"api_token", keys.api_token},
                {"admin_token", keys.admin_token},
                {"server_cert", optional_text(keys.server_cert)},
                {"server_key", optional_text(keys.server_key)},
                {"client_ca", optional_text(keys.client_ca)},
                {"client_cert", optional_text(keys.client_cert)},
                {"client_key", optional_text(keys.client_key)},
                {"tokens_env", text(keys.tokens_env)}};
  if (malformed) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  return reply;
}

void add_installation_routes(server::Router& router, const WebApiState& state) {
  add_web_route(router, state, Method::Get, "/api/managed/models", Input::None,
                [](const Request&, const json&) { return managed_models_route(); });
  add_web_route(router, state, Method::Post, "/api/managed/model", Input::JsonBody,
                [](const Request&, const json& body) { return managed_model_route(body); });
  // The body record is read before the access check, as the framework reads every body.
  router.add(Method::Post, "/api/keys/generate", [state](const Request& request) {
    auto body = read_json_body<core::KeysGenerateBody>(request);
    if (!body) return std::move(body.error());
    if (auto refused = admin_gate(request, state.admin_token)) return std::move(*refused);
    return keys_generate_route(*body);
  });
}

}  // namespace zelt::web_api
