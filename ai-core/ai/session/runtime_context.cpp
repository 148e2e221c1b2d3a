#include "ai/session/runtime_context.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "ai/agent_org/org_memory_store.hpp"
#include "ai/agents/agent_resolution.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/provider/provider_settings.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/prompt_time.hpp"
#include "ai/session/runtime_hints.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_worklog.hpp"
#include "ai/session/task_notices.hpp"
#include "ai/session/turn_loop.hpp"
#include "ai/session/turn_tracking.hpp"
#include "ai/shell/background_shell.hpp"
#include "ai/shell/ripgrep_lookup.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/record/record.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory/context/memory_change_counter.hpp"
#include "memory/context/runtime_context_markers.hpp"
#include "memory/prompt/memory_context.hpp"
#include "memory/worklog/worklog_md.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kAnchorPrefix = "<!-- zelt-agent:active-task v1 ";
constexpr std::string_view kAnchorSuffix = "-->";
constexpr std::int64_t kAnchorMaxAgeSecs = 604800;
constexpr std::size_t kAnchorMaxChars = 2000;
constexpr std::size_t kDigestResults = 5;
constexpr std::size_t kDigestTextChars = 300;
constexpr std::size_t kDigestProbeChars = 40;
constexpr std::size_t kDigestHistoryMessages = 40;
constexpr std::size_t kDigestMaxChars = 2000;
constexpr std::size_t kWorklogTailLines = 15;

constexpr std::string_view kWorkflowRules =
    "\n\n            ## 工作流\n"
    "- 简单的单步任务（发一封邮件、读一个文件、回答一个问题）**不要**调用 `update_workflow`。\n"
    "- 只有用户明确要求里程碑跟踪，或任务跨多轮且至少 3 步时，才用 `update_workflow`（mode=task）。\n"
    "- 读、写、测试的进度会自动同步，不需要手动 start/done。\n"
    "- 没有任何写操作（只读探索）时，不要自行运行 get_diagnostics / run_project_tests。\n"
    "- 相互独立的并行子任务可用 `delegate_to_agent`（例如 developer 实现、ops 检查）；单步操作不要委派。\n";

constexpr std::string_view kPlanModeNotice =
    "\n\n## 计划模式（写工具暂不可用）\n当前计划尚未获批：`write_file`、`run_shell_command` "
    "等写/Shell/应用控制类工具会被拒绝。请先用 `update_workflow(mode=plan, action=create, detail=JSON步骤)` "
    "给出计划，等待用户批准后再执行；只读工具不受影响。\n";

// Characters of the organisation's shared memory one runtime context carries.
constexpr std::size_t kTeamRecallBudget = 1500;
constexpr std::array<std::string_view, 3> kTierLimitedTools{"agent_org", "get_diagnostics", "run_project_tests"};

std::string_view flag(bool value) { return value ? "true" : "false"; }

std::int64_t now_secs(const Session& session) {
  return static_cast<std::int64_t>(base::unix_secs_at(session.context_state.now()));
}

// The per-conversation binding when set, else the session's, else empty.
std::string bound_org(const Session& session) {
  if (session.current_org) return *session.current_org;
  return session.org_id.value_or(std::string());
}

std::string conversation_title(const Session& session) {
  for (const auto& meta : session.conversations)
    if (meta.id == session.conversation_id) return meta.title;
  return {};
}

std::string contract_digest(const Session& session) {
  if (!session.task_contract) return {};
  return base::sha256_hex_full(record::to_text_compact(*session.task_contract));
}

std::string current_agent_section(const Session& session, std::string_view agent_id) {
  const auto profile = agents::resolve_agent_profile(agent_id, session.config.custom_agents, session.config.prompt_language);
  if (!profile) return {};
  return fmt::format(
      "\n\n## 当前 Agent\n你正在以 **{}**（id: `{}`）身份回复。请严格遵循 system prompt 中的 SOUL / "
      "人格与语气，不要被历史对话里其他 Agent 的语气带偏。\n",
      profile->name, profile->id);
}

FinishedShellState finished_state(const shell::BackgroundShell& shell) {
  if (std::holds_alternative<shell::BackgroundShellFailed>(shell.status)) return FinishedShellState::Failed;
  if (!shell.exit_code) return FinishedShellState::Ended;
  return *shell.exit_code == 0 ? FinishedShellState::Completed : FinishedShellState::Failed;
}

// The background shells that finished since the last report (each reported once): they end the
// memory of calls that may be repeated now, count as the turn's evidence, and come back as the
// feedback section.
std::string take_finished_shells(Session& session) {
  std::vector<FinishedShellReport> reports;
  for (auto& shell : shell::take_finished_background_shells()) {
    if (shell.exit_code) record_background_shell_exit(session, shell.id, shell.command, *shell.exit_code);
    reports.push_back({std::move(shell.id), std::move(shell.command), std::move(shell.stdout_text),
                       std::move(shell.stderr_text), finished_state(shell), shell.exit_code});
  }
  if (!reports.empty()) keep_unrepeatable_call_keys(session.completed_call_keys);
  return render_background_task_feedback(session.in_english(), reports);
}

// The memory context (the summary, the task panel, what is remembered and the background
// feedback), the plan and the current topic.
std::string memory_bundle(Session& session, std::string_view agent_id,
                          const std::optional<std::filesystem::path>& project_root, std::string_view present) {
  const std::string board = render_task_board_notice(session, now_secs(session));
  const std::string feedback = take_finished_shells(session);
  memory::MemoryContextRequest memory;
  memory.summary = session.conversation.rolling_summary;
  memory.messages = session.history();
  memory.settings = session.config.memory;
  memory.project_root = project_root;
  memory.agent_id = std::string(agent_id);
  if (!board.empty()) memory.task_panel = board;
  memory.permissions = &session.config.permissions;
  memory.granted = &session.permission_grants;
  memory.english = session.in_english();
  if (!feedback.empty()) memory.background_feedback = feedback;
  std::string bundle = memory::build_memory_context(memory);
  // The bound organisation's shared memory for the newest real user text; a record the context
  // already quotes is left out.
  if (const std::string org = bound_org(session); project_root && !base::is_unicode_blank(org)) {
    const std::string present_text = std::string(present) + bundle;
    if (auto recall = agent_org::auto_recall_org_memory(*project_root, org, agent_id,
                                                        last_user_text(session.history()).value_or(std::string()),
                                                        kTeamRecallBudget, present_text, session.in_english()))
      bundle += *recall;
  }
  bundle += render_plan_notice(session);
  for (const auto& meta : session.conversations) {
    if (meta.id != session.conversation_id) continue;
    const auto title = base::trim_unicode_space(meta.title);
    if (!title.empty()) bundle += fmt::format("\n\n## 当前话题\n{}\n", title);
    break;
  }
  return bundle;
}

std::string tool_tier_section(const Session& session) {
  if (session.config.max_tier != config::ToolTier::Core) return {};
  std::vector<std::string_view> names;
  for (const auto& tool : tools::builtin_tool_catalog()) {
    if (tool.tier > config::ToolTier::Core &&
        std::find(kTierLimitedTools.begin(), kTierLimitedTools.end(), tool.name) != kTierLimitedTools.end())
      names.push_back(tool.name);
  }
  if (names.empty()) return {};
  const auto joined = fmt::format("{}", fmt::join(names, " / "));
  if (session.in_english())
    return fmt::format(
        "\n\n## ⚠ Tool tier limit\nThe max tool tier is **Core**, so these tools are NOT in your tool list: {}.\nWhen "
        "the system prompt or the DoD gate asks you to call them, you **cannot** — tell the user to raise \"Settings → "
        "Tools → Max tool tier\" to **Standard**. Do not pretend you ran them, and do not retry a tool you do not have.",
        joined);
  return fmt::format(
      "\n\n## ⚠ 工具档位限制\n当前「工具分级上限」= **核心 Core**，下列工具**不在你的工具清单里**：{}。\n系统提示词或 DoD "
      "门禁要求你调用它们时，你**做不到** —— 请如实告诉用户去「设置 → 工具 → 工具分级上限」把上限调到「标准 "
      "Standard」，**不要假装执行过、也不要反复重试同一个不存在的工具**。",
      joined);
}

std::uint32_t output_budget(const Session& session) {
  const auto& config = session.config;
  const std::string& id = session.routing.routed_profile ? *session.routing.routed_profile : config.active_api_id;
  for (const auto& profile : config.api_profiles)
    if (profile.id == id) return provider::effective_max_tokens(profile, provider::provider_settings_for(config));
  return config.max_tokens;
}

std::string output_budget_section(const Session& session) {
  const auto budget = output_budget(session);
  if (budget == 0) return {};
  const auto latin = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{budget} * 4, 4294967295u));
  if (session.in_english())
    return fmt::format(
        "\n\n## Output budget\nYour reply is capped at about {0} tokens(roughly {0} CJK chars or {1} Latin chars), and "
        "**thinking shares this budget with the body**. Do not try to emit more than that at once: a cut in the middle "
        "of tool arguments can make the whole call ineffective without you knowing how far it got. Split large "
        "artifacts: write a skeleton with placeholders such as `// @@SEG2@@`, fill each part with write_file "
        "old_string/new_string, each part inside the budget, and check afterwards that no placeholder remains.",
        budget, latin);
  return fmt::format(
      "\n\n## 单次输出预算\n你这一次回复**最多**约 {0} tokens（粗估：中文约 {0} 字，英文约 {1} 字符），且**思考与正文共用**"
      "这份额度。不要试图一次输出超过这个量：工具参数在中途被截断时，整个调用可能失效，而你并不知道写到了哪里。大的产物"
      "请分段：先写带占位符（如 `// @@SEG2@@`）的骨架，再用 write_file 的 old_string/new_string 逐段填充，每段都在预算"
      "之内，最后检查不再有占位符残留。",
      budget, latin);
}

std::string current_project_section(const Session& session) {
  const std::string setting = session.config.project_root.value_or(std::string());
  const auto root = base::trim_unicode_space(setting);
  if (root.empty()) return {};
  if (session.in_english())
    return fmt::format(
        "\n\n## Current project\nThe currently open project root is `{}`.\nWhen the user does **not** name a project "
        "or path explicitly, assume **this** one — searches, reads/writes and commands are rooted here.Switch only "
        "when the user clearly points elsewhere.",
        root);
  return fmt::format(
      "\n\n## 当前项目\n当前打开的项目根：`{}`。\n用户**没有显式指明**项目或路径时，一律先按**这个**项目理解 —— "
      "搜索、读写、命令都以此为根；只有用户明确指向别处（给了别的目录 / 项目名）才换。",
      root);
}

std::string missing_ripgrep_section(bool english) {
  if (std::filesystem::exists(shell::find_ripgrep())) return {};
  if (english)
    return "\n\n## ⚠ No ripgrep (rg) on this machine\nContent search (`search` (action=content)) falls back to a "
           "**brute-force walk**: slow (capped at 20 s) and it may not finish, so \"no match\" can mean \"not done "
           "searching\", not \"does not exist\". So: (1) never conclude from a single \"no match\" — narrow to a more "
           "specific subdirectory and search again; (2) when you know the file name, use `search` (action=files) or "
           "`read_file` (it takes a batch of `paths`); (3) if content search is needed often, tell the user that "
           "installing ripgrep fixes this at the root.";
  return "\n\n## ⚠ 本机没有 ripgrep（rg）\n内容搜索（`search`（action=content））会退回**逐个文件暴力遍历**：很慢"
         "（上限 20 秒），而且可能搜不完 —— 这时「没有匹配」的意思是「还没搜完」，不是「不存在」。所以：（1）不要凭一次"
         "「没有匹配」下结论，缩小到更具体的子目录再搜；（2）已知文件名时用 `search`（action=files）或 `read_file`"
         "（支持批量 `paths`）；（3）如果经常需要内容搜索，告诉用户安装 ripgrep 即可根治。";
}

std::string worklog_section(const Session& session) {
  const SessionWorklog log = session_worklog(session);
  const std::string tail = memory::worklog_tail_lines(log.path, kWorklogTailLines);
  if (base::is_unicode_blank(tail)) return {};
  if (session.in_english())
    return fmt::format(
        "\n\n## Worklog (latest entries, from {0})\n{1}\nThis line survives compression and restarts: read it "
        "(especially the \"next\" parts) before resuming instead of guessing where you left off. When you reach a "
        "conclusion or the state changes, append one line immediately with `write_file(path=\"{0}\", content=\"- "
        "[time] conclusion | next | source\\n\", append=true)` — **`append=true` is required**: without it the whole "
        "log is overwritten.\n",
        log.display_name, tail);
  return fmt::format(
      "\n\n## 工作日志（最近几条，来源 {0}）\n{1}\n这几行能跨越压缩和重启保留：继续之前先读它（尤其是\"下一步\"部分），"
      "不要凭印象猜上次做到哪里。得出结论或状态变化时，立即用 `write_file(path=\"{0}\", content=\"- [时间] 结论 | "
      "下一步 | 出处\\n\", append=true)` 追加一行 —— **必须带 `append=true`**，否则会覆盖整个日志。\n",
      log.display_name, tail);
}

bool plan_mode_applies(const Session& session, bool scheduled) {
  if (session.plan_approved) return false;
  if (session.plan_mode) return true;
  const auto& state = session.context_state;
  return !scheduled &&
         (session.config.plan_first_enabled || state.plan_first_requested || state.plan_first_complex_task);
}

std::string stale_plan_section(const Session& session) {
  const auto& plan = *session.execution_plan;
  if (plan.completed != 0 || plan.failed != 0) return {};
  const bool all_pending = std::all_of(plan.steps.begin(), plan.steps.end(), [](const tasks::PlanStep& step) {
    return std::holds_alternative<tasks::step_status::Pending>(step.status);
  });
  if (!all_pending) return {};
  const auto updated = session.context_state.plan_updated_at.value_or(plan.created_at);
  const auto now = now_secs(session);
  const std::int64_t elapsed = now > updated ? now - updated : 0;
  if (elapsed < 3600) return {};
  return fmt::format(
      "\n\n## 旧计划提醒\n当前计划 {} 步，{} 小时未推进{}。若本条消息与它无关，先征求用户同意（「旧计划还要保留吗？」）"
      "；确认后再 `update_workflow(mode=plan, action=clear)`。若在继续，先 `start`/`complete` 并在收尾时写回状态。\n",
      plan.total, elapsed / 3600, session.plan_mode && !session.plan_approved ? "、仍待批准" : "");
}

std::string rebuild(Session& session, std::string_view agent_id, const std::optional<std::filesystem::path>& project_root) {
  const bool english = session.in_english();
  const bool scheduled = session.scheduled_context.has_value();
  std::string block;
  block += current_agent_section(session, agent_id);
  block += kWorkflowRules;
  if (session.config.memory.enabled && !scheduled) block += memory_bundle(session, agent_id, project_root, block);
  if (session.task_contract) block += render_task_contract(*session.task_contract);
  const auto& task = session.config.task;
  if (task.agent_teams_enabled && task.group_digest_enabled) {
    if (auto digest = render_team_digest(english, session.context_state.team_member_results, session.history()))
      block += *digest;
  }
  if (project_root && !scheduled) {
    if (auto anchor = consume_task_anchor(*project_root, session.conversation_id, now_secs(session))) block += *anchor;
  }
  block += tool_tier_section(session);
  block += output_budget_section(session);
  block += current_project_section(session);
  block += missing_ripgrep_section(english);
  const auto failures = failure_texts(session.context_state.reflexion);
  if (auto hint = render_path_guess_hint(english, failures)) block += *hint;
  if (auto hint = render_underspecified_goal_hint(english, session.current_user_text.value_or(std::string())))
    block += *hint;
  if (plan_mode_applies(session, scheduled)) block += kPlanModeNotice;
  if (!scheduled && session.execution_plan) block += stale_plan_section(session);
  block += worklog_section(session);
  return block;
}

context::MessageReading pipeline_reading() {
  return {.text_of = [](const chat::ChatMessage& m) { return message_plain_text(m); },
          .is_system_note = [](std::string_view text) { return is_system_injected_text(text); }};
}

}  // namespace

std::filesystem::path task_anchor_path(const std::filesystem::path& project_root) {
  return project_root / ".zelt-agent" / "active_task.md";
}

std::string serialize_decision_log(std::span<const conversation::DecisionEntry> entries) {
  std::string text;
  text.reserve(128);
  text += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    text += record::to_text_compact(entries[i]);
  }
  text += ']';
  return text;
}

std::string runtime_time_text(const Session& session) {
  if (session.context_state.fixed_time_text) return *session.context_state.fixed_time_text;
  return format_now_for_prompt(local_date_time_at(session.context_state.now()), session.in_english());
}

std::string runtime_context_key_text(const Session& session, std::string_view agent_id, std::string_view time_text) {
  const auto& state = session.context_state;
  const auto& history = session.history();
  const auto& tool_log = state.recent_tool_results;
  const std::array<std::string, 19> values{
      std::string(time_text),
      std::string(agent_id),
      std::to_string(context::memory_change_counter().load()),
      bound_org(session),
      render_task_board_notice(session, now_secs(session)),
      render_plan_notice(session),
      contract_digest(session),
      base::sha256_hex_full(serialize_decision_log(session.conversation.decision_log)),
      conversation_title(session),
      turn_intent_debug_text(state.turn_intent),
      last_user_text(history).value_or(std::string()),
      std::to_string(tool_log.size()),
      tool_log.empty() ? std::string() : tool_log.back(),
      std::to_string(session.conversation.turn_count),
      std::string(flag(session.plan_mode)),
      std::string(flag(session.plan_approved)),
      std::to_string(state.team_member_results.size()),
      std::string(flag(session.config.task.agent_teams_enabled)),
      std::string(flag(session.config.task.group_digest_enabled)),
  };
  return fmt::format("{}", fmt::join(values, "|"));
}

std::optional<std::string> render_team_digest(bool english, std::span<const TeamMemberResult> results,
                                              std::span<const chat::ChatMessage> history) {
  if (results.empty()) return std::nullopt;
  const auto recent = history.size() > kDigestHistoryMessages ? history.last(kDigestHistoryMessages) : history;
  std::vector<std::string> lines;
  std::size_t skipped = 0;
  std::size_t total = 0;
  for (std::size_t i = results.size() > kDigestResults ? results.size() - kDigestResults : 0; i < results.size(); ++i) {
    const auto trimmed = base::trim_unicode_space(results[i].text);
    if (trimmed.empty()) continue;
    const auto text = base::prefix_chars(trimmed, kDigestTextChars);
    const auto probe = base::prefix_chars(base::trim_unicode_space(text), kDigestProbeChars);
    const bool quoted = std::any_of(recent.rbegin(), recent.rend(), [&](const chat::ChatMessage& m) {
      const auto* content = m.content_text();
      return content && content->find(probe) != std::string::npos;
    });
    if (quoted) {
      ++skipped;
      continue;
    }
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    auto line = english ? fmt::format("- {}: {}", results[i].member, flat) : fmt::format("- {}：{}", results[i].member, flat);
    total += base::count_chars(line) + 1;
    if (total > kDigestMaxChars) break;
    lines.push_back(std::move(line));
  }
  if (lines.empty()) {
    if (skipped > 0) ZELT_LOG_INFO("ai.context.group", "injected=0 skipped={}（摘要已在上下文中）", skipped);
    return std::nullopt;
  }
  ZELT_LOG_INFO("ai.context.group", "injected={} skipped={} chars={} records={}", lines.size(), skipped, total,
                results.size());
  return fmt::format("\n\n{}\n{}\n",
                     english ? "## Team activity digest (recently completed member results)"
                             : "## 团队动态摘要（最近完成的成员结论）",
                     fmt::join(lines, "\n"));
}

std::optional<std::string> consume_task_anchor(const std::filesystem::path& project_root,
                                               std::string_view conversation_id, std::int64_t now_secs) {
  const auto path = task_anchor_path(project_root);
  auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes) return std::nullopt;
  // The file may come with any cloned repository: read it as text, cut by characters only.
  const auto content = base::decode_utf8_lossy(**bytes);
  std::string_view first_line = std::string_view(content).substr(0, content.find('\n'));
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  first_line = base::trim_unicode_space(first_line);
  std::error_code ignored;
  if (first_line.size() < kAnchorPrefix.size() + kAnchorSuffix.size() || !first_line.starts_with(kAnchorPrefix) ||
      !first_line.ends_with(kAnchorSuffix)) {
    ZELT_LOG_WARN("ai.session", "忽略旧格式任务锚点（无法确认归属话题，防过期任务重放）: {}", path.string());
    std::filesystem::remove(path, ignored);
    return std::nullopt;
  }
  const auto inner = base::trim_unicode_space(
      first_line.substr(kAnchorPrefix.size(), first_line.size() - kAnchorPrefix.size() - kAnchorSuffix.size()));
  std::optional<std::string> conversation;
  std::optional<std::int64_t> created_at;
  for (auto token : base::split_unicode_space(inner)) {
    if (token.starts_with("conversation=")) {
      conversation = std::string(token.substr(std::string_view("conversation=").size()));
    } else if (token.starts_with("created_at=")) {
      auto digits = token.substr(std::string_view("created_at=").size());
      const bool negative = digits.starts_with('-');
      if (negative || digits.starts_with('+')) digits.remove_prefix(1);
      std::int64_t parsed = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
      if (!digits.empty() && digits[0] != '-' && error == std::errc() && end == digits.data() + digits.size())
        created_at = negative ? -parsed : parsed;
    }
  }
  const bool too_old = created_at && now_secs > *created_at && now_secs - *created_at > kAnchorMaxAgeSecs;
  if (too_old) {
    std::filesystem::remove(path, ignored);
    return std::nullopt;
  }
  // An anchor whose age cannot be told is not trusted either (it stays for its own topic).
  if (!conversation || conversation->empty() || *conversation != conversation_id || !created_at) return std::nullopt;
  const auto head = base::prefix_chars(content, kAnchorMaxChars);
  std::filesystem::remove(path, ignored);
  if (base::is_unicode_blank(head)) return std::nullopt;
  ZELT_LOG_INFO("ai.session", "任务锚点已注入并消费（一次性；防旧任务在新回合里重放）");
  return fmt::format(
      "\n\n## 项目任务锚点（上次切换话题时写入；**仅作历史参考**，除非用户当前消息明确要求继续，不要自动执行）\n{}", head);
}

void build_runtime_context(Session& session, std::vector<chat::ChatMessage>& messages, std::string_view agent_id,
                           const std::optional<std::filesystem::path>& project_root) {
  const auto time_text = runtime_time_text(session);
  const auto key = base::sha256_hex_full(runtime_context_key_text(session, agent_id, time_text));
  auto& state = session.context_state;
  const auto input = session.current_user_text.value_or(std::string());
  if (state.cache_key == key && !state.cache_block.empty()) {
    context::inject_runtime_context(messages, input, state.cache_block, time_text, pipeline_reading());
    return;
  }
  auto block = rebuild(session, agent_id, project_root);
  state.cache_key = key;
  state.cache_block = block;
  context::inject_runtime_context(messages, input, block, time_text, pipeline_reading());
}

}  // namespace zelt::session
