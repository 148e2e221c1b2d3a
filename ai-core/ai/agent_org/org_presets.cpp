#include "ai/agent_org/org_presets.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zelt::agent_org {

namespace {

using Words = std::initializer_list<const char*>;

std::vector<std::string> words(Words list) { return {list.begin(), list.end()}; }

// One role as the preset tables give it; every role but the coordinator reports to the coordinator.
struct RoleRow {
  const char* id;
  const char* name;
  const char* agent;
  Words capabilities;
  Words skills;
  const char* memory_scope;
  Words tools;
  const char* instructions;
  const char* worktree = nullptr;
};

struct RoutineRow {
  const char* id;
  const char* role;
  const char* schedule;
  const char* description;
};

OrgDefinition preset(const char* id, const char* name, const char* coordinator, std::initializer_list<RoleRow> roles,
                     std::initializer_list<RoutineRow> routines) {
  OrgDefinition d;
  d.id = id;
  d.name = name;
  d.coordinator = coordinator;
  d.workspace = std::string(".zelt-agent/org/") + id;
  OrgChannel floor;
  floor.id = "floor";
  for (const RoleRow& row : roles) {
    OrgRole role;
    role.id = row.id;
    role.name = row.name;
    role.agent = row.agent;
    role.capabilities = words(row.capabilities);
    role.tools = words(row.tools);
    role.skills = words(row.skills);
    role.memory_scope = row.memory_scope;
    role.instructions = row.instructions;
    if (role.id != d.coordinator) role.reports_to = d.coordinator;
    if (row.worktree) role.worktree = row.worktree;
    floor.members.push_back(role.id);
    d.roles.push_back(std::move(role));
  }
  d.channels.push_back(std::move(floor));
  for (const RoutineRow& row : routines)
    d.routines.push_back(OrgRoutine{row.id, row.role, row.schedule, row.description});
  return d;
}

OrgDefinition software_factory_preset() {
  return preset(
      "software-factory", "开发", "firstmate",
      {
          {"firstmate", "Firstmate", "firstmate", {"read", "plan", "delegate", "report"}, {}, "org",
           {"agent_org", "update_workflow", "delegate_to_agent", "ask_user", "read_file", "search", "read_files_batch"},
           "澄清需求 → 计划 → brief → 派发 → 监督 → 汇总；不直接改业务文件。"},
          {"scout", "Scout", "scout", {"read", "report"}, {"deep-research"}, "org",
           {"read_file", "search", "read_files_batch", "web_search", "fetch_url"},
           "只做调研与定位，产出带文件/行号/来源的 brief 或 report；不改文件。"},
          {"builder", "Builder", "developer", {"read", "write", "execute"}, {}, "role",
           {"read_file", "search", "write_file", "get_diagnostics", "run_project_tests", "run_shell_command", "git"},
           "按 brief 实现并验证；每个 ship 工作项一个 worktree/分支；不合并、不推送。", "per_task"},
          {"reviewer", "Reviewer", "reviewer", {"read", "review"}, {"code-review"}, "role",
           {"read_file", "search", "get_diagnostics", "run_project_tests", "run_shell_command", "git", "agent_org"},
           "对抗审查：先找 correctness/回归/安全/测试缺口；给出行号与最小修复；不得直接改业务文件。"},
          {"ops", "Ops", "ops", {"read", "execute"}, {}, "role",
           {"run_shell_command", "bg_shell", "read_file", "search", "write_file"},
           "只做只读检查/构建/测试；破坏性命令与发布必须用户批准。"},
      },
      {{"standup", "firstmate", "0 9 * * 1-5", "汇总昨日工作项、今日计划与阻塞项"}});
}

OrgDefinition research_desk_preset() {
  return preset(
      "research-desk", "调研", "desk-lead",
      {
          {"desk-lead", "Desk Lead", "firstmate", {"read", "plan", "delegate", "report"}, {"deep-research"}, "org",
           {"agent_org", "update_workflow", "delegate_to_agent", "ask_user", "read_file", "search", "web_search",
            "fetch_url"},
           "只做协调与汇总；研究结论必须带来源与日期，不把观点写成事实。"},
          {"market-analyst", "Market Analyst", "market-analyst", {"read", "report"}, {"deep-research"}, "org",
           {"read_file", "search", "web_search", "fetch_url", "write_file", "agent_org"},
           "多源搜索并交叉验证；每条结论给出来源 URL 与日期；区分事实/推断。"},
          {"research-analyst", "Research Analyst", "research-analyst", {"read", "report"}, {"deep-research"}, "org",
           {"read_file", "search", "read_files_batch", "web_search", "fetch_url", "write_file", "agent_org"},
           "整理数据 manifest（来源/字段/时间范围）；报告带引用；不编造数据。"},
          {"strategist", "Strategist", "strategist", {"read", "report", "execute"}, {"quantstats", "deep-research"},
           "role", {"read_file", "search", "write_file", "run_shell_command", "agent_org"},
           "策略必须写明假设、数据窗口、回测指标与失败条件；quantstats 为可选依赖；不接真钱。"},
          {"risk", "Risk", "risk", {"read", "review"}, {"risk-assessment"}, "role",
           {"read_file", "search", "agent_org"}, "只做风险审查：数据质量、样本偏差、回测过拟合、下行风险；可 veto。"},
          {"reviewer", "Reviewer", "reviewer", {"read", "review"}, {"code-review"}, "role",
           {"read_file", "search", "agent_org"},
           "对抗式审查报告：引用是否可核验、日期是否齐全、结论是否超出证据；只有确认阻断问题才 veto，通过时不要调用 "
           "veto。"},
          {"ops", "Data Ops", "ops", {"read", "execute"}, {}, "role",
           {"run_shell_command", "bg_shell", "read_file", "search", "write_file"},
           "只做数据抓取/清洗/构建；破坏性命令与外部发布必须用户批准"},
      },
      {{"morning-brief", "desk-lead", "0 9 * * 1-5", "汇总隔夜信息、今日研究计划与风险"},
       {"weekly-review", "reviewer", "0 17 * * 5", "复盘本周报告引用完整性与策略假设"}});
}

OrgDefinition trading_desk_preset() {
  OrgDefinition d = preset(
      "trading-desk", "量化", "desk-lead",
      {
          {"desk-lead", "Desk Lead", "firstmate", {"read", "plan", "delegate", "report"}, {}, "org",
           {"agent_org", "update_workflow", "delegate_to_agent", "ask_user", "read_file", "search", "web_search",
            "fetch_url"},
           "只做协调/汇总；任何下单必须逐票用户批准；默认 paper/testnet。"},
          {"market-analyst", "Market Analyst", "market-analyst", {"read", "report"}, {"deep-research"}, "org",
           {"read_file", "search", "web_search", "fetch_url", "write_file", "agent_org"},
           "只做行情研究；报告带来源/日期；不执行交易。"},
          {"research-analyst", "Research Analyst", "research-analyst", {"read", "report"}, {"deep-research"}, "role",
           {"read_file", "search", "read_files_batch", "web_search", "write_file", "agent_org"},
           "只做研究与数据整理；不执行交易。"},
          {"strategist", "Strategist", "strategist", {"read", "report"}, {"deep-research"}, "role",
           {"read_file", "search", "write_file", "agent_org"},
           "只产出假设/回测设计/风险；不执行交易；需要 QuantStats 时由执行角色在 paper 沙箱运行。"},
          {"risk", "Risk", "risk", {"read", "review"}, {"risk-assessment"}, "role",
           {"read_file", "search", "agent_org"}, "风控只收紧限额；可 veto；不执行交易。"},
          {"reviewer", "Reviewer", "reviewer", {"read", "review"}, {"code-review"}, "role",
           {"read_file", "search", "agent_org"}, "审查报告与策略；引用/日期/风险限额不完备时 veto；通过时不要调用 veto。"},
          {"paper-executor", "Paper Executor", "paper-executor", {"read", "execute"}, {}, "role",
           {"run_shell_command", "read_file", "search", "write_file", "agent_org"},
           "唯一执行角色；只做 paper/testnet；每单必须用户票据批准；禁止主网/真钱/自动交易。"},
      },
      {{"morning-brief", "desk-lead", "0 9 * * 1-5", "汇总行情、持仓（paper）与今日风险限额"},
       {"risk-check", "risk", "0 16 * * 1-5", "检查 paper 持仓/回撤与限额；超限只收紧"}});
  d.budget = OrgBudget{.max_tokens = 1000000, .max_cost_usd = 2.0, .enforce = true};
  d.trading = TradingPolicy{.mode = "paper", .allow_live = false, .max_order_notional = 10000.0, .require_ticket = true};
  return d;
}

// The tools appended to a role of a preset after its own (those it lists already are skipped).
struct Supplement {
  std::string_view preset;
  Words roles;
  Words tools;
};

const Supplement kSupplements[] = {
    {"software-factory", {"firstmate"}, {"web_search", "fetch_url"}},
    {"software-factory", {"scout"}, {"web_search", "fetch_url", "list_directory", "read_files_batch"}},
    {"software-factory", {"builder"},
     {"agent_org", "read_files_batch", "list_directory", "web_search", "fetch_url", "bg_shell"}},
    {"software-factory", {"reviewer"}, {"read_files_batch", "list_directory", "web_search", "fetch_url"}},
    {"software-factory", {"ops"}, {"run_project_tests", "get_diagnostics", "read_files_batch", "list_directory", "fetch_url"}},
    {"research-desk", {"desk-lead"}, {"web_search", "fetch_url", "read_files_batch", "list_directory"}},
    {"research-desk", {"market-analyst", "research-analyst"}, {"read_files_batch", "list_directory", "update_workflow"}},
    {"research-desk", {"strategist"},
     {"web_search", "fetch_url", "read_files_batch", "list_directory", "run_project_tests"}},
    {"research-desk", {"risk", "reviewer"}, {"read_files_batch", "list_directory", "web_search", "fetch_url"}},
    {"research-desk", {"ops"}, {"run_project_tests", "get_diagnostics", "read_files_batch", "list_directory", "fetch_url"}},
    {"trading-desk", {"desk-lead"}, {"web_search", "fetch_url", "read_files_batch", "list_directory"}},
    {"trading-desk", {"market-analyst", "research-analyst"},
     {"fetch_url", "read_files_batch", "list_directory", "update_workflow"}},
    {"trading-desk", {"strategist"}, {"fetch_url", "read_files_batch", "list_directory", "run_project_tests"}},
    {"trading-desk", {"risk", "reviewer"}, {"read_files_batch", "list_directory", "web_search", "fetch_url"}},
    {"trading-desk", {"paper-executor"}, {"bg_shell", "read_files_batch", "list_directory", "get_diagnostics", "fetch_url"}},
};

void supplement_tools(OrgDefinition& preset) {
  for (OrgRole& role : preset.roles)
    for (const Supplement& s : kSupplements) {
      if (s.preset != preset.id || std::ranges::find(s.roles, role.id) == s.roles.end()) continue;
      for (const char* tool : s.tools)
        if (std::ranges::find(role.tools, tool) == role.tools.end()) role.tools.emplace_back(tool);
    }
}

}  // namespace

std::vector<OrgDefinition> org_preset_catalog() {
  std::vector<OrgDefinition> catalog{software_factory_preset(), research_desk_preset(), trading_desk_preset()};
  for (OrgDefinition& preset : catalog) supplement_tools(preset);
  return catalog;
}

}  // namespace zelt::agent_org
