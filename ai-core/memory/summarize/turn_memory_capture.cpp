#include "memory/summarize/turn_memory_capture.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "ai/ingress/message_wording.hpp"
#include "base/text_case.hpp"
#include "base/text_lines.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory-store/tokens.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/write_count.hpp"

namespace zelt::memory {

namespace {

constexpr std::array<std::string_view, 18> kQuestionMarkers{
    "为什么", "怎么", "怎样", "如何", "能不能", "可不可以", "是否", "吗?", "吗？", "咋", "how ", "why ", "what ",
    "which ", "should i", "can you", "could you", "do you"};
constexpr std::array<std::string_view, 56> kChangeWords{
    "改成",       "改为",        "换成",          "换到",           "切换到",        "切到",       "迁移到",
    "升级到",     "降级到",      "重命名",        "改名为",         "替换为",        "新增",       "删除",
    "去掉",       "加上",        "实现",          "创建",           "修复",          "修改",       "配置",
    "已完成",     "已上线",      "已废弃",        "已停用",         "已删除",        "已修复",     "已合并",
    "已发布",     "已回滚",      "现在是",        "当前是",         "现在用",        "现在默认",   "默认是",
    "默认改",     "不再",        "暂时",          "changed to",     "switched to",   "migrated to", "upgraded to",
    "downgraded to", "renamed to", "replaced with", "now defaults to", "now uses",    "no longer",  "deprecated",
    "completed",  "removed",     "disabled",      "enabled",        "fixed",         "added",      "implemented"};

struct NoteType {
  std::string_view type;
  std::span<const std::string_view> words;
};
constexpr std::array<std::string_view, 9> kPitfallWords{"坑",     "陷阱",    "避免",   "不要再", "切勿",
                                                        "踩过",   "pitfall", "caveat", "gotcha"};
constexpr std::array<std::string_view, 8> kDecisionWords{"决定", "选定",    "改用",       "采用",
                                                         "敲定", "decided", "we decided", "chose"};
constexpr std::array<std::string_view, 8> kConventionWords{"约定",     "规范",       "一律",       "统一",
                                                           "不得",     "命名规则",   "convention", "must always"};
constexpr std::array<std::string_view, 5> kPreferenceWords{"偏好", "更倾向", "习惯", "我习惯", "prefer"};
constexpr std::array<std::string_view, 4> kLessonWords{"教训", "学到了", "下次应", "lesson learned"};
constexpr std::array<std::string_view, 7> kGoalWords{"待办", "目标是", "计划做", "下一步要", "尚未完成", "todo",
                                                     "next step"};
constexpr std::array<std::string_view, 6> kWorkflowWords{"流程", "步骤", "先…再", "工作流", "workflow", "step 1"};
constexpr std::array<std::string_view, 5> kConfigWords{"端口", "环境变量", "配置文件", "启动参数", "connection string"};
constexpr std::array<std::string_view, 6> kPatternWords{"通常", "一般情况", "规律", "模式", "typically", "pattern"};
constexpr std::array<NoteType, 9> kNoteTypes{{{"pitfall", kPitfallWords},
                                               {"decision", kDecisionWords},
                                               {"convention", kConventionWords},
                                               {"preference", kPreferenceWords},
                                               {"lesson", kLessonWords},
                                               {"goal", kGoalWords},
                                               {"workflow", kWorkflowWords},
                                               {"config", kConfigWords},
                                               {"pattern", kPatternWords}}};

// Matched in the candidate as it is, and with ASCII letters lower-cased.
constexpr std::array<std::string_view, 16> kKnowledgeWordsZh{"架构", "规范", "约定", "决策", "配置", "接口",
                                                             "部署", "环境", "密钥", "路径", "默认", "团队",
                                                             "项目", "始终", "禁止", "必须"};
constexpr std::array<std::string_view, 11> kKnowledgeWordsEn{"architecture", "convention", "decision", "config",
                                                             "api",          "deploy",     "environment", "must",
                                                             "always",       "never",      "default"};

constexpr std::size_t kMaxCandidates = 5;
constexpr std::size_t kStoredCandidates = 3;
constexpr std::size_t kCandidateChars = 100;
constexpr float kSimilarNote = 0.86f;
constexpr double kNoteImportance = 0.3;
constexpr double kKnowledgeImportance = 0.62;

// `text` without any number of leading `prefix`es.
std::string_view strip_prefixes(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

bool is_knowledge_candidate(std::string_view candidate) {
  return ingress::contains_any(candidate, kKnowledgeWordsZh) ||
         ingress::contains_any(base::ascii_lower(candidate), kKnowledgeWordsEn);
}

}  // namespace

std::vector<std::string> extract_memory_candidates(std::string_view text) {
  std::vector<std::string> candidates;
  for (std::string_view line : base::split_text_lines(text)) {
    if (candidates.size() == kMaxCandidates) break;
    line = strip_prefixes(base::trim_unicode_space(line), "User:");
    line = base::trim_unicode_space(strip_prefixes(line, "Assistant:"));
    if (base::count_chars(line) < 8 || line.ends_with("?") || line.ends_with("？")) continue;
    const std::string lower = base::to_unicode_lower(line);
    if (ingress::contains_any(lower, kQuestionMarkers) || !ingress::contains_any(lower, kChangeWords)) continue;
    std::string candidate(base::prefix_chars(line, kCandidateChars));
    if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end())
      candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::string_view memory_note_type(std::string_view candidate) {
  const std::string lower = base::to_unicode_lower(candidate);
  for (const NoteType& type : kNoteTypes)
    if (ingress::contains_any(lower, type.words)) return type.type;
  return "fact";
}

void capture_turn_memory(const MemoryCaptureJob& job) {
  const config::MemorySettings& settings = job.config.memory;
  if (!settings.enabled || (!settings.auto_consolidate && !settings.proactive_knowledge)) return;
  if (ingress::is_explanatory_question(job.user_message) || ingress::is_small_talk(job.user_message)) return;
  const std::string exchange = fmt::format("User: {}\nAssistant: {}", job.user_message, job.reply);
  if (base::count_chars(exchange) < 200 || base::count_chars(base::trim_unicode_space(job.reply)) < 60) return;
  const auto candidates = extract_memory_candidates(exchange);
  if (candidates.empty()) return;
  const auto backend = open_memory_backend_from_config(job.config);
  if (!backend) return;
  const bool in_project = job.project_root && base::is_valid_utf8(*job.project_root);
  const std::optional<std::string> root = in_project ? job.project_root : std::nullopt;
  const std::string_view scope = in_project ? "project" : "general";

  std::size_t notes = 0, knowledge = 0, duplicates = 0;
  for (std::size_t i = 0; i < candidates.size() && i < kStoredCandidates; ++i) {
    const std::string& candidate = candidates[i];
    if (settings.auto_consolidate) {
      const std::string_view type = memory_note_type(candidate);
      bool duplicate = false;
      if (auto found = memory_search_notes(*backend, candidate, job.agent_id, 1, root))
        duplicate = std::any_of(found->begin(), found->end(), [&](const auto& n) { return n.summary == candidate; });
      if (!duplicate)
        duplicate = memory_find_similar_notes(*backend, type, job.agent_id, fmt::format("{} {}", candidate, candidate),
                                              kSimilarNote, root, std::nullopt)
                        .has_value();
      if (duplicate) {
        ++duplicates;
      } else {
        // The write's own result is not inspected: the summary counts what was asked for.
        (void)memory_add_note(*backend, type, candidate, candidate, job.agent_id, kNoteImportance, root, scope);
        ++notes;
        bump_memory_write_count();
      }
    }
    if (settings.proactive_knowledge && is_knowledge_candidate(candidate) && !ingress::is_task_report_text(candidate)) {
      bool known = false;
      if (auto found = memory_search_knowledge(*backend, candidate, 2, root))
        known = std::any_of(found->begin(), found->end(), [&](const auto& k) { return k.summary == candidate; });
      if (!known) {
        const std::int32_t sensitivity = memory_store::looks_sensitive(candidate, candidate) ? 1 : 0;
        (void)memory_add_knowledge(*backend, candidate, candidate, job.agent_id, kKnowledgeImportance, sensitivity,
                                   root, scope);
        ++knowledge;
        memory_archive_knowledge_over_capacity(*backend, settings.knowledge_max_entries);
        bump_memory_write_count();
      }
    }
  }
  log::info("ai.memory", fmt::format("自动笔记：抽到 {} 条 ⇒ 写笔记 {}、写知识 {}、去重挡下 {}；首条：{}", candidates.size(),
                                     notes, knowledge, duplicates, base::prefix_chars(candidates.front(), 60)));
}

}  // namespace zelt::memory
