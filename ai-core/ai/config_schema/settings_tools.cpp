#include "ai/config_schema/settings_tools.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "ai/config_schema/schema_localisation.hpp"
#include "ai/config_schema/settings_help.hpp"
#include "base/utf8.hpp"
#include "i18n/language_tag.hpp"
#include "i18n/localisation.hpp"

namespace zelt::config_schema {
namespace {

using nlohmann::json;

const i18n::LanguageTag& locale_of(bool english) {
  static const i18n::LanguageTag en = *i18n::LanguageTag::parse("en-US");
  static const i18n::LanguageTag zh = *i18n::LanguageTag::parse("zh-CN");
  return english ? en : zh;
}

std::optional<std::string> str_arg(const json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  auto text = std::string(base::trim_unicode_space(it->get<std::string>()));
  if (text.empty()) return std::nullopt;
  return text;
}

std::size_t limit_arg(const json& arguments, std::size_t low, std::size_t high, std::size_t fallback) {
  const auto it = arguments.find("limit");
  if (it == arguments.end() || !it->is_number_integer()) return fallback;
  const auto value = it->get<std::int64_t>();
  return static_cast<std::size_t>(std::clamp<std::int64_t>(value, static_cast<std::int64_t>(low),
                                                           static_cast<std::int64_t>(high)));
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json entry_json(const SettingsHelpEntry& entry, bool english) {
  const auto& locale = locale_of(english);
  json out = json::object();
  out["field"] = entry.key;
  out["label"] = schema_label_for_locale(entry.key, locale);
  out["group"] = std::string(group_display_name(entry.group));
  out["required"] = requirement_text(entry.requirement);
  // Only the shipped default is ever shown, and not even that for a secret.
  out["default"] = entry.secret ? json(nullptr) : optional_text(setting_default_display(entry.key));
  out["secret"] = entry.secret;
  out["advanced"] = entry.advanced;
  out["example"] = entry.secret ? json(nullptr) : optional_text(entry.example);
  out["where_to_get"] = optional_text(entry.where_to_get);
  out["recommended"] = entry.recommended;
  out["last_verified"] = entry.last_verified;
  std::optional<std::string> summary;
  if (auto help = i18n::translate(locale, entry.help_message_id)) summary = help_text_part(*help, "summary");
  out["summary"] = optional_text(summary);
  return out;
}

bool contains_nocase(std::string_view text, std::string_view lowered_needle) {
  return base::to_unicode_lower(text).find(lowered_needle) != std::string::npos;
}

}  // namespace

bool help_entry_matches(std::string_view lowered_query, std::string_view lowered_group,
                        const SettingsHelpEntry& entry, const i18n::LanguageTag& locale) {
  const std::string_view group_name = group_display_name(entry.group);
  if (!lowered_group.empty() && !contains_nocase(group_name, lowered_group)) return false;
  if (lowered_query.empty()) return true;
  if (contains_nocase(entry.key, lowered_query)) return true;
  if (contains_nocase(schema_label_for_locale(entry.key, locale), lowered_query)) return true;
  if (contains_nocase(group_name, lowered_query)) return true;
  const auto help = i18n::translate(locale, entry.help_message_id);
  return help && contains_nocase(*help, lowered_query);
}

std::expected<std::string, std::string> config_schema_tool(const json& arguments, bool english) {
  const auto& catalogue = settings_help_catalogue();
  if (auto field = str_arg(arguments, "field")) {
    const auto* entry = find_settings_help(catalogue, *field);
    if (entry == nullptr)
      return std::unexpected(english ? "Unknown setting `" + *field + "`; search with query or group"
                                     : "未知配置字段 `" + *field + "`；可用 query 或 group 搜索");
    return json{{"fields", json::array({entry_json(*entry, english)})}}.dump(2);
  }
  const auto query = str_arg(arguments, "query");
  const auto group = str_arg(arguments, "group");
  if (!query && !group) {
    return json{{"sections", settings_section_summary(count_entries_by_group(catalogue))},
                {"hint", english ? "Pass field for one setting, or query/group to search."
                                 : "传 field 查看单个字段，或用 query/group 搜索。"}}
        .dump(2);
  }
  const auto limit = limit_arg(arguments, 1, 50, 20);
  const auto lowered_query = query ? base::to_unicode_lower(*query) : std::string();
  const auto lowered_group = group ? base::to_unicode_lower(*group) : std::string();
  json fields = json::array();
  std::size_t total = 0;
  for (const auto& entry : catalogue) {
    if (!help_entry_matches(lowered_query, lowered_group, entry, locale_of(english))) continue;
    ++total;
    if (fields.size() < limit) fields.push_back(entry_json(entry, english));
  }
  return json{{"total", total}, {"fields", std::move(fields)}}.dump(2);
}

std::span<const ProductFeature> product_features() {
  static const std::vector<ProductFeature> features = {
      {"api_profiles", "模型与 API 档案", "Model and API profiles",
       {"api", "model", "模型", "密钥", "key", "profile", "档案", "配置 api"},
       {"一个可用的模型服务地址与 API Key"}, {"A reachable model service address and its API key"},
       {"填写模型服务地址、模型名与 API Key", "需要多个服务时添加 API 档案并设置优先级", "保存设置"},
       {"Fill in the service address, the model name and the API key",
        "For more services add API profiles and set their priority", "Save the settings"},
       {"api_base_url", "model_name", "api_key", "api_profile.base_url", "api_profile.priority"}},
      {"remote_access", "远程访问", "Remote access",
       {"remote", "远程", "端口", "port", "https", "token", "怎么开远程"},
       {"本机可被访问的网络，非本机监听时需设置 API Token"},
       {"A network that can reach this machine; an API token when listening beyond loopback"},
       {"打开远程访问", "设置端口与监听网络", "设置 API Token（建议开启 HTTPS）", "保存并重启服务"},
       {"Turn remote access on", "Set the port and the listening network",
        "Set an API token (HTTPS recommended)", "Save and restart the server"},
       {"remote_enabled", "remote_port", "listen_network", "api_token", "https_enabled"}},
      {"telegram", "Telegram 机器人渠道", "Telegram bot channel",
       {"telegram", "bot", "机器人", "渠道", "channel"},
       {"一个 Telegram 机器人的 Token"}, {"The token of a Telegram bot"},
       {"打开 Telegram 渠道", "填写机器人 Token", "保存设置后向机器人发消息"},
       {"Turn the Telegram channel on", "Fill in the bot token", "Save, then message the bot"},
       {"telegram_enabled", "telegram_bot_token"}},
      {"web_search", "联网搜索与网页抓取", "Web search and page fetching",
       {"search", "搜索", "联网", "fetch", "抓取", "网页", "web"},
       {"所选搜索服务的 API Key（部分服务无需）"}, {"An API key of the chosen search service (some need none)"},
       {"选择默认搜索服务", "按需填写该服务的 API Key", "保存设置"},
       {"Choose the default search service", "Fill in its API key where needed", "Save the settings"},
       {"web_search_default_provider", "web_search_brave_api_key", "web_search_serper_api_key"}},
      {"memory", "记忆", "Memory",
       {"memory", "记忆", "知识", "knowledge", "index", "索引"},
       {}, {},
       {"选择记忆存储后端", "按需开启项目自动索引", "保存设置"},
       {"Choose the memory store backend", "Turn on project indexing if wanted", "Save the settings"},
       {"memory_store_backend", "memory_auto_index_project"}},
      {"mcp", "MCP 服务器", "MCP servers",
       {"mcp", "server", "服务器", "插件", "plugin"},
       {"MCP 服务器的启动命令或 Streamable HTTP 地址"}, {"The server's command or its Streamable HTTP address"},
       {"打开 MCP", "添加服务器", "按需开启自动启动", "保存设置"},
       {"Turn MCP on", "Add the server", "Turn on auto start if wanted", "Save the settings"},
       {"mcp_enabled", "mcp_auto_start"}},
      {"email", "邮件", "Email",
       {"email", "mail", "邮件", "smtp", "imap"},
       {"邮件服务器地址与账号"}, {"The mail server's address and an account"},
       {"填写 SMTP 服务器、用户名与密码", "保存设置"},
       {"Fill in the SMTP server, user and password", "Save the settings"},
       {"smtp_host", "smtp_user", "smtp_pass"}},
      {"openai_gateway", "OpenAI 兼容网关", "OpenAI-compatible gateway",
       {"gateway", "网关", "openai", "兼容"},
       {}, {},
       {"打开网关", "保存设置后用 OpenAI 客户端连接本服务"},
       {"Turn the gateway on", "Save, then point an OpenAI client at this server"},
       {"gateway_enabled"}},
      {"file_sandbox", "文件写入范围", "File write sandbox",
       {"sandbox", "沙箱", "写入", "权限", "permission", "file"},
       {}, {},
       {"开启后写文件类工具只能写当前工作根目录", "保存设置"},
       {"When on, writing tools may only write under the active work root", "Save the settings"},
       {"task_file_sandbox"}},
      {"secret_guard", "密钥防护", "Secret Guard",
       {"secret", "密钥", "guard", "防护", "泄露"},
       {}, {},
       {"打开密钥防护", "保存设置"}, {"Turn Secret Guard on", "Save the settings"},
       {"secret_guard_enabled"}},
      {"self_evolution", "自我进化", "Self-evolution",
       {"evolution", "进化", "自我", "self"},
       {}, {},
       {"打开自我进化", "保存设置"}, {"Turn self-evolution on", "Save the settings"},
       {"self_evolution_enabled"}},
      {"hooks", "工具钩子", "Tool hooks",
       {"hook", "hooks", "钩子", "automation", "自动化"},
       {"钩子要运行的命令"}, {"The commands the hooks run"},
       {"打开钩子", "填写工具执行前/后的命令", "保存设置"},
       {"Turn hooks on", "Fill in the commands run before and after tools", "Save the settings"},
       {"hooks_enabled", "hooks_pre_tool", "hooks_post_tool"}},
  };
  return features;
}

namespace {

json texts(const std::vector<std::string_view>& list) {
  json out = json::array();
  for (auto text : list) out.push_back(std::string(text));
  return out;
}

json feature_json(const ProductFeature& feature, bool english) {
  json out = json::object();
  out["feature_id"] = std::string(feature.id);
  out["title"] = std::string(english ? feature.title_en : feature.title_zh);
  std::string entry;
  if (!feature.config_paths.empty()) {
    if (const auto* setting = find_settings_help(feature.config_paths.front()))
      entry = english ? "Settings → " + std::string(group_display_name(setting->group)) + " (or config.json)"
                      : "设置 →「" + std::string(group_display_name(setting->group)) + "」（或 config.json）";
  }
  out["entry"] = entry;
  out["prerequisites"] = texts(english ? feature.prerequisites_en : feature.prerequisites_zh);
  out["steps"] = texts(english ? feature.steps_en : feature.steps_zh);
  out["config_paths"] = texts(feature.config_paths);
  return out;
}

// How many of the query's words (or the whole query) the feature's id, titles and keywords hold.
std::size_t feature_score(const ProductFeature& feature, std::string_view lowered_query) {
  std::vector<std::string> haystack{std::string(feature.id), base::to_unicode_lower(feature.title_zh),
                                    base::to_unicode_lower(feature.title_en)};
  for (auto word : feature.keywords) haystack.emplace_back(word);
  auto holds = [&](std::string_view needle) {
    return std::ranges::any_of(haystack, [&](const std::string& h) {
      return h.find(needle) != std::string::npos || (!h.empty() && needle.find(h) != std::string_view::npos);
    });
  };
  std::size_t score = holds(lowered_query) ? 2 : 0;
  for (auto word : base::split_unicode_space(lowered_query))
    if (holds(word)) ++score;
  return score;
}

}  // namespace

std::expected<std::string, std::string> product_help_tool(const json& arguments, bool english) {
  const auto features = product_features();
  if (auto id = str_arg(arguments, "feature_id")) {
    const auto it = std::ranges::find(features, *id, &ProductFeature::id);
    if (it == features.end()) {
      std::string known;
      for (const auto& f : features) known += (known.empty() ? "" : ", ") + std::string(f.id);
      return std::unexpected(english ? "Unknown feature_id `" + *id + "`; known: " + known
                                     : "未知 feature_id `" + *id + "`；可用: " + known);
    }
    return json{{"features", json::array({feature_json(*it, english)})}}.dump(2);
  }
  const auto limit = limit_arg(arguments, 1, 10, 5);
  json list = json::array();
  if (auto query = str_arg(arguments, "query")) {
    const auto lowered = base::to_unicode_lower(*query);
    std::vector<std::pair<std::size_t, const ProductFeature*>> scored;
    for (const auto& f : features)
      if (auto score = feature_score(f, lowered); score > 0) scored.emplace_back(score, &f);
    std::ranges::stable_sort(scored, std::greater{}, &std::pair<std::size_t, const ProductFeature*>::first);
    for (const auto& [score, f] : scored) {
      if (list.size() >= limit) break;
      list.push_back(feature_json(*f, english));
    }
    if (list.empty())
      return json{{"features", list},
                  {"hint", english ? "No feature matched; call without arguments for the list."
                                   : "没有匹配的功能；不传参数可列出全部功能。"}}
          .dump(2);
    return json{{"features", std::move(list)}}.dump(2);
  }
  for (const auto& f : features)
    list.push_back(json{{"feature_id", std::string(f.id)}, {"title", std::string(english ? f.title_en : f.title_zh)}});
  return json{{"features", std::move(list)}}.dump(2);
}

}  // namespace zelt::config_schema
