#include "ai/tasks/execution_plan.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {

namespace {

template <class S>
bool is(const StepStatus& status) {
  return std::holds_alternative<S>(status);
}

bool is_open(const StepStatus& s) { return is<step_status::Pending>(s) || is<step_status::InProgress>(s); }

std::string_view trim(std::string_view text) { return base::trim_unicode_space(text); }

std::string_view trimmed_work_item(const PlanStep& step) {
  return step.work_item_id ? trim(*step.work_item_id) : std::string_view();
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string_view normalized_path(std::string_view path) { return without_trailing_slashes(trim(path)); }

PlanStep* find_step(ExecutionPlan& plan, std::uint64_t step_id) {
  auto it = std::find_if(plan.steps.begin(), plan.steps.end(), [&](const PlanStep& s) { return s.step_id == step_id; });
  return it == plan.steps.end() ? nullptr : &*it;
}

void recount(ExecutionPlan& plan) {
  plan.total = plan.steps.size();
  plan.completed = static_cast<std::uint64_t>(
      std::count_if(plan.steps.begin(), plan.steps.end(), [](const PlanStep& s) { return is<step_status::Completed>(s.status); }));
  plan.failed = static_cast<std::uint64_t>(
      std::count_if(plan.steps.begin(), plan.steps.end(), [](const PlanStep& s) { return is<step_status::Failed>(s.status); }));
}

bool depends(const PlanStep& step, std::uint64_t id) {
  return std::find(step.depends_on.begin(), step.depends_on.end(), id) != step.depends_on.end();
}

// A direct depends_on edge between the steps with these ids, in either direction (each looked up
// by id, first match).
bool direct_edge(const std::vector<PlanStep>& steps, std::uint64_t a, std::uint64_t b) {
  const PlanStep* sa = find_plan_step(steps, a);
  const PlanStep* sb = find_plan_step(steps, b);
  return (sb != nullptr && depends(*sb, a)) || (sa != nullptr && depends(*sa, b));
}

// The status as its variant name; Failed with its reason as a quoted, escaped literal.
std::string status_name(const StepStatus& status) {
  if (const auto* failed = std::get_if<step_status::Failed>(&status))
    return fmt::format("Failed({})", nlohmann::json(failed->reason).dump(-1, ' ', false,
                                                                         nlohmann::json::error_handler_t::replace));
  if (is<step_status::Pending>(status)) return "Pending";
  if (is<step_status::InProgress>(status)) return "InProgress";
  if (is<step_status::Completed>(status)) return "Completed";
  return "Skipped";
}

void unbound_work_items(const std::vector<PlanStep>& steps, const std::vector<BoundDelegation>& delegations,
                        std::vector<PlanFinding>& out) {
  std::set<std::string, std::less<>> bound;
  for (const auto& step : steps)
    if (const auto w = trimmed_work_item(step); !w.empty()) bound.emplace(w);
  std::set<std::string, std::less<>> reported;
  for (const auto& delegation : delegations) {
    const std::string_view w = trim(delegation.work_item_id);
    if (w.empty() || bound.contains(w) || !reported.emplace(w).second) continue;
    out.push_back({fmt::format("活跃/暂停委派 `{}` 仍绑定 work_item=`{}`，但当前计划步骤未再绑定该工作项；"
                               "委派结局将无法自动推进计划步。",
                               delegation.delegation_id, w),
                   "active_work_item_unbound"});
  }
}

}  // namespace

std::string format_plan_progress(const ExecutionPlan& plan) {
  const std::string failed = plan.failed > 0 ? fmt::format("，{} 失败", plan.failed) : std::string();
  return fmt::format("计划 {}/{} 已完成{}", plan.completed, plan.total, failed);
}

ExecutionPlan new_execution_plan(std::vector<PlanStep> steps, std::int64_t now_secs) {
  ExecutionPlan plan;
  plan.version = 1;
  plan.total = steps.size();
  plan.steps = std::move(steps);
  plan.created_at = std::max<std::int64_t>(now_secs, 0);
  return plan;
}

void revise_execution_plan(ExecutionPlan& plan, std::vector<PlanStep> steps) {
  plan.steps = std::move(steps);
  plan.version += 1;
  plan.evidence.clear();
  recount(plan);
}

void mark_step_in_progress(ExecutionPlan& plan, std::uint64_t step_id) {
  if (auto* step = find_step(plan, step_id)) step->status = step_status::InProgress{};
}

void complete_plan_step(ExecutionPlan& plan, std::uint64_t step_id, const std::optional<std::string>& note) {
  if (auto* step = find_step(plan, step_id)) {
    step->status = step_status::Completed{};
    if (note) step->note = note;
  }
  recount(plan);
}

void fail_plan_step(ExecutionPlan& plan, std::uint64_t step_id, std::string_view reason) {
  if (auto* step = find_step(plan, step_id)) {
    step->status = step_status::Failed{std::string(reason)};
    step->note = std::string(reason);
  }
  recount(plan);
}

void skip_plan_step(ExecutionPlan& plan, std::uint64_t step_id) {
  if (auto* step = find_step(plan, step_id)) step->status = step_status::Skipped{};
  recount(plan);
}

const PlanStep* find_plan_step(const std::vector<PlanStep>& steps, std::uint64_t step_id) {
  auto it = std::find_if(steps.begin(), steps.end(), [&](const PlanStep& s) { return s.step_id == step_id; });
  return it == steps.end() ? nullptr : &*it;
}

const PlanStep* first_ready_step(const ExecutionPlan& plan) {
  for (const auto& step : plan.steps) {
    if (!is<step_status::Pending>(step.status)) continue;
    const bool ready = std::all_of(step.depends_on.begin(), step.depends_on.end(), [&](std::uint64_t id) {
      const PlanStep* dep = find_plan_step(plan.steps, id);
      return dep != nullptr && is<step_status::Completed>(dep->status);
    });
    if (ready) return &step;
  }
  return nullptr;
}

const PlanStep* find_open_step_for_work_item(const ExecutionPlan& plan, std::string_view work_item) {
  const std::string_view wanted = trim(work_item);
  if (wanted.empty()) return nullptr;
  for (const auto& step : plan.steps)
    if (step.work_item_id && trim(*step.work_item_id) == wanted && is_open(step.status)) return &step;
  return nullptr;
}

std::vector<PlanEvidence> step_evidence(const ExecutionPlan& plan, std::uint64_t step_id) {
  auto it = plan.evidence.find(step_id);
  return it == plan.evidence.end() ? std::vector<PlanEvidence>{} : it->second;
}

bool paths_overlap(std::string_view a, std::string_view b) {
  a = normalized_path(a);
  b = normalized_path(b);
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const auto under = [](std::string_view inner, std::string_view outer) {
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
  };
  return under(a, b) || under(b, a);
}

std::vector<std::string> normalize_plan_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths)
    if (const auto p = normalized_path(path); !p.empty()) out.emplace_back(p);
  return out;
}

std::vector<std::string> normalize_contract_names(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const auto& name : names)
    if (const auto n = trim(name); !n.empty()) out.insert(base::ascii_lower(n));
  return {out.begin(), out.end()};
}

std::vector<std::string> sorted_string_intersection(const std::vector<std::string>& a,
                                                    const std::vector<std::string>& b) {
  const auto na = normalize_contract_names(a);
  const auto nb = normalize_contract_names(b);
  std::vector<std::string> out;
  std::set_intersection(nb.begin(), nb.end(), na.begin(), na.end(), std::back_inserter(out));
  return out;
}

bool plan_declares_contracts(const std::vector<PlanStep>& steps) {
  return std::any_of(steps.begin(), steps.end(), [](const PlanStep& s) {
    return !trimmed_work_item(s).empty() || !normalize_plan_paths(s.paths).empty() || !s.depends_on.empty() ||
           !normalize_contract_names(s.produces).empty() || !normalize_contract_names(s.consumes).empty();
  });
}

std::vector<PlanFinding> validate_execution_plan(const std::vector<PlanStep>& steps,
                                                 const std::vector<BoundDelegation>& delegations) {
  std::vector<PlanFinding> out;
  unbound_work_items(steps, delegations, out);

  for (const auto& step : steps)
    for (const auto id : step.depends_on)
      if (find_plan_step(steps, id) == nullptr)
        out.push_back({fmt::format("步骤 {} 依赖 step_id={}，但计划中不存在该步骤。", step.step_id, id),
                       "missing_depends_on"});

  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto pi = normalize_plan_paths(steps[i].paths);
    if (pi.empty()) continue;
    for (std::size_t j = i + 1; j < steps.size(); ++j) {
      if (direct_edge(steps, steps[i].step_id, steps[j].step_id)) continue;
      for (const auto& p : pi)
        for (const auto& q : normalize_plan_paths(steps[j].paths))
          if (paths_overlap(p, q))
            out.push_back({fmt::format("步骤 {} 与 {} 声明的 paths 相交（`{}` ∩ `{}`），且无 depends_on 边；并行写会冲突。",
                                       steps[i].step_id, steps[j].step_id, p, q),
                           "overlap_paths"});
    }
  }

  std::map<std::string, std::vector<std::uint64_t>> producers;
  for (const auto& step : steps)
    for (const auto& name : normalize_contract_names(step.produces)) producers[name].push_back(step.step_id);
  for (const auto& [name, ids] : producers)
    for (std::size_t a = 0; a < ids.size(); ++a)
      for (std::size_t b = a + 1; b < ids.size(); ++b)
        if (!direct_edge(steps, ids[a], ids[b]))
          out.push_back({fmt::format("步骤 {} 与 {} 同时 produces=`{}`，且无 depends_on 边；语义契约冲突。", ids[a],
                                     ids[b], name),
                         "contract_overlap"});

  for (const auto& step : steps)
    for (const auto& name : normalize_contract_names(step.consumes))
      if (!producers.contains(name))
        out.push_back({fmt::format("步骤 {} consumes=`{}`，但计划中没有任何步骤 produces 该契约。", step.step_id, name),
                       "contract_missing_producer"});
  return out;
}

std::vector<std::string> check_plan_delegations(const std::vector<PlanStep>& steps,
                                                const std::vector<BoundDelegation>& delegations) {
  std::vector<PlanFinding> findings;
  unbound_work_items(steps, delegations, findings);
  std::vector<std::string> out;
  for (auto& f : findings) out.push_back(std::move(f.message));
  return out;
}

std::optional<std::string> check_step_dependencies_done(const std::vector<PlanStep>& steps, const PlanStep& step) {
  for (const auto id : step.depends_on) {
    const PlanStep* dep = find_plan_step(steps, id);
    if (dep == nullptr) return fmt::format("计划步骤 {} 依赖缺失的 step_id={}", step.step_id, id);
    if (!is<step_status::Completed>(dep->status))
      return fmt::format("计划步骤 {} 依赖步骤 {}（{}）尚未 Completed（当前 {}）", step.step_id, dep->step_id,
                         dep->description, status_name(dep->status));
  }
  return std::nullopt;
}

std::optional<std::string> check_step_paths_against_delegations(const std::vector<PlanStep>& steps,
                                                                const PlanStep& step,
                                                                const std::vector<BoundDelegation>& delegations) {
  const auto own = normalize_plan_paths(step.paths);
  if (own.empty()) return std::nullopt;
  const std::string_view w = trimmed_work_item(step);
  for (const auto& delegation : delegations) {
    const std::string_view other_item = trim(delegation.work_item_id);
    if (other_item.empty() || other_item == w) continue;
    auto other = std::find_if(steps.begin(), steps.end(),
                              [&](const PlanStep& s) { return s.work_item_id && trim(*s.work_item_id) == other_item; });
    if (other == steps.end()) continue;
    for (const auto& p : own)
      for (const auto& q : normalize_plan_paths(other->paths))
        if (paths_overlap(p, q))
          return fmt::format("计划步骤 {} paths=`{}` 与活跃/暂停委派 `{}`（work_item={}）的 `{}` 相交", step.step_id, p,
                             delegation.delegation_id, other_item, q);
  }
  return std::nullopt;
}

ZELT_RECORD_CODEC_DEFINE(PlanEvidence)
ZELT_RECORD_CODEC_DEFINE(ExecutionPlan)

}  // namespace zelt::tasks
