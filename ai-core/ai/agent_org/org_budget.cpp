#include "ai/agent_org/org_budget.hpp"

#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "ai/agent_org/org_folder.hpp"
#include "base/file_lock.hpp"
#include "base/record/state_file.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

constexpr std::string_view kUsageFile = "usage.json";

// Serialises every read-modify-write of a usage file in this process; the flock beside the file
// serialises processes.
std::mutex& usage_mutex() {
  static std::mutex mu;
  return mu;
}

bool agent_in_org(const OrgDefinition& org, std::string_view agent) {
  if (org.coordinator == agent) return true;
  for (const auto& role : org.roles)
    if (role.agent == agent) return true;
  return false;
}

// The usage file of an organisation id and how it read; an invalid id reads as missing.
record::StateRead<OrgUsage> read_usage(const std::filesystem::path& project_root, std::string_view org_id) {
  auto folder = org_dir(project_root, org_id);
  if (!folder) return {OrgUsage{}, record::StateLoad::Missing};
  return record::read_state_text<OrgUsage>(*folder / kUsageFile, org_usage_from_json);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Only a positive cost counts; a negative or not-a-number one adds nothing.
double cost_added(double total, double cost) { return cost > 0.0 ? total + cost : total; }

}  // namespace

std::optional<OrgDefinition> org_if_agent_has_role(const std::filesystem::path& project_root,
                                                   std::string_view agent_id, std::string_view folder_name) {
  auto org = resolve_current_org(project_root, folder_name);
  if (!org || !agent_in_org(*org, base::trim_unicode_space(agent_id))) return std::nullopt;
  return std::move(*org);
}

std::optional<OrgDefinition> find_orgs_of_agent(const std::filesystem::path& project_root, std::string_view agent_id) {
  if (base::trim_unicode_space(agent_id).empty()) return std::nullopt;
  std::optional<OrgDefinition> found;
  for (const auto& folder : list_project_org_dirs(project_root)) {
    auto org = org_if_agent_has_role(project_root, agent_id, folder);
    if (!org) continue;
    if (found) return std::nullopt;
    found = std::move(org);
  }
  return found;
}

OrgUsage load_usage_json(const std::filesystem::path& project_root, std::string_view org_id) {
  return read_usage(project_root, org_id).value;
}

std::expected<void, std::string> record_org_usage(const std::filesystem::path& project_root, std::string_view org_ref,
                                                  std::uint64_t tokens, double cost_usd, bool secondmate) {
  if (tokens == 0 && !(cost_usd > 0.0)) return {};
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  auto folder = org_dir(project_root, org->id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const auto file = *folder / kUsageFile;

  std::lock_guard process_lock(usage_mutex());
  auto file_lock = base::FileLock::lock(base::FileLock::sibling_lock_path(file));
  if (!file_lock) return std::unexpected(fmt::format("锁定 {} 失败: {}", file.string(), file_lock.error().message));
  auto current = record::read_state_text<OrgUsage>(file, org_usage_from_json);
  if (current.load == record::StateLoad::Unreadable)
    return std::unexpected(fmt::format("{} 无法读取（已另存为 {}），本轮用量未计入", file.string(),
                                       record::corrupt_backup_path(file).string()));
  OrgUsage& usage = current.value;
  usage.tokens = saturating_add(usage.tokens, tokens);
  usage.cost_usd = cost_added(usage.cost_usd, cost_usd);
  if (secondmate) {
    usage.secondmate_tokens = saturating_add(usage.secondmate_tokens, tokens);
    usage.secondmate_cost_usd = cost_added(usage.secondmate_cost_usd, cost_usd);
  }
  usage.updated_at = now_local_timestamp();
  return write_org_file(file, record::to_text_pretty(usage));
}

std::expected<OrgBudgetStatus, std::string> org_budget_status(const std::filesystem::path& project_root,
                                                              std::string_view org_ref) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  OrgBudgetStatus status;
  status.org_id = org->id;
  bool unreadable = false;
  auto count = [&](std::string_view id) {
    auto usage = read_usage(project_root, id);
    unreadable = unreadable || usage.load == record::StateLoad::Unreadable;
    status.used_tokens = saturating_add(status.used_tokens, usage.value.tokens);
    status.used_cost_usd = cost_added(status.used_cost_usd, usage.value.cost_usd);
  };
  count(org->id);
  if (org->kind == OrgKind::Program) {
    for (const auto& team : org->teams) {
      auto member = resolve_current_org(project_root, team);
      if (member) count(member->id);
    }
  }
  status.usage_unreadable = unreadable;
  if (!org->budget) return status;
  status.max_tokens = org->budget->max_tokens;
  status.max_cost_usd = org->budget->max_cost_usd;
  status.enforce = org->budget->enforce;

  std::string detail;
  auto reach = [&](std::string part) {
    if (!detail.empty()) detail += "，";
    detail += part;
  };
  if (status.max_tokens && status.used_tokens >= *status.max_tokens)
    reach(fmt::format("tokens {} / {}", status.used_tokens, *status.max_tokens));
  if (status.max_cost_usd && *status.max_cost_usd <= status.used_cost_usd)
    reach(fmt::format("cost ${:.4f} / ${:.4f}", status.used_cost_usd, *status.max_cost_usd));
  // A usage file that does not read cannot show that a limit is not reached: the budget holds.
  if (unreadable && (status.max_tokens || status.max_cost_usd)) reach("usage.json 无法读取");
  if (!detail.empty()) {
    status.exceeded = true;
    status.exceeded_detail = std::move(detail);
  }
  return status;
}

std::optional<std::string> org_budget_exceeded_notice(const std::filesystem::path& project_root,
                                                      std::string_view org_ref) {
  auto status = org_budget_status(project_root, org_ref);
  if (!status || !status->enforce || !status->exceeded) return std::nullopt;
  return fmt::format("org `{}` 预算已用尽（{}）：已硬停。请调高 org.json 的 budget 上限或等待新周期。", status->org_id,
                     status->exceeded_detail.value_or("已超限"));
}

}  // namespace zelt::agent_org
