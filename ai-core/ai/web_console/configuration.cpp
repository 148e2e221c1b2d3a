#include "ai/web_console/configuration.hpp"

#include <array>
#include <exception>

#include "ai/config/config_file.hpp"
#include "ai/config/config_update.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config/secret_masking.hpp"
#include "ai/config_schema/channel_actions.hpp"
#include "ai/config_schema/flat_settings.hpp"
#include "ai/config_schema/schema_localisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/web_console/console_services.hpp"
#include "ai/web_console/view_json.hpp"
#include "base/record/record.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"

namespace zelt::web_console {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string failed(std::string_view message) { return json{{"ok", false}, {"error", message}}.dump(); }

bool is_existing_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The members of the flat save that the settings patch leaves to its caller.
void apply_workspace_members(config::AiConfig& config, const json& patch) {
  if (const auto it = patch.find("project_root"); it != patch.end()) {
    if (it->is_string() && !it->get_ref<const std::string&>().empty()) {
      const std::string& text = it->get_ref<const std::string&>();
      config.project_root = text;
      config::add_authorized_root(config, fs::path(text));
    } else {
      config.project_root.reset();
    }
  }
  if (const auto it = patch.find("default_workspace"); it != patch.end()) {
    if (it->is_string() && !it->get_ref<const std::string&>().empty()) {
      const std::string& text = it->get_ref<const std::string&>();
      if (!is_existing_folder(text) || !config::set_default_workspace(config, fs::path(text)))
        config.default_workspace = text;
    } else {
      config.default_workspace.reset();
    }
  }
}

// Hands a saved configuration to the shared runtime state and the live sessions; the number of
// sessions reached.
std::size_t publish_saved(const config::AiConfig& saved) {
  const auto runtime = session::remote_runtime();
  session::publish_config_snapshot(*runtime, saved);
  session::set_runtime_state_text(*runtime, saved.remote.api_token);
  return console_services().reload_live_sessions(saved);
}

struct LocaleWord {
  std::string_view word;
  std::string_view locale;
};
constexpr std::array<LocaleWord, 13> kSchemaLocaleWords = {{
    {"zh", "zh-CN"},      {"zh-cn", "zh-CN"},   {"zh-sg", "zh-CN"}, {"zh-hans", "zh-CN"}, {"zh-tw", "zh-TW"},
    {"zh-hk", "zh-TW"},   {"zh-mo", "zh-TW"},   {"zh-hant", "zh-TW"}, {"en", "en-US"},    {"en-us", "en-US"},
    {"en-gb", "en-US"},   {"ja", "ja-JP"},      {"ja-jp", "ja-JP"},
}};

}  // namespace

std::string config_json_redacted() {
  const config::AiConfig config = config_store::current_ai_config();
  json view = config_schema::admin_config_masked_view(config);
  view["project_root"] = optional_text(config.project_root);
  view["default_workspace"] = optional_text(config.default_workspace);
  config::mask_secret_values(view);
  return view.dump();
}

std::string save_config_json(std::string_view body) {
  const json patch = json::parse(body, nullptr, false);
  if (patch.is_discarded()) return failed("无效 JSON");
  config::AiConfig saved;
  {
    auto lock = config_store::lock_config_file();
    if (!lock) return failed(lock.error().message);
    config::AiConfig config = config_store::current_ai_config();
    const auto done =
        config_schema::save_admin_config_patch(config, patch, [&](const config::AiConfig& next) -> Result<void> {
          config::AiConfig copy = next;
          if (patch.is_object()) apply_workspace_members(copy, patch);
          ZELT_TRY(config_store::save_ai_config_hooked(copy));
          saved = std::move(copy);
          return {};
        });
    if (!done) return failed(done.error().message);
  }
  return json{{"ok", true}, {"hot_reload_sessions", publish_saved(saved)}}.dump();
}

json config_full_document() {
  json document = json::object();
  try {
    document = config::ai_config_to_reply_json(config_store::current_ai_config());
    // The file leaves an absent snapshot out; the document names every section, so its reader
    // tells "no snapshot" from a section it does not know.
    if (!document.contains("light_mode_snapshot")) document["light_mode_snapshot"] = nullptr;
  } catch (const json::exception&) {
    document = json::object();
  }
  provider::strip_managed_profile_json(document);
  config::mask_config_secrets(document);
  return document;
}

std::string config_full_json() { return config_full_document().dump(); }

std::expected<FullSave, FullSaveError> save_full_config_document(const json& posted) {
  config::AiConfig config;
  {
    auto lock = config_store::lock_config_file();
    if (!lock) return std::unexpected(FullSaveError{FullSaveFailure::NotSaved, lock.error().message});
    config = config_store::current_ai_config();
    if (auto merged = config::apply_config_update_checked(config, posted); !merged)
      return std::unexpected(FullSaveError{FullSaveFailure::Unmergeable, merged.error().message});
    if (const auto enabled = posted.find("enabled");
        enabled != posted.end() && enabled->is_boolean() && !enabled->get<bool>())
      config.initialized = true;
    (void)provider::managed_ai().ensure_managed_ai_profile(config, /*registration_allowed=*/false);
    if (auto saved = config_store::save_ai_config_hooked(config); !saved)
      return std::unexpected(FullSaveError{FullSaveFailure::NotSaved, saved.error().message});
  }
  const std::size_t sessions = publish_saved(config);
  return FullSave{std::move(config), sessions};
}

std::string save_config_full_json(std::string_view body) {
  const auto posted = record::parse_json(body);
  if (!posted) return failed(posted.error().message);
  auto saved = save_full_config_document(*posted);
  if (!saved) return failed(saved.error().message);
  json reply = {{"ok", true}, {"hot_reload_sessions", saved->hot_reload_sessions}};
  const ConsoleServices services = console_services();
  if (services.remote_channels_in_process()) {
    const std::string message =
        services.start_remote_channels(saved->saved, RemoteChannelStart{0, false, /*skip_when_remote_disabled=*/true});
    if (!message.empty()) reply["channels"] = {{"message", message}};
  }
  return reply.dump();
}

i18n::LanguageTag schema_locale(std::optional<std::string_view> lang) {
  if (!lang) return i18n::current_locale();
  const std::string word = base::ascii_lower(base::trim_unicode_space(*lang));
  if (word.empty()) return i18n::current_locale();
  for (const auto& entry : kSchemaLocaleWords)
    if (entry.word == word) return *i18n::LanguageTag::parse(entry.locale);
  auto parsed = i18n::LanguageTag::parse(word);
  return parsed ? *parsed : i18n::current_locale();
}

std::string config_schema_json(std::optional<std::string_view> lang) {
  return config_schema::localized_config_schema(schema_locale(lang)).dump();
}

std::expected<json, ChannelActionError> run_channel_action_request(std::string_view id, const json& params) {
  const config_schema::ChannelAction* action = config_schema::find_channel_action(id);
  if (!action) return std::unexpected(ChannelActionError{ChannelActionFailure::Unknown, "未知频道动作: " + std::string(id)});
  if (!action->http) return std::unexpected(ChannelActionError{ChannelActionFailure::DesktopOnly, "该动作仅供桌面进程内使用"});
  if (auto missing = config_schema::channel_action_param_error(*action, params))
    return std::unexpected(ChannelActionError{ChannelActionFailure::Failed, std::move(*missing)});
  try {
    auto result = console_services().run_channel_action(id, params);
    if (!result) return std::unexpected(ChannelActionError{ChannelActionFailure::Failed, std::move(result.error())});
    return std::move(*result);
  } catch (const std::exception& e) {
    return std::unexpected(ChannelActionError{ChannelActionFailure::TaskFailed, std::string("action task 失败: ") + e.what()});
  } catch (...) {
    return std::unexpected(ChannelActionError{ChannelActionFailure::TaskFailed, "action task 失败: unknown failure"});
  }
}

std::string channel_action_json(std::string_view body) {
  const auto parsed = record::parse_json(body);
  if (!parsed) return failed(parsed.error().message);
  std::string id;
  json params = json::object();
  if (parsed->is_object()) {
    if (const auto it = parsed->find("id"); it != parsed->end() && it->is_string()) id = it->get<std::string>();
    if (const auto it = parsed->find("params"); it != parsed->end()) params = *it;
  }
  auto result = run_channel_action_request(id, params);
  if (!result) return failed(result.error().message);
  return json{{"ok", true}, {"result", std::move(*result)}}.dump();
}

}  // namespace zelt::web_console
