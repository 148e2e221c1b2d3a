#include "agent/commands/config_command.hpp"

#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/commands/config_key_path.hpp"
#include "ai/config/config_file.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config/secret_masking.hpp"
#include "ai/config_schema/flat_settings.hpp"
#include "ai/config_schema/settings_list.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/debug_text.hpp"
#include "base/file_bytes.hpp"
#include "base/record/record.hpp"
#include "base/record/state_file.hpp"

namespace zelt::commands {

namespace fs = std::filesystem;
using config::AiConfig;

namespace {

// A placeholder the hint shows where the user's key goes.
constexpr std::string_view kKeyPlaceholder = "\"sk-your-api-key\"";

Result<fs::path> working_dir() {
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  if (ec) return std::unexpected(Error(ec.message()));
  return dir;
}

fs::path overlay_path_in(const fs::path& dir) { return config_store::project_overlay_path(dir); }

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::optional<std::string> read_bytes(const fs::path& file) {
  Result<std::optional<std::string>> bytes = base::read_file_bytes(file);
  return bytes ? std::move(*bytes) : std::nullopt;
}

std::string pretty(const nlohmann::json& value) {
  Result<std::string> text = record::json_text(value, record::JsonLayout::Pretty);
  return text ? std::move(*text) : value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> write_overlay(const fs::path& file, const nlohmann::json& overlay) {
  return record::write_state_file(file, overlay, record::JsonLayout::Pretty);
}

MemoryStatusProbe& memory_probe() {
  static MemoryStatusProbe probe;
  return probe;
}

// The two JSON lines of the report for a file that exists.
void report_json(std::string& out, const fs::path& file) {
  const std::optional<std::string> bytes = read_bytes(file);
  Result<nlohmann::json> parsed = bytes ? record::parse_json(*bytes) : std::unexpected(Error("无法读取文件"));
  if (parsed) {
    out += "  ✓ JSON 可解析\n";
  } else {
    out += fmt::format("  ✗ JSON 解析失败: {}\n", parsed.error().message);
  }
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// A value set at a path: the configuration read back and the value as it was stored.
struct PathSet {
  AiConfig config;
  nlohmann::json value;
};

// `form` (a configuration's JSON form) with `value` at `key`, read back as a configuration. A bare
// number given for a text setting is taken as its text (`typed` is the argument as given).
Result<PathSet> set_at_path(const nlohmann::json& form, std::string_view key, const nlohmann::json& value,
                            std::string_view typed) {
  const auto read_with = [&](const nlohmann::json& stored) -> Result<PathSet> {
    nlohmann::json changed = form;
    ZELT_TRY(set_value_at_key_path(changed, key, stored));
    // Only an index as the first segment can turn the root into a list.
    if (!changed.is_object()) return std::unexpected(Error("无效配置: invalid type: sequence, expected struct AiConfig"));
    Result<AiConfig> read = config::ai_config_from_value(changed);
    if (!read) return std::unexpected(Error::format("无效配置: {}", read.error().message));
    return PathSet{std::move(*read), stored};
  };
  Result<PathSet> set = read_with(value);
  if (!set && value.is_number()) {
    if (Result<PathSet> as_text = read_with(nlohmann::json(std::string(typed)))) return as_text;
  }
  return set;
}

// Where `config set KEY` writes: a path of the configuration (one its JSON form holds, or holds
// once the value is set there), else a flat setting name, else nowhere ("未知配置项: KEY").
struct SetTarget {
  std::optional<PathSet> path;                           // a path of the configuration
  const config_schema::FlatSetting* flat = nullptr;      // else a flat setting name
};

Result<SetTarget> set_target(const nlohmann::json& form, std::string_view key, const nlohmann::json& value,
                             std::string_view typed) {
  const bool held = value_at_key_path(form, key).has_value();
  Result<PathSet> set = set_at_path(form, key, value, typed);
  if (set && (held || value_at_key_path(config::ai_config_to_json(set->config), key).has_value()))
    return SetTarget{std::move(*set), nullptr};
  if (!set && held) return std::unexpected(std::move(set.error()));
  if (const config_schema::FlatSetting* flat = config_schema::find_flat_setting(key)) return SetTarget{std::nullopt, flat};
  if (!set) return std::unexpected(std::move(set.error()));
  return std::unexpected(Error::format("未知配置项: {}", key));
}

// A flat setting's value as typed: a bare number for a text setting is its text.
nlohmann::json flat_value(const config_schema::FlatSetting& setting, nlohmann::json value, std::string_view typed) {
  if (setting.type == config_schema::SettingType::String && value.is_number()) return std::string(typed);
  return value;
}

}  // namespace

Result<std::string> run_config_path(bool project) {
  const fs::path dir = ZELT_TRY(working_dir());
  std::string out;
  if (!project) out += fmt::format("global:  {}\n", config_store::config_json_path().string());
  out += fmt::format("project: {}\n", overlay_path_in(dir).string());
  out += fmt::format("overlay: {}/config.json（覆盖全局同名字段）\n", kProjectFolderName);
  return out;
}

Result<std::string> run_config_get(std::string_view key, bool project) {
  AiConfig config;
  if (project) {
    const fs::path dir = ZELT_TRY(working_dir());
    config = config_store::load_ai_config_for_project(dir);
  } else {
    config = config_store::current_ai_config();
  }
  nlohmann::json value = config::ai_config_to_json(config);
  config::mask_config_secrets(value);
  const nlohmann::json* found = ZELT_TRY(value_at_key_path(value, key));
  // A stored text may hold terminal control sequences; they are shown escaped, never sent raw.
  if (found->is_string()) return base::escape_control_characters(found->get_ref<const std::string&>()) + "\n";
  return pretty(*found) + "\n";
}

Result<std::string> run_config_set(std::string_view key, std::string_view value_text, bool project) {
  nlohmann::json value = config_value_from_argument(value_text);
  if (project) {
    // The overlay holds paths of the configuration: a flat setting name bound elsewhere stands for
    // its path there.
    std::string path(key);
    if (const config_schema::FlatSetting* flat = config_schema::find_flat_setting(key); flat && !flat->binding.empty()) {
      path = std::string(flat->binding);
      value = flat_value(*flat, std::move(value), value_text);
    }
    const fs::path dir = ZELT_TRY(working_dir());
    const fs::path file = overlay_path_in(dir);
    nlohmann::json overlay = nlohmann::json::object();
    if (const std::optional<std::string> bytes = read_bytes(file)) {
      Result<nlohmann::json> parsed = record::parse_json(*bytes);
      if (!parsed)
        return std::unexpected(Error::format("项目配置不是有效的 JSON（未修改）: {}: {}", file.string(),
                                             parsed.error().message));
      overlay = std::move(*parsed);
    }
    ZELT_TRY(set_value_at_key_path(overlay, path, std::move(value)));
    ZELT_TRY(write_overlay(file, overlay));
    return fmt::format("已写入项目配置: {}\n", file.string());
  }
  // Load, change and save under the configuration's lock, so another process's change made
  // meanwhile is not overwritten by this one. A key that names nothing writes nothing.
  ZELT_TRY(config_store::update_ai_config([&](AiConfig& current) -> Result<void> {
    const config::KeptApiKeys kept{current.api_profiles, current.api_key, current.base_url, current.api_providers};
    SetTarget target = ZELT_TRY(set_target(config::ai_config_to_json(current), key, value, value_text));
    AiConfig changed;
    if (target.path) {
      changed = std::move(target.path->config);
    } else {
      changed = current;
      const nlohmann::json patch{{std::string(key), flat_value(*target.flat, std::move(value), value_text)}};
      ZELT_TRY(config_schema::apply_admin_config_patch(changed, patch));
    }
    config::restore_masked_api_keys(changed, kept, config::KeyRefill::ByIdAnyAddress);
    current = std::move(changed);
    return {};
  }));
  return fmt::format("已写入全局配置: {}\n", config_store::config_json_path().string());
}

Result<std::string> run_config_init(bool project) {
  if (project) {
    const fs::path dir = ZELT_TRY(working_dir());
    const fs::path file = overlay_path_in(dir);
    if (path_exists(file)) return std::unexpected(Error::format("已存在: {}", file.string()));
    const nlohmann::json overlay = {
        {"project_root", nullptr},
        {"memory", {{"auto_index_project", true}, {"enabled", true}}},
        {"task", {{"auto_trust_read_tools", true}, {"max_tool_rounds", 8}}},
    };
    ZELT_TRY(write_overlay(file, overlay));
    return fmt::format("已创建项目配置: {}\n", file.string());
  }
  const fs::path file = config_store::config_json_path();
  const base::FileLock held = ZELT_TRY(config_store::lock_config_file());
  if (path_exists(file)) return std::unexpected(Error::format("已存在: {}（请直接编辑该文件）", file.string()));
  AiConfig config = config::default_ai_config();
  config.enabled = false;
  ZELT_TRY(config_store::save_ai_config_hooked(config));
  return fmt::format("已创建全局配置: {}\n请用文本编辑器填写 api_profiles、enabled 等字段\n", file.string());
}

void install_memory_status_probe(MemoryStatusProbe probe) { memory_probe() = std::move(probe); }

std::string run_config_doctor() {
  const fs::path dir = working_dir().value_or(fs::path("."));
  const fs::path global = config_store::config_json_path();
  const fs::path overlay = overlay_path_in(dir);
  std::string out = "zelt-agent config doctor\n\n";

  if (path_exists(global)) {
    out += fmt::format("✓ 全局配置存在: {}\n", global.string());
    report_json(out, global);
  } else {
    out += fmt::format("✗ 全局配置不存在: {}\n", global.string());
    out += "  → 运行 `zelt-agent config init` 或手动创建后编辑\n";
  }

  const AiConfig config = config_store::load_ai_config_for_project(dir);
  if (config::is_ai_configured(config)) {
    out += "✓ AI 已就绪（可用 API Profile）\n";
    if (const config::ApiProfile* active = config::active_api_profile(config))
      out += fmt::format("  active_api_id: {} · model: {}\n", active->id, active->model);
  } else {
    out += "✗ AI 未就绪：请配置 api_profiles 并设置 enabled=true\n";
    out += "  → zelt-agent config set enabled true\n";
    out += fmt::format("  → zelt-agent config set api_profiles.0.api_key {}\n", kKeyPlaceholder);
  }

  if (path_exists(overlay)) {
    out += fmt::format("✓ 项目 overlay: {}\n", overlay.string());
    report_json(out, overlay);
  } else {
    out += fmt::format("○ 无项目 overlay（可选）: {}\n", overlay.string());
  }

  bool instructions = false;
  for (const char* name : {"AGENTS.md", "CLAUDE.md", "AGENT.md"}) {
    const fs::path file = dir / name;
    if (!path_exists(file)) continue;
    out += fmt::format("✓ {}: {}\n", name, file.string());
    instructions = true;
    break;
  }
  if (!instructions) out += "○ 无 AGENTS.md / CLAUDE.md（zelt-agent ai 仍可运行，建议添加项目说明）\n";

  out += fmt::format("  project_root (effective): {}\n", config.project_root.value_or(""));

  if (!config.memory.enabled) {
    out += "○ 记忆库已禁用（memory.enabled=false）\n";
  } else {
    const MemoryStatusProbe& probe = memory_probe();
    Result<std::optional<MemoryCounts>> counts =
        probe ? probe(config) : std::unexpected(Error("此构建未包含记忆库"));
    if (!counts) {
      out += fmt::format("✗ 记忆库打开失败: {}\n", counts.error().message);
    } else if (*counts) {
      out += fmt::format("✓ 记忆库: {} 块 · {} 外置\n", (*counts)->chunks, (*counts)->external);
    }
  }

  const config::OpenAiGatewaySettings& gateway = config.openai_gateway;
  if (gateway.enabled) {
    const std::string limit =
        gateway.rate_limit_per_min == 0 ? std::string("不限") : std::to_string(gateway.rate_limit_per_min);
    out += fmt::format("✓ OpenAI 网关已启用 · 默认工具执行: {} · 限流: {}/min\n", gateway.default_tool_execution, limit);
    out += fmt::format("  endpoints: /v1/models, /v1/chat/completions · max_body={} bytes\n", gateway.max_body_bytes);
  } else {
    out += "○ OpenAI 网关已禁用（openai_gateway.enabled=false）\n";
    out += "  → zelt-agent config set openai_gateway.enabled true\n";
  }

  const config::AgentZeltSettings& agent = config.agent_zelt;
  if (config.automation_hook.enabled) {
    const std::string base =
        blank(agent.agent_host)
            ? fmt::format("http://127.0.0.1:{}", agent.agent_port)
            : fmt::format("{}://{}:{}", agent.agent_use_tls ? "https" : "http", agent.agent_host, agent.agent_port);
    out += fmt::format("✓ Hook API 已启用 · POST {}/api/hook/run\n", base);
    out += blank(config.automation_hook.token) ? "  鉴权: ZELT_AGENT_TOKEN 或 ZELT_AGENT_ADMIN_TOKEN\n"
                                               : "  鉴权: automation_hook.token 或 API/Admin Token\n";
  } else {
    out += "○ Hook API 已禁用（automation_hook.enabled=false）\n";
    out += "  → zelt-agent config set automation_hook.enabled true\n";
  }

  out += fmt::format("\n编辑全局配置: {}\n编辑项目配置: {}\n", global.string(), overlay.string());
  return out;
}

}  // namespace zelt::commands
