#include "ai/tools/self_config/self_config_plan.hpp"

#include <set>

#include <fmt/format.h>

#include "ai/secret_guard/crypto.hpp"
#include "ai/tools/self_config/value_path.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {

namespace {

constexpr std::size_t kAuditEntries = 50;
constexpr std::size_t kSnapshots = 20;
constexpr std::size_t kPlanChanges = 20;

// The value with its JSON kind, for the log: Number(0.5), Bool(true), String("x"), Null.
std::string kind_value_text(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "Null";
    case nlohmann::json::value_t::boolean: return fmt::format("Bool({})", compact_json_text(value));
    case nlohmann::json::value_t::string: return fmt::format("String({})", compact_json_text(value));
    case nlohmann::json::value_t::array: return fmt::format("Array({})", compact_json_text(value));
    case nlohmann::json::value_t::object: return fmt::format("Object({})", compact_json_text(value));
    default: return fmt::format("Number({})", compact_json_text(value));
  }
}

struct RollbackRequest {
  std::string snapshot_id;
  bool force = false;
};

RollbackRequest rollback_request(const nlohmann::json& arguments) {
  RollbackRequest request;
  if (!arguments.is_object()) return request;
  if (auto it = arguments.find("snapshot_id"); it != arguments.end() && it->is_string())
    request.snapshot_id = it->get<std::string>();
  if (auto it = arguments.find("force"); it != arguments.end() && it->is_boolean()) request.force = it->get<bool>();
  return request;
}

// The lines of the values that changed since the snapshot; an error when there are some and
// `force` is not set.
std::expected<std::vector<std::string>, std::string> rollback_conflicts(const config::AiConfig& config,
                                                                        const config::SelfConfigRollback& snapshot,
                                                                        bool force) {
  std::vector<std::string> lines;
  for (const auto& change : snapshot.changes) {
    const auto current = self_config_get_value(config, change.path);
    if (current != change.new_value)
      lines.push_back(fmt::format("{}: 当前 {}，快照新值 {}", change.path, value_preview(current),
                                  value_preview(change.new_value)));
  }
  if (!lines.empty() && !force)
    return std::unexpected(fmt::format("配置在快照后又被修改，拒绝回滚（确认要覆盖请传 force=true）：\n{}",
                                       fmt::join(lines, "\n")));
  return lines;
}

}  // namespace

void record_self_config_audit(config::AiConfig& config, std::string_view path, const nlohmann::json& old_value,
                              const nlohmann::json& new_value) {
  auto& log = config.self_config_audit_log;
  log.push_back({base::now_local_timestamp(), std::string(path), compact_json_text(old_value),
                 compact_json_text(new_value)});
  if (log.size() > kAuditEntries) log.erase(log.begin(), log.end() - kAuditEntries);
}

std::expected<std::string, std::string> new_rollback_id() {
  auto bytes = secret_guard::random_bytes(4);
  if (!bytes) return std::unexpected(std::move(bytes.error().message));
  std::string id;
  for (unsigned char byte : *bytes) id += fmt::format("{:02x}", byte);
  return id;
}

ConfigOutcome update_self_config_value(config::AiConfig& config, std::string_view path, const nlohmann::json& value) {
  auto change = self_config_set_value(config, path, value, AllowlistCheck::On);
  if (!change) return std::unexpected(std::move(change.error()));
  const std::string trimmed(base::trim_unicode_space(path));
  record_self_config_audit(config, trimmed, change->old_value, change->new_value);
  return ConfigAnswer{
      fmt::format("✅ 已修改 {}\n   旧值: {}\n   新值: {}", trimmed, compact_json_text(change->old_value),
                  compact_json_text(change->new_value)),
      fmt::format("已修改配置 {}: {} -> {}", trimmed, kind_value_text(change->old_value),
                  kind_value_text(change->new_value))};
}

std::expected<ConfigPlan, std::string> parse_config_plan(const nlohmann::json& arguments) {
  const auto member = [&](const nlohmann::json& object, const char* key) -> const nlohmann::json* {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  };
  ConfigPlan plan;
  const auto* summary = member(arguments, "summary");
  if (summary && summary->is_string()) plan.summary = std::string(base::trim_unicode_space(summary->get_ref<const std::string&>()));
  if (plan.summary.empty()) plan.summary = "AI 配置变更";
  plan.summary = std::string(base::prefix_chars(plan.summary, 200));

  const auto* changes = member(arguments, "changes");
  if (!changes || !changes->is_array()) return std::unexpected(std::string("changes 必填，且必须是数组"));
  if (changes->empty()) return std::unexpected(std::string("changes 不能为空"));
  if (changes->size() > kPlanChanges) return std::unexpected(std::string("一次最多修改 20 个字段；请拆成多次计划"));
  std::set<std::string> seen;
  for (std::size_t i = 0; i < changes->size(); ++i) {
    const auto& element = (*changes)[i];
    const auto* path_value = member(element, "path");
    const std::string path = path_value && path_value->is_string()
                                 ? std::string(base::trim_unicode_space(path_value->get_ref<const std::string&>()))
                                 : std::string();
    if (path.empty()) return std::unexpected(fmt::format("changes[{}].path 必填", i));
    if (!is_self_config_path_allowed(path))
      return std::unexpected(fmt::format(
          "changes[{}].path '{}' 不在允许修改的白名单内；凭据/权限/端点/预算字段不可由 AI 修改。允许的路径: {}", i,
          path, self_config_allowlist_text()));
    if (!seen.insert(path).second) return std::unexpected(fmt::format("changes 中重复的 path: {}", path));
    const auto* value = member(element, "value");
    if (!value) return std::unexpected(fmt::format("changes[{}].value 必填", i));
    plan.changes.push_back({path, *value});
  }
  return plan;
}

ConfigOutcome apply_self_config_change(config::AiConfig& config, const nlohmann::json& arguments) {
  if (config.self_evolution.enabled)
    return std::unexpected(std::string("自进化开启时不允许批量直接写入；请用 update_self_config 逐个创建候选"));
  auto plan = parse_config_plan(arguments);
  if (!plan) return std::unexpected(std::move(plan.error()));
  const auto backup = config;
  config::SelfConfigRollback snapshot;
  for (const auto& change : plan->changes) {
    auto written = self_config_set_value(config, change.path, change.value, AllowlistCheck::On);
    if (!written) {
      config = backup;
      return std::unexpected(fmt::format("字段 {} 写入失败，已撤销本次全部修改: {}", change.path, written.error()));
    }
    record_self_config_audit(config, change.path, written->old_value, written->new_value);
    snapshot.changes.push_back({change.path, std::move(written->old_value), std::move(written->new_value)});
  }
  auto id = new_rollback_id();
  if (!id) {
    config = backup;
    return std::unexpected(std::move(id.error()));
  }
  snapshot.id = *id;
  snapshot.timestamp = base::now_local_timestamp();
  snapshot.summary = plan->summary;
  std::string reply = fmt::format("✅ 已应用配置计划：{}（回滚 id {}）", plan->summary, snapshot.id);
  for (const auto& change : snapshot.changes)
    reply += fmt::format("\n- {}: {} → {}", change.path, value_preview(change.old_value), value_preview(change.new_value));
  std::string log_line = fmt::format("已应用配置计划 {}: {} 个字段", snapshot.id, snapshot.changes.size());
  auto& snapshots = config.self_config_rollbacks;
  snapshots.push_back(std::move(snapshot));
  if (snapshots.size() > kSnapshots) snapshots.erase(snapshots.begin(), snapshots.end() - kSnapshots);
  return ConfigAnswer{std::move(reply), std::move(log_line)};
}

std::expected<std::size_t, std::string> find_config_rollback(const std::vector<config::SelfConfigRollback>& snapshots,
                                                             std::string_view snapshot_id) {
  if (snapshots.empty()) return std::unexpected(std::string("没有可用的配置回滚快照"));
  const auto trimmed = base::trim_unicode_space(snapshot_id);
  if (trimmed.empty()) return snapshots.size() - 1;
  for (std::size_t i = 0; i < snapshots.size(); ++i)
    if (snapshots[i].id == trimmed) return i;
  return std::unexpected(fmt::format("找不到回滚快照: {}", snapshot_id));
}

std::expected<std::string, std::string> preview_config_rollback(const config::AiConfig& config,
                                                                const nlohmann::json& arguments) {
  const auto request = rollback_request(arguments);
  auto index = find_config_rollback(config.self_config_rollbacks, request.snapshot_id);
  if (!index) return std::unexpected(std::move(index.error()));
  const auto& snapshot = config.self_config_rollbacks[*index];
  auto conflicts = rollback_conflicts(config, snapshot, request.force);
  if (!conflicts) return std::unexpected(std::move(conflicts.error()));
  std::string text =
      fmt::format("将回滚配置计划：{}（{}，{} 个字段）", snapshot.summary, snapshot.id, snapshot.changes.size());
  for (const auto& change : snapshot.changes)
    text += fmt::format("\n- {}: {} → {}", change.path, value_preview(self_config_get_value(config, change.path)),
                        value_preview(change.old_value));
  if (!conflicts->empty()) text += "\n⚠️ 当前值与快照不一致，force=true 将覆盖这些修改。";
  text += "\n确认后才会写入。";
  return text;
}

ConfigOutcome rollback_self_config_plan(config::AiConfig& config, const nlohmann::json& arguments) {
  if (config.self_evolution.enabled)
    return std::unexpected(std::string("自进化开启时不允许批量回滚；请用 update_self_config 处理单个字段"));
  const auto request = rollback_request(arguments);
  auto index = find_config_rollback(config.self_config_rollbacks, request.snapshot_id);
  if (!index) return std::unexpected(std::move(index.error()));
  const auto snapshot = config.self_config_rollbacks[*index];
  if (auto conflicts = rollback_conflicts(config, snapshot, request.force); !conflicts)
    return std::unexpected(std::move(conflicts.error()));
  const auto backup = config;
  for (const auto& change : snapshot.changes) {
    auto written = self_config_set_value(config, change.path, change.old_value, AllowlistCheck::On);
    if (!written) {
      config = backup;
      return std::unexpected(fmt::format("回滚字段 {} 失败，已撤销本次回滚: {}", change.path, written.error()));
    }
    record_self_config_audit(config, change.path, written->old_value, change.old_value);
  }
  // The writes above read the record back whole, snapshot list included, so the index still holds.
  auto& snapshots = config.self_config_rollbacks;
  snapshots.erase(snapshots.begin() + static_cast<std::ptrdiff_t>(*index));
  return ConfigAnswer{fmt::format("✅ 已回滚配置计划 {}（{} 个字段）", snapshot.id, snapshot.changes.size()),
                      fmt::format("已回滚配置计划 {}: {} 个字段", snapshot.id, snapshot.changes.size())};
}

}  // namespace zelt::tools
