#include "ai/tool_catalog/execute/self_config_tools.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "ai/config/config_file.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config/secret_masking.hpp"
#include "ai/tool_catalog/execute/access_request_tools.hpp"
#include "ai/tool_catalog/execute/admin_tool_services.hpp"
#include "ai/tool_catalog/execute/session_marker_tools.hpp"
#include "base/text_truncate.hpp"
#include "log/log.hpp"

namespace zelt::tools {

namespace {

constexpr std::string_view kSelfConfigToolsLog = "ai.tool";
constexpr std::string_view kSelfConfigLog = "ai.self_config";
// Until the candidate subsystem fills `propose_config_candidate`, `propose_soul_candidate` and
// `propose_soul_reset_candidate`, a change under self-evolution has no road: it is refused and
// nothing is written.
constexpr std::string_view kNoConfigCandidates =
    "自进化已开启，但此构建中没有自进化候选：配置修改不会写入。关闭自进化后可直接修改。";
constexpr std::string_view kNoSoulCandidates =
    "自进化已开启，但此构建中没有自进化候选：人格修改不会写入。关闭自进化后可直接修改。";
constexpr std::string_view kNoSoulResetCandidates =
    "自进化已开启，但此构建中没有自进化候选：人格重置不会写入。关闭自进化后可直接重置。";

std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json value_arg(const nlohmann::json& arguments) {
  auto it = arguments.find("value");
  return it == arguments.end() ? nlohmann::json(nullptr) : *it;
}


std::string_view promote_words(bool automatic) { return automatic ? "自动转正" : "待确认转正"; }

// The value as the memory note shows it, masked like the configuration's display form: a value
// at a secret path (or under a secret key) never lands in the memory store in clear.
std::string masked_value_text(std::string_view path, const nlohmann::json& value) {
  nlohmann::json root = nlohmann::json::object();
  nlohmann::json* at = &root;
  std::size_t start = 0;
  std::vector<std::string> keys;
  while (start <= path.size()) {
    const auto dot = path.find('.', start);
    keys.emplace_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (const auto& key : keys) at = &(*at)[key];
  *at = value;
  config::mask_config_secrets(root);
  const nlohmann::json* shown = &root;
  for (const auto& key : keys) shown = &(*shown)[key];
  return shown->is_string() ? shown->get<std::string>() : compact(*shown);
}

void note_config_change(const AdminToolServices& services, const ToolContext& context, std::string_view text) {
  if (!services.write_memory_note) return;
  services.write_memory_note(context_config(context).project_root, effective_agent_id(context), "config", text);
}

// The prelude of a changing operation: the configuration loaded afresh and authorised.
std::expected<config::AiConfig, std::string> authorised_config(const AdminToolServices& services) {
  auto config = services.load_config();
  if (auto refusal = check_self_config_authorized(config)) return std::unexpected(std::move(*refusal));
  return config;
}

// ---- The dispatcher's road: reading and previews ----

ToolBody preview_body(std::string_view dispatch_name) {
  return [name = std::string(dispatch_name)](const ToolBodyCall& call) -> ToolBodyOutcome {
    const auto services = admin_tool_services();
    auto loaded = authorised_config(*services);
    if (!loaded) return ToolBodyOutcome::refused(std::move(loaded.error()));
    const auto& config = *loaded;
    const auto& evolution = config.self_evolution;
    if (name == "update_self_config") {
      ZELT_REQUIRED_ARG(path, call, "path");
      const auto value = compact(value_arg(call.arguments));
      if (evolution.enabled)
        return ToolBodyOutcome::output(fmt::format("将创建配置候选 `{}` = {}（{}）", path, value,
                                                   evolution.auto_promote_config ? "L0 通过后自动转正"
                                                                                 : "L0 通过后待确认转正"));
      return ToolBodyOutcome::output(fmt::format("将修改配置 `{}` = {}", path, value));
    }
    if (name == "update_api_profile") {
      ZELT_REQUIRED_ARG(profile_id, call, "profile_id");
      ZELT_REQUIRED_ARG(field, call, "field");
      // The user confirms where the profile's requests, and with them its key, will go: the new
      // value is shown, a key only masked.
      const auto value = optional_str_arg(call.arguments, "value");
      if (!value) return ToolBodyOutcome::output(fmt::format("将修改 API `{}` 的 {}", profile_id, field));
      return ToolBodyOutcome::output(
          fmt::format("将修改 API `{}` 的 {} 为 `{}`", profile_id, field, field == "api_key" ? "***" : *value));
    }
    if (name == "apply_config_plan") {
      auto preview = preview_config_plan(config, call.arguments);
      if (!preview) return ToolBodyOutcome::failed(std::move(preview.error()));
      return ToolBodyOutcome::output(std::move(*preview));
    }
    if (name == "rollback_config") {
      auto copy = config;
      auto answer = services->rollback_config(copy, call.arguments, true);
      return answer ? ToolBodyOutcome::output(std::move(answer->reply))
                    : ToolBodyOutcome::failed(std::move(answer.error()));
    }
    ZELT_REQUIRED_ARG(agent_id, call, "agent_id");
    if (name == "create_agent" || name == "update_agent")
      return ToolBodyOutcome::output(fmt::format("将保存自定义 Agent `{}`（需要用户确认）", agent_id));
    if (name == "delete_agent")
      return ToolBodyOutcome::output(fmt::format("将删除自定义 Agent `{}`（需要用户确认）", agent_id));
    if (name == "update_agent_soul") {
      ZELT_REQUIRED_ARG(field, call, "field");
      if (evolution.enabled)
        return ToolBodyOutcome::output(fmt::format("将创建 Agent `{}` 的 {} 候选（L0 通过后{}）", agent_id, field,
                                                   promote_words(evolution.auto_promote_soul)));
      return ToolBodyOutcome::output(fmt::format("将修改 Agent `{}` 的 {}", agent_id, field));
    }
    // reset_agent_soul
    if (evolution.enabled)
      return ToolBodyOutcome::output(fmt::format("将创建重置 Agent `{}` 人格的候选（L0 通过后{}）", agent_id,
                                                 promote_words(evolution.auto_promote_soul)));
    return ToolBodyOutcome::output(fmt::format("将重置 Agent `{}` 为默认人格", agent_id));
  };
}

ToolBodyOutcome get_self_config_body(const ToolBodyCall&) {
  return ToolBodyOutcome::output(render_config_json(admin_tool_services()->load_config()));
}

ToolBodyOutcome self_config_audit_body(const ToolBodyCall&) {
  return ToolBodyOutcome::output(render_audit_log(admin_tool_services()->load_config()));
}

// ---- The approved road: the changes ----

// What a changing operation made of the configuration it was given: an answer to give once the
// record is saved (with the memory note to write then, when there is one), or an outcome that ends
// the call with the file left as it was. A bare outcome is the latter, so an argument check
// (ZELT_REQUIRED_ARG) ends an operation as it ends a body.
struct ConfigEdit {
  ConfigEdit(ToolBodyOutcome ended) : outcome(std::move(ended)) {}  // implicit on purpose, see above
  static ConfigEdit saved(std::string answer, std::string note = {}, std::string log_line = {}) {
    ConfigEdit edit(ToolBodyOutcome::output(std::move(answer)));
    edit.save = true;
    edit.note = std::move(note);
    edit.log_line = std::move(log_line);
    return edit;
  }

  ToolBodyOutcome outcome;
  bool save = false;
  std::string note;
  // Logged under "ai.self_config" once the record is saved.
  std::string log_line;
};

// An operation's answer to save (its line logged after the save), or its error as a body failure.
ConfigEdit saved_or_failed(ConfigOutcome answer) {
  if (!answer) return ToolBodyOutcome::failed(std::move(answer.error()));
  return ConfigEdit::saved(std::move(answer->reply), {}, std::move(answer->log_line));
}

ToolBodyOutcome candidate_outcome(TextOutcome candidate) {
  return candidate ? ToolBodyOutcome::output(std::move(*candidate)) : ToolBodyOutcome::failed(std::move(candidate.error()));
}

// Runs `edit` on the configuration loaded afresh under the file's lock, once the
// self-configuration authorisation holds there, and saves the changed record before the lock is
// let go: a change another process makes meanwhile is neither lost nor undone. A failed lock, load
// or save is answered "保存配置失败: …", as an outcome of kind `save_failure`.
template <typename Edit>
ToolBodyOutcome edit_and_save(const AdminToolServices& services, const ToolContext& context,
                              ToolBodyOutcome::Kind save_failure, Edit&& edit) {
  std::optional<ConfigEdit> result;
  auto updated = services.update_config([&](config::AiConfig& config) -> std::expected<void, std::string> {
    if (auto refusal = check_self_config_authorized(config))
      result.emplace(ToolBodyOutcome::refused(std::move(*refusal)));
    else
      result.emplace(edit(config));
    // The text is never shown: the outcome above answers the call.
    if (!result->save) return std::unexpected(std::string("nothing to save"));
    return {};
  });
  if (result && !result->save) return std::move(result->outcome);
  if (!updated) return ToolBodyOutcome{save_failure, fmt::format("保存配置失败: {}", updated.error())};
  if (!result->log_line.empty()) log::info(kSelfConfigLog, result->log_line);
  if (!result->note.empty()) note_config_change(services, context, result->note);
  return std::move(result->outcome);
}

ToolBodyOutcome request_directory_marker(const ToolBodyCall& call) {
  auto request = read_directory_request(call);
  if (!request) return ToolBodyOutcome::refused(std::move(request.error()));
  const auto canonical = config::canonical_path_string(request->directory);
  if (request->authorised && !request->set_active)
    return ToolBodyOutcome::output(fmt::format("目录 {} 已在授权列表中", request->directory.string()));
  // An authorised directory still gets the marker when it should become the active root.
  return ToolBodyOutcome::output(fmt::format("__AUTHORIZE_DIR__\n{}\n{}", canonical, flag_text(request->set_active)));
}

ToolBodyOutcome request_security_marker(const AdminToolServices& services, const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(policy, call, "policy");
  const auto category = services.policy_category(policy);
  if (!category) {
    std::string names;
    for (const auto& name : services.category_names()) names += (names.empty() ? "" : ", ") + name;
    return ToolBodyOutcome::refused(
        fmt::format("未知策略 `{}`，请先调用 list_security_policies。可用: {}", policy, names));
  }
  const auto& context = call.context;
  const auto* session = context.session_permission_categories ? &*context.session_permission_categories : nullptr;
  if (services.permission_set_has(context_config(context).permissions, *category, session))
    return ToolBodyOutcome::output(fmt::format("策略 `{}` 已授权。{}", *category, services.category_followup(*category)));
  return ToolBodyOutcome::output(
      fmt::format("__GRANT_SECURITY__\n{}\n{}", *category, flag_text(flag_arg_unless_false(call.arguments, "persist"))));
}

ToolBodyOutcome run_operation(std::string_view name, const ToolBodyCall& call) {
  const auto services_ptr = admin_tool_services();
  const auto& services = *services_ptr;
  const auto& arguments = call.arguments;

  // Requests turned into markers: no authorisation prelude.
  if (name == "install_skill") {
    // The user approved this call, so the risk is acknowledged; force is carried as given.
    ZELT_REQUIRED_ARG(source, call, "source");
    return ToolBodyOutcome::output(fmt::format("__INSTALL_SKILL__\n{}\n{}\ntrue\n{}", source,
                                               flag_text(true_flag_arg(arguments, "overwrite")),
                                               flag_text(true_flag_arg(arguments, "force"))));
  }
  if (name == "request_directory_access") return request_directory_marker(call);
  if (name == "request_security_permission") return request_security_marker(services, call);
  if (name == "delegate_to_agent") return session_marker_tool_body("delegate_to_agent")(call);

  using Kind = ToolBodyOutcome::Kind;
  if (name == "update_self_config") {
    // Under self-evolution the change becomes a candidate, outside the lock: promotion saves by
    // itself, and this body must not save its copy afterwards, which would undo the promotion.
    auto loaded = authorised_config(services);
    if (!loaded) return ToolBodyOutcome::refused(std::move(loaded.error()));
    ZELT_REQUIRED_ARG(path, call, "path");
    const auto value = value_arg(arguments);
    if (loaded->self_evolution.enabled) {
      if (!services.propose_config_candidate) return ToolBodyOutcome::refused(std::string(kNoConfigCandidates));
      return candidate_outcome(services.propose_config_candidate(*loaded, path, value));
    }
    return edit_and_save(services, call.context, Kind::Refused, [&](config::AiConfig& config) -> ConfigEdit {
      // Switched on since the load above: still no direct write.
      if (config.self_evolution.enabled) return ToolBodyOutcome::refused(std::string(kNoConfigCandidates));
      auto answer = services.set_value(config, path, value);
      if (!answer) return ToolBodyOutcome::refused(std::move(answer.error()));
      return ConfigEdit::saved(std::move(answer->reply),
                               fmt::format("配置 {} 改为 {}", path, base::prefix_chars(masked_value_text(path, value), 80)),
                               std::move(answer->log_line));
    });
  }
  if (name == "apply_config_plan")
    return edit_and_save(services, call.context, Kind::Refused, [&](config::AiConfig& config) -> ConfigEdit {
      auto answer = services.apply_config_plan(config, arguments);
      if (!answer) return ToolBodyOutcome::refused(std::move(answer.error()));
      const auto summary = optional_str_arg(arguments, "summary").value_or("AI 配置变更");
      return ConfigEdit::saved(std::move(answer->reply),
                               fmt::format("应用配置计划：{}", base::prefix_chars(summary, 120)),
                               std::move(answer->log_line));
    });
  if (name == "rollback_config")
    return edit_and_save(services, call.context, Kind::Refused, [&](config::AiConfig& config) -> ConfigEdit {
      auto answer = services.rollback_config(config, arguments, false);
      if (!answer) return ToolBodyOutcome::refused(std::move(answer.error()));
      return ConfigEdit::saved(std::move(answer->reply), "回滚 AI 配置计划", std::move(answer->log_line));
    });
  if (name == "update_api_profile")
    return edit_and_save(services, call.context, Kind::Failed, [&](config::AiConfig& config) -> ConfigEdit {
      ZELT_REQUIRED_ARG(profile_id, call, "profile_id");
      ZELT_REQUIRED_ARG(field, call, "field");
      ZELT_REQUIRED_ARG(value, call, "value");
      return saved_or_failed(services.set_api_profile_field(config, profile_id, field, value));
    });
  if (name == "update_agent_soul") {
    // Under self-evolution the change becomes a candidate, outside the lock, as above.
    auto loaded = authorised_config(services);
    if (!loaded) return ToolBodyOutcome::refused(std::move(loaded.error()));
    ZELT_REQUIRED_ARG(agent_id, call, "agent_id");
    ZELT_REQUIRED_ARG(field, call, "field");
    ZELT_REQUIRED_ARG(value, call, "value");
    if (loaded->self_evolution.enabled) {
      if (!services.propose_soul_candidate) return ToolBodyOutcome::refused(std::string(kNoSoulCandidates));
      return candidate_outcome(services.propose_soul_candidate(*loaded, agent_id, field, value));
    }
    return edit_and_save(services, call.context, Kind::Failed, [&](config::AiConfig& config) -> ConfigEdit {
      if (config.self_evolution.enabled) return ToolBodyOutcome::refused(std::string(kNoSoulCandidates));
      return saved_or_failed(services.set_agent_soul_field(config, agent_id, field, value));
    });
  }
  return edit_and_save(services, call.context, Kind::Failed, [&](config::AiConfig& config) -> ConfigEdit {
    ZELT_REQUIRED_ARG(agent_id, call, "agent_id");
    if (name == "create_agent" || name == "update_agent") {
      auto text = [&](std::string_view key) { return optional_str_arg(arguments, key).value_or(std::string()); };
      return saved_or_failed(services.save_agent_profile(config, agent_id, text("name"), text("description"),
                                                         text("system_prompt"), text("api_id")));
    }
    if (name == "delete_agent") return saved_or_failed(services.delete_agent_profile(config, agent_id));
    // reset_agent_soul: under self-evolution a candidate to review, and the configuration unchanged.
    if (config.self_evolution.enabled) {
      if (!services.propose_soul_reset_candidate) return ToolBodyOutcome::refused(std::string(kNoSoulResetCandidates));
      return candidate_outcome(services.propose_soul_reset_candidate(config, agent_id));
    }
    services.install_default_soul(config, agent_id);
    return ConfigEdit::saved(fmt::format("✅ 已重置 Agent '{}' 为默认人格", agent_id), {},
                             fmt::format("已重置 Agent '{}' 为默认人格", agent_id));
  });
}

// The services an operation needs, asked when the call comes.
bool operation_available(std::string_view name) {
  const auto s = admin_tool_services();
  if (name == "install_skill" || name == "request_directory_access" || name == "delegate_to_agent") return true;
  if (name == "request_security_permission")
    return s->policy_category && s->category_names && s->permission_set_has && s->category_followup;
  if (!s->update_config) return false;
  if (name == "update_self_config") return static_cast<bool>(s->set_value);
  if (name == "apply_config_plan") return static_cast<bool>(s->apply_config_plan);
  if (name == "rollback_config") return static_cast<bool>(s->rollback_config);
  if (name == "update_api_profile") return static_cast<bool>(s->set_api_profile_field);
  if (name == "create_agent" || name == "update_agent") return static_cast<bool>(s->save_agent_profile);
  if (name == "delete_agent") return static_cast<bool>(s->delete_agent_profile);
  if (name == "update_agent_soul") return static_cast<bool>(s->set_agent_soul_field);
  if (name == "reset_agent_soul") return static_cast<bool>(s->install_default_soul);
  return false;
}

bool preview_available(std::string_view name) {
  const auto s = admin_tool_services();
  if (!s->load_config) return false;
  if (name == "apply_config_plan") return s->parse_config_plan && s->get_value && s->set_value;
  if (name == "rollback_config") return static_cast<bool>(s->rollback_config);
  return true;
}

constexpr std::string_view kAdministrativeOperations[] = {
    "create_agent",      "update_agent",      "delete_agent",   "update_agent_soul",
    "reset_agent_soul",  "update_api_profile", "update_self_config", "apply_config_plan",
    "rollback_config",   "install_skill",     "request_directory_access", "request_security_permission",
    "delegate_to_agent"};

constexpr std::string_view kPreviewTools[] = {"update_self_config", "update_api_profile", "create_agent",
                                              "update_agent",       "delete_agent",       "update_agent_soul",
                                              "reset_agent_soul",   "rollback_config",    "apply_config_plan"};

}  // namespace

std::optional<std::string> check_self_config_authorized(const config::AiConfig& config) {
  if (config.self_config_authorized) return std::nullopt;
  return std::string(kSelfConfigUnauthorized);
}

std::string render_config_json(const config::AiConfig& config) {
  try {
    auto value = config::ai_config_to_json(config);
    config::mask_config_secrets(value);
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& error) {
    return fmt::format("序列化失败: {}", error.what());
  }
}

std::string render_audit_log(const config::AiConfig& config) {
  if (config.self_config_audit_log.empty()) return "暂无审计记录。";
  std::string text;
  for (const auto& entry : config.self_config_audit_log) {
    if (!text.empty()) text += '\n';
    text += fmt::format("{} | {} | {} -> {}", entry.timestamp, entry.path, entry.old_value, entry.new_value);
  }
  return text;
}

std::expected<std::string, std::string> preview_config_plan(const config::AiConfig& config,
                                                            const nlohmann::json& arguments) {
  const auto services = admin_tool_services();
  auto plan = services->parse_config_plan(arguments);
  if (!plan) return std::unexpected(std::move(plan.error()));
  std::string text = fmt::format("将应用配置计划：{}", plan->summary);
  for (const auto& change : plan->changes) {
    // Each change against a fresh copy of the loaded configuration, not after the earlier ones.
    auto copy = config;
    const auto old_value = services->get_value(copy, change.path);
    if (auto set = services->set_value(copy, change.path, change.value); !set) return std::unexpected(std::move(set.error()));
    text += fmt::format("\n- {}: {} → {}", change.path, old_value, services->get_value(copy, change.path));
  }
  text += "\n确认后才会写入；写入后可 rollback_config 回滚。";
  return text;
}

ToolBodyOutcome run_administrative_operation(std::string_view dispatch_name, const nlohmann::json& arguments,
                                             const ToolContext& context) {
  const ToolBodyCall call{dispatch_name, dispatch_name, arguments, context};
  if (!operation_available(dispatch_name))
    return ToolBodyOutcome::failed(fmt::format("`{}` 在此构建中不可用", dispatch_name));
  log::info(kSelfConfigToolsLog, fmt::format("管理操作 `{}`", dispatch_name));
  return run_operation(dispatch_name, call);
}

void register_self_config_tool_bodies() {
  register_tool_body("get_self_config", ToolRoad::Dispatcher, get_self_config_body,
                     [] { return static_cast<bool>(admin_tool_services()->load_config); });
  register_tool_body("self_config_audit", ToolRoad::Dispatcher, self_config_audit_body,
                     [] { return static_cast<bool>(admin_tool_services()->load_config); });
  for (auto name : kPreviewTools)
    register_tool_body(std::string(name), ToolRoad::Dispatcher, preview_body(name),
                       [name] { return preview_available(name); });
  for (auto name : kAdministrativeOperations)
    register_tool_body(
        std::string(name), ToolRoad::Approved,
        [name](const ToolBodyCall& call) { return run_operation(name, call); },
        [name] { return operation_available(name); });
}

}  // namespace zelt::tools
