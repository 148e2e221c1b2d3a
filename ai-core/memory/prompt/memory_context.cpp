#include "memory/prompt/memory_context.hpp"

#include <algorithm>
#include <map>
#include <shared_mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/hash.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory-store/chunks.hpp"
#include "memory-store/spills.hpp"
#include "memory/knowledge/knowledge_rendering.hpp"
#include "memory/message_text.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {

namespace fs = std::filesystem;
using memory_store::KnowledgeEntry;
using memory_store::NoteEntry;

namespace {

constexpr std::string_view kMemoryContextLog = "ai.context.memory";
constexpr std::int64_t kCacheSeconds = 30;
constexpr std::size_t kCacheEntries = 128;

struct Classifiers {
  std::shared_mutex mu;
  MessageClassifiers installed;  // guarded by mu
};
Classifiers& classifiers() {
  static Classifiers c;
  return c;
}
bool classify(std::function<bool(std::string_view)> MessageClassifiers::*which, std::string_view text) {
  std::shared_lock lock(classifiers().mu);
  const auto& f = classifiers().installed.*which;
  return f ? f(text) : false;
}

bool is_project_scope(std::string_view scope) { return base::ascii_iequals(scope, "project"); }

std::string note_suffix(const NoteEntry& note) {
  if (note.project_root) return fmt::format(" (id={}, scope={}, source={})", note.id, note.scope, *note.project_root);
  return fmt::format(" (id={}, scope={})", note.id, note.scope);
}

std::string logged_id(std::int64_t id, std::string_view scope, const std::optional<std::string>& root) {
  return fmt::format("{}({}{})", id, scope, root ? ":" + *root : std::string());
}

void log_injected_notes(std::string_view label, const std::vector<NoteEntry>& notes) {
  std::vector<std::string> ids;
  for (const NoteEntry& n : notes) ids.push_back(logged_id(n.id, n.scope, n.project_root));
  log::info(kMemoryContextLog, fmt::format("{} injected ids={}", label, fmt::join(ids, ",")));
}

std::string spill_marker(const memory_store::Row& row, bool english) {
  std::error_code ec;
  const fs::path path(row.path);
  const auto modified = fs::last_write_time(path, ec);
  std::optional<memory_store::FileStamp> now;
  if (!ec) {
    const auto size = fs::file_size(path, ec);
    if (!ec) now = memory_store::file_stamp(path, modified, size);
  }
  if (!now) return english ? " ❓[file may be missing]" : " ❓[文件可能不存在]";
  if (row.mtime_ns && row.len && *row.mtime_ns == now->mtime_ns && *row.len == now->len) return {};
  return english ? " ⚠️[modified — re-read]" : " ⚠️[已修改，需重新读取]";
}

// The notes section of a type (preferences, lessons).
void add_typed_notes(std::vector<ContextSection>& sections, const MemoryBackend& backend, const MemoryContextRequest& r,
                     const std::optional<std::string>& filter, std::string_view type, std::size_t limit,
                     std::size_t project_limit, std::string_view label, std::string_view heading) {
  auto notes = memory_notes_by_type(backend, type, r.agent_id, limit, filter);
  if (!notes) return;
  const std::vector<NoteEntry> kept = limit_notes_by_scope(*notes, project_limit);
  if (kept.empty()) return;
  log_injected_notes(label, kept);
  std::string text(heading);
  for (const NoteEntry& n : kept) text += fmt::format("- {}{}\n", n.summary, note_suffix(n));
  sections.push_back({6, std::move(text)});
}

}  // namespace

BudgetAllocation allocate_context_budget(std::span<const ContextSection> sections, std::size_t budget) {
  std::map<int, std::size_t> totals;
  for (const ContextSection& s : sections) totals[s.priority_class] += base::count_chars(s.text);
  BudgetAllocation out;
  std::size_t remaining = budget == 0 ? 1 : budget;
  for (const auto& [cls, total] : totals) {
    if (cls == 0) {
      out.kept_classes.push_back(0);
      if (total > remaining) {
        out.summary_cut = true;
        out.summary_limit = remaining;
        remaining = 0;
      } else {
        remaining -= total;
      }
    } else if (total <= remaining) {
      out.kept_classes.push_back(cls);
      remaining -= total;
    }
  }
  return out;
}

std::vector<NoteEntry> limit_notes_by_scope(std::span<const NoteEntry> notes, std::size_t project_limit) {
  std::vector<NoteEntry> kept;
  std::size_t project = 0;
  bool other = false;
  for (const NoteEntry& n : notes) {
    if (is_project_scope(n.scope)) {
      if (project < project_limit) {
        kept.push_back(n);
        ++project;
      }
    } else if (!other) {
      kept.push_back(n);
      other = true;
    }
  }
  return kept;
}

RenderedChunks render_chunk_hits(std::span<const memory_store::SearchHit> hits, std::size_t budget) {
  RenderedChunks out;
  std::size_t used = 0;
  for (const memory_store::SearchHit& hit : hits) {
    if (hit.score < 0.05f) continue;
    const std::string line = fmt::format("- [{}] {} (score {:.2f})\n{}\n", hit.path, hit.id, hit.score,
                                         base::prefix_chars(hit.content, 600));
    const std::size_t chars = base::count_chars(line);
    if (used + chars > budget) break;
    used += chars;
    out.text += line;
    out.injected_ids.push_back(hit.id);
  }
  return out;
}

ChunkRecallCache::ChunkRecallCache(Clock now) : now_(std::move(now)) {}

std::int64_t ChunkRecallCache::now() const {
  return now_ ? now_() : static_cast<std::int64_t>(base::unix_now_secs());
}

std::optional<std::string> ChunkRecallCache::find(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const auto& e) { return std::max<std::int64_t>(0, now - e.second.stored_at) > kCacheSeconds; });
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.text;
}

void ChunkRecallCache::store(const std::string& key, std::string text, std::int64_t now) {
  std::lock_guard lock(mu_);
  if (entries_.size() >= kCacheEntries) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.stored_at < b.second.stored_at;
    });
    entries_.erase(oldest);
  }
  entries_[key] = Entry{std::move(text), now};
}

ChunkRecallCache& process_chunk_recall_cache() {
  static ChunkRecallCache cache;
  return cache;
}

void install_message_classifiers(MessageClassifiers installed) {
  std::unique_lock lock(classifiers().mu);
  classifiers().installed = std::move(installed);
}

std::string build_memory_context(const MemoryContextRequest& r, ChunkRecallCache& cache) {
  const config::MemorySettings& s = r.settings;
  if (!s.enabled) return {};
  const bool en = r.english;
  std::vector<ContextSection> sections;

  if (!r.summary.empty()) {
    const std::string_view caveat =
        en ? "\n\n## Conversation summary\nA **compressed record of earlier turns**, for context: not everything "
             "mentioned here is necessarily done — to check whether something was actually done, use "
             "`search`(action=\"conversations\") or `memory_search` on this conversation instead of guessing from "
             "the summary."
           : "\n\n## 历史对话摘要\n这是**较早对话的压缩记录**，用于理解上下文：其中提到的事情**不一定都已完成** —— "
             "需要确认某件事到底做没做时，可用 `search`(action=\"conversations\") 或 `memory_search` "
             "检索本话题原始对话，**别照摘要猜**。";
    sections.push_back({0, std::string(caveat) + "\n" + r.summary});
  }
  if (r.task_panel && !r.task_panel->empty())
    sections.push_back(
        {1, fmt::format("\n\n## {}\n{}\n{}", en ? "Current task panel" : "当前任务面板", *r.task_panel,
                        en ? "Dedup: ✅ completed — do not redo; 🔄 confirm before continuing; 🚫 ignore; if similar "
                             "to the user's request, explain before asking."
                           : "去重：✅ 已完成勿重做；🔄 先确认再继续；🚫 忽略；与用户请求相似时先说明再询问。")});

  if (auto opened = memory_backend_from_config()) {
    const MemoryBackend& backend = *opened;
    const std::string project_key = r.project_root ? memory_store::path_key_string(*r.project_root) : std::string();
    std::optional<std::string> filter;
    if (r.project_root && base::is_valid_utf8(r.project_root->native())) filter = r.project_root->native();

    memory_auto_cleanup(backend, r.agent_id);

    if (auto rows = memory_recent_worklog_project(backend, r.agent_id, project_key, 5); rows && !rows->empty()) {
      std::string text = en ? "\n\n## Recent work log (auto summary; completed — do not repeat)\n"
                            : "\n\n## 近期工作日记（AI 自动摘要，已完成勿重复）\n";
      for (const auto& row : *rows)
        text += en ? fmt::format("- Turns {}-{}: {}\n", row.turn_start, row.turn_end, row.summary)
                   : fmt::format("- 第 {}-{} 轮: {}\n", row.turn_start, row.turn_end, row.summary);
      sections.push_back({4, std::move(text)});
    }

    if (auto files = memory_recent_spilled_files(backend, r.agent_id, 15); files && !files->empty()) {
      std::string text = en ? "\n\n## Files read this session (spilled to memory)\n"
                            : "\n\n## 当前会话已读取文件（已外置到记忆库）\n";
      bool marked = false;
      for (const auto& row : *files) {
        const std::string marker = spill_marker(row, en);
        marked = marked || !marker.empty();
        text += fmt::format("- {}{} (memory_id={})\n", row.path, marker, row.id);
      }
      text += marked ? (en ? "💡 ⚠️ Marked files were modified — read_file again for the latest content; prefer "
                             "memory_fetch for the rest."
                           : "💡 ⚠️ 标记的文件已被修改，请重新 read_file 获取最新内容；其余文件优先使用 memory_fetch。")
                     : (en ? "💡 For the file contents above, prefer memory_fetch(memory_id) — **do not read_file "
                             "again**."
                           : "💡 如需上述文件内容，优先使用 memory_fetch(memory_id) 从外置记忆获取，**不要重复 read_file**。");
      sections.push_back({5, std::move(text)});
    }

    if (s.note_preferences && s.inject_notes)
      add_typed_notes(sections, backend, r, filter, "preference", 8, 1, "preferences",
                      en ? "\n\n## User preferences (from past conversations)\n" : "\n\n## 用户偏好（来自历史对话）\n");
    if (s.inject_lessons)
      add_typed_notes(sections, backend, r, filter, "lesson", 10, 2, "lessons",
                      en ? "\n\n## Recent lessons (must avoid)\n" : "\n\n## 近期教训（务必避免）\n");
    if (r.background_feedback) sections.push_back({6, *r.background_feedback});

    const std::optional<std::string> query = latest_user_text(r.messages);
    if (s.inject_global_knowledge) {
      std::vector<KnowledgeEntry> entries;
      if (query && !classify(&MessageClassifiers::is_trivial_message, *query)) {
        const std::size_t limit = std::clamp<std::size_t>(s.search_top_k, 3, 5);
        if (auto found = memory_search_knowledge(backend, *query, limit, filter); found && !found->empty()) {
          entries = std::move(*found);
          for (const KnowledgeEntry& e : entries) (void)memory_record_recall(backend, e.summary, "knowledge", r.agent_id);
        }
      }
      if (entries.empty())
        if (auto top = memory_top_knowledge(backend, 1, filter); top) entries = std::move(*top);
      if (!entries.empty()) {
        std::vector<std::string> ids, lines;
        for (const KnowledgeEntry& e : entries) {
          ids.push_back(logged_id(e.id, is_project_scope(e.scope) ? "project" : "general", e.project_root));
          lines.push_back(render_knowledge_for_prompt(e, r.permissions, r.granted, en));
        }
        log::info(kMemoryContextLog, fmt::format("knowledge injected ids={}", fmt::join(ids, ",")));
        sections.push_back(
            {3, fmt::format(
                    "\n\n## {}\n{}\n{}",
                    en ? "Shared knowledge base (general + current project, all agents)" : "共享知识库（通用 + 当前项目，所有 Agent 可读）",
                    fmt::join(lines, "\n"),
                    en ? "💡 **Trust the entries above first.** If the question involves team conventions/architecture "
                         "decisions/past choices/stable config and this is not enough,call `memory_knowledge_search` "
                         "**immediately** — never invent conventions.\nWhen you learn durable "
                         "conventions/decisions/facts, `memory_note(scope=global, knowledge_scope=project|general)` on "
                         "the spot: use `project` for project-specific facts (the default) and `general` for team-wide "
                         "norms; personal notes use `scope=agent`."
                       : "💡 **优先采信**上列条目。若问题涉及团队规范/架构约定/历史决策/稳定配置，且此处信息不够，**立即**调用 "
                         "`memory_knowledge_search`，禁止凭空编造约定。\n发现可长期复用的规范/决策/事实时，**当场** "
                         "`memory_note(scope=global, knowledge_scope=project|general)`：仅当前项目适用的写 "
                         "`project`（缺省），跨项目通用的团队规范写 `general`；个人笔记 `scope=agent`。")});
      }
      if (query && classify(&MessageClassifiers::asks_about_conventions, *query))
        sections.push_back(
            {3, en ? "\n\n## Knowledge search hint\nThis question looks like it asks about conventions/norms/past "
                     "decisions. Call `memory_knowledge_search` **first** (with the user's words or distilled "
                     "keywords),then answer or edit code from the results; do not rely on accidentally injected "
                     "snippets."
                   : "\n\n## 知识库检索提示\n本轮用户问题像在询问约定/规范/历史决策。请**先**调用 "
                     "`memory_knowledge_search`（可用用户原话或提炼后的关键词），再基于检索结果回答或改代码；"
                     "不要仅依赖偶然注入的片段。"});
    }

    if (!r.skip_project_recall && query) {
      const std::string key =
          base::sha256_hex_full(fmt::format("{}|{}|{}|{}", r.agent_id, project_key, *query, s.search_top_k));
      const std::int64_t now = cache.now();
      std::optional<std::string> text = cache.find(key, now);
      if (!text) {
        const std::optional<std::string> project = r.project_root ? std::optional<std::string>(project_key) : std::nullopt;
        if (auto hits = memory_search_chunks(backend, project, *query, s.search_top_k)) {
          if (!hits->empty()) {
            std::vector<std::string> shown;
            for (std::size_t i = 0; i < hits->size() && i < 8; ++i)
              shown.push_back(fmt::format("{}#{}", (*hits)[i].path, (*hits)[i].id));
            log::info(kMemoryContextLog, fmt::format("chunks injected hits={}", fmt::join(shown, ",")));
          }
          text = render_chunk_hits(*hits, s.retrieval_budget_chars).text;
          cache.store(key, *text, now);
        }
      }
      if (text && !text->empty())
        sections.push_back({2, fmt::format("\n\n## {}\n{}", en ? "Related project memory" : "相关项目记忆", *text)});

      if (s.inject_notes && (s.note_lessons || s.note_patterns || s.note_facts)) {
        if (auto found = memory_search_notes(backend, *query, r.agent_id, 10, filter)) {
          std::erase_if(*found, [](const NoteEntry& n) { return n.note_type == "preference"; });
          const std::vector<NoteEntry> kept = limit_notes_by_scope(*found, 2);
          if (!kept.empty()) {
            log_injected_notes("notes", kept);
            std::string notes_text = en ? "\n\n## Related user notes\n" : "\n\n## 相关用户笔记\n";
            for (const NoteEntry& n : kept) {
              (void)memory_record_recall(backend, n.summary, "note", r.agent_id);
              notes_text += fmt::format("- [{}] {}{}", n.note_type, n.summary, note_suffix(n));
              if (!n.detail.empty()) notes_text += fmt::format(" ({})", base::prefix_chars(n.detail, 120));
              notes_text += "\n";
            }
            sections.push_back({2, std::move(notes_text)});
          }
        }
      }
    }
  }

  const BudgetAllocation allocation = allocate_context_budget(sections, s.runtime_ctx_budget_chars);
  std::string out;
  bool first = true;
  for (const ContextSection& section : sections) {
    if (std::find(allocation.kept_classes.begin(), allocation.kept_classes.end(), section.priority_class) ==
        allocation.kept_classes.end())
      continue;
    if (!first) out += "\n";
    first = false;
    if (section.priority_class == 0 && allocation.summary_cut)
      out += base::prefix_chars(section.text, allocation.summary_limit);
    else
      out += section.text;
  }
  return out;
}

}  // namespace zelt::memory
