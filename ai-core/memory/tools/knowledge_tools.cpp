#include "memory/tools/knowledge_tools.hpp"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ai/permissions/permission_category.hpp"
#include "ai/tool_catalog/registry/memory_note_types.hpp"
#include "ai/tool_catalog/tool_arg_parsers.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "memory-store/tokens.hpp"
#include "memory/knowledge/knowledge_rendering.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/write_count.hpp"

namespace zelt::memory {

namespace {

using tools::ToolBodyCall;
using tools::ToolBodyOutcome;

constexpr double kNoteImportance = 0.5;
constexpr double kKnowledgeImportance = 0.65;
constexpr float kDuplicateThreshold = 0.86F;
constexpr std::size_t kKnowledgeTopK = 5;
constexpr std::size_t kListLimit = 50;
constexpr std::size_t kListCap = 200;
constexpr std::int64_t kDeletionPage = 500;

bool is_note_type(const std::optional<std::string>& value) {
  return value && std::ranges::find(tools::kMemoryNoteTypes, *value) != tools::kMemoryNoteTypes.end();
}

std::optional<std::string> trimmed_root(const config::AiConfig& config) {
  if (!config.project_root) return std::nullopt;
  std::string root(base::trim_unicode_space(*config.project_root));
  if (root.empty()) return std::nullopt;
  return root;
}

// The stored scope and source project of a new note or knowledge entry.
struct Placement {
  std::string scope;
  std::optional<std::string> source;
};

Placement placement(const nlohmann::json& arguments, std::string_view key, const config::AiConfig& config) {
  const auto given = tools::optional_str_arg(arguments, key);
  const std::string word(given ? base::trim_unicode_space(*given) : std::string_view());
  auto source = trimmed_root(config);
  if (word == "general" || word == "global") return {"general", std::move(source)};
  return {source ? "project" : "general", std::move(source)};
}

std::string scope_text(const Placement& p) {
  if (p.scope == "project") return fmt::format("scope=project · source={}", p.source.value_or(""));
  if (p.source) return fmt::format("scope=general · source={}", *p.source);
  return "scope=general";
}

// A non-negative JSON integer, else `fallback`, never above `cap`.
std::size_t count_or(const nlohmann::json& arguments, std::string_view key, std::size_t fallback, std::size_t cap) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(tools::optional_count_arg(arguments, key).value_or(fallback), cap));
}

permissions::SessionGrants granted_categories(const tools::ToolContext& context) {
  permissions::SessionGrants grants;
  if (context.session_permission_categories)
    grants.insert(context.session_permission_categories->begin(), context.session_permission_categories->end());
  return grants;
}

std::string pick(bool english, std::string_view zh, std::string_view en) { return std::string(english ? en : zh); }

std::string utc_minutes(std::int64_t secs) {
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (::gmtime_r(&t, &tm) == nullptr) return std::to_string(secs);
  char buffer[32];
  if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &tm) == 0) return std::to_string(secs);
  return buffer;
}

std::string id_list(const std::vector<std::int64_t>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + std::to_string(ids[i]);
  return out + "]";
}

ToolBodyOutcome delete_knowledge_entries(const MemoryBackend& backend, const tools::ToolContext& context,
                                         const std::vector<std::int64_t>& ids, bool english) {
  const config::AiConfig& config = tools::context_config(context);
  const auto grants = granted_categories(context);
  const bool allowed = permissions::permission_set_has(config.permissions, kSensitiveKnowledgePolicy, &grants);
  // Every entry, page by page to the end, so that each requested id is found whatever its position
  // (a remote store may answer a page shorter than asked for).
  std::vector<memory_store::KnowledgeEntry> entries;
  while (true) {
    auto page = memory_list_knowledge(backend, kDeletionPage, static_cast<std::int64_t>(entries.size()));
    if (!page) return ToolBodyOutcome::failed(std::move(page).error().message);
    if (page->empty()) break;
    std::move(page->begin(), page->end(), std::back_inserter(entries));
  }
  if (!allowed) {
    std::vector<std::int64_t> sensitive;
    for (const std::int64_t id : ids) {
      const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
      if (it != entries.end() && it->sensitivity >= 1) sensitive.push_back(id);
    }
    if (!sensitive.empty())
      return ToolBodyOutcome::failed(
          english ? fmt::format("Deleting sensitive entries requires knowledge_sensitive permission: {}; call "
                                "request_security_permission policy=knowledge_sensitive first",
                                id_list(sensitive))
                  : fmt::format("敏感条目需 knowledge_sensitive 授权才能删除: {}；请先 request_security_permission "
                                "policy=knowledge_sensitive",
                                id_list(sensitive)));
  }
  auto deleted = memory_delete_knowledge_batch(backend, ids);
  if (!deleted) return ToolBodyOutcome::failed(std::move(deleted).error().message);
  if (*deleted > 0) bump_memory_write_count();
  return ToolBodyOutcome::output(english ? fmt::format("Deleted {} global knowledge entries", *deleted)
                                         : fmt::format("已删除 {} 条全局知识条目", *deleted));
}

}  // namespace

ToolBodyOutcome memory_note_tool(const ToolBodyCall& call) {
  const nlohmann::json& args = call.arguments;
  const config::AiConfig& config = tools::context_config(call.context);
  std::string type = "general";
  if (const auto category = tools::optional_str_arg(args, "category"); is_note_type(category)) {
    type = *category;
  } else if (const auto given = tools::optional_str_arg(args, "type"); is_note_type(given)) {
    type = *given;
  }
  const auto summary = tools::optional_str_arg(args, "summary");
  if (!summary || summary->empty()) return ToolBodyOutcome::refused("缺少 `summary`");
  const std::string detail = tools::optional_str_arg(args, "detail").value_or("");
  auto backend = open_memory_backend_from_config(config);
  if (!backend) return ToolBodyOutcome::failed(std::move(backend).error().message);
  const std::string agent = tools::effective_agent_id(call.context);

  const auto scope = tools::optional_str_arg(args, "scope");
  if (scope && (*scope == "global" || *scope == "shared")) {
    const auto flag = args.is_object() ? args.find("sensitive") : args.end();
    const bool sensitive = args.is_object() && flag != args.end() && flag->is_boolean()
                               ? flag->get<bool>()
                               : memory_store::looks_sensitive(*summary, detail);
    const Placement where = placement(args, "knowledge_scope", config);
    auto id = memory_add_knowledge(*backend, *summary, detail, agent, kKnowledgeImportance, sensitive ? 1 : 0,
                                   where.source, where.scope);
    if (!id) return ToolBodyOutcome::failed(std::move(id).error().message);
    bump_memory_write_count();
    (void)memory_archive_knowledge_over_capacity(*backend, config.memory.knowledge_max_entries);
    if (sensitive)
      return ToolBodyOutcome::output(fmt::format(
          "🔒 已写入敏感共享知识 id={}（{}；读取需用户授权 policy=knowledge_sensitive）", *id, scope_text(where)));
    return ToolBodyOutcome::output(fmt::format("📚 已写入共享知识库 id={}（{}）", *id, scope_text(where)));
  }

  const Placement where = placement(args, "note_scope", config);
  auto id = memory_add_note(*backend, type, *summary, detail, agent, kNoteImportance, where.source, where.scope);
  if (!id) return ToolBodyOutcome::failed(std::move(id).error().message);
  bump_memory_write_count();
  std::string reply = fmt::format("📝 笔记已记录 id={} category={}（仅当前 Agent · {}）", *id, type, scope_text(where));

  if (tools::has_int_arg(args, "supersedes")) {
    const std::int64_t old_id = *tools::required_int_arg(args, "supersedes");
    if (old_id != *id) {
      auto marked = memory_supersede_note(*backend, old_id, *id);
      if (!marked) {
        reply += fmt::format("（⚠ 取代标记失败: {}）", marked.error().message);
      } else if (*marked) {
        reply += fmt::format("；旧笔记 #{} 已标记被取代", old_id);
      } else {
        reply += fmt::format("（⚠ supersedes 无效：旧笔记 #{} 不存在或已被取代）", old_id);
      }
    }
  }
  // After the supersession, so that a replaced note is no longer live; the new note is left out by
  // its id.
  const auto similar = memory_find_similar_notes(*backend, type, agent, fmt::format("{} {}", *summary, detail),
                                                 kDuplicateThreshold, config.project_root, *id);
  if (similar)
    reply += fmt::format("\n⚠ 疑似与旧笔记 #{0} 冲突/重复（相似度 {1:.0f}%，摘要：「{2}」）。若本条取代它，请带 supersedes={0} 重存",
                         similar->id, similar->score * 100.0F, base::prefix_chars(similar->summary, 80));
  return ToolBodyOutcome::output(std::move(reply));
}

ToolBodyOutcome memory_knowledge_search_tool(const ToolBodyCall& call) {
  auto query = tools::required_str_arg(call.arguments, "query");
  if (!query) return ToolBodyOutcome::refused(std::move(query).error());
  const config::AiConfig& config = tools::context_config(call.context);
  const bool english = tools::replies_in_english(config);
  const std::size_t top_k = tools::optional_count_arg(call.arguments, "top_k").value_or(kKnowledgeTopK);
  auto backend = open_memory_backend_from_config(config);
  if (!backend) return ToolBodyOutcome::failed(std::move(backend).error().message);
  auto entries = memory_search_knowledge(*backend, *query, top_k, config.project_root);
  if (!entries) return ToolBodyOutcome::failed(std::move(entries).error().message);
  if (entries->empty())
    return ToolBodyOutcome::output(pick(english, "共享知识库中无匹配条目", "No matching entries in the shared knowledge base"));
  const std::string agent = tools::effective_agent_id(call.context);
  for (const auto& entry : *entries) (void)memory_record_recall(*backend, entry.summary, "knowledge", agent);
  const auto grants = granted_categories(call.context);
  return ToolBodyOutcome::output(render_knowledge_listing(*entries, &config.permissions, &grants, english));
}

ToolBodyOutcome manage_knowledge_tool(const ToolBodyCall& call) {
  const nlohmann::json& args = call.arguments;
  auto action = tools::required_str_arg(args, "action");
  if (!action) return ToolBodyOutcome::refused(std::move(action).error());
  const std::string operation = tools::optional_str_arg(args, "sub_action").value_or(*action);
  const config::AiConfig& config = tools::context_config(call.context);
  const bool english = tools::replies_in_english(config);
  auto backend = open_memory_backend_from_config(config);
  if (!backend) return ToolBodyOutcome::failed(std::move(backend).error().message);
  const std::size_t limit = count_or(args, "limit", kListLimit, kListCap);

  if (operation == "list") {
    auto entries = memory_list_knowledge(*backend, static_cast<std::int64_t>(limit), 0);
    if (!entries) return ToolBodyOutcome::failed(std::move(entries).error().message);
    if (entries->empty()) return ToolBodyOutcome::output(pick(english, "全局知识库为空", "The global knowledge base is empty"));
    const auto grants = granted_categories(call.context);
    return ToolBodyOutcome::output(render_knowledge_listing(*entries, &config.permissions, &grants, english));
  }
  if (operation == "archive") {
    auto entries = memory_list_knowledge_archive(*backend, static_cast<std::int64_t>(limit));
    if (!entries) return ToolBodyOutcome::failed(std::move(entries).error().message);
    if (entries->empty())
      return ToolBodyOutcome::output(pick(english, "知识归档为空（超容量时被移出的条目会出现在这里，可 restore 恢复）",
                                          "Knowledge archive is empty (over-capacity entries land here; use restore)"));
    std::string text = english ? fmt::format("Knowledge archive ({} entries, newest first):\n", entries->size())
                               : fmt::format("知识归档 {} 条（最新在前）：\n", entries->size());
    for (const auto& e : *entries)
      text += fmt::format("- id={} · 重要度 {:.2f} · 归档于 {} · 原 id {}\n  {}\n", e.id, e.importance,
                          utc_minutes(e.archived_at), e.orig_id ? std::to_string(*e.orig_id) : std::string("-"),
                          base::truncate_with_note(e.summary, 120));
    text += english ? "\nRestore with memory_admin(action=\"manage\", sub_action=\"restore\", id=<archive id>)."
                    : "\n可用 memory_admin(action=\"manage\", sub_action=\"restore\", id=<归档 id>) 取回。";
    return ToolBodyOutcome::output(std::move(text));
  }
  if (operation == "restore") {
    auto id = tools::required_int_arg(args, "id");
    if (!id) return ToolBodyOutcome::refused(std::move(id).error());
    auto restored = memory_restore_knowledge(*backend, *id);
    if (!restored) return ToolBodyOutcome::failed(std::move(restored).error().message);
    if (!*restored)
      return ToolBodyOutcome::failed(english ? fmt::format("No archived entry with id={}.", *id)
                                             : fmt::format("归档里没有 id={} 的条目。", *id));
    return ToolBodyOutcome::output(english ? fmt::format("Restored from archive to knowledge (archive id={}).", *id)
                                           : fmt::format("已从归档恢复到知识库（归档 id={}）。", *id));
  }
  if (operation == "delete") {
    auto id = tools::required_int_arg(args, "id");
    if (!id) return ToolBodyOutcome::refused(std::move(id).error());
    return delete_knowledge_entries(*backend, call.context, {*id}, english);
  }
  if (operation == "delete_many") {
    auto ids = tools::parse_id_list_arg(args, "ids");
    if (!ids) return ToolBodyOutcome::refused(std::move(ids).error());
    return delete_knowledge_entries(*backend, call.context, *ids, english);
  }
  return ToolBodyOutcome::failed(
      english ? fmt::format("Unknown action: {}; use list / archive / restore / delete / delete_many", operation)
              : fmt::format("未知 action: {}，可选 list / archive / restore / delete / delete_many", operation));
}

}  // namespace zelt::memory
