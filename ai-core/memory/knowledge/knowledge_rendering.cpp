#include "memory/knowledge/knowledge_rendering.hpp"

#include <fmt/format.h>

#include "base/text_truncate.hpp"

namespace zelt::memory {

namespace {

using memory_store::KnowledgeEntry;

std::string_view scope_text(const KnowledgeEntry& entry) { return entry.scope == "project" ? "project" : "general"; }

std::string masked_summary(std::string_view summary) {
  const std::size_t chars = base::count_chars(summary);
  if (chars == 0) return {};
  if (chars <= 2) return "••";
  if (chars <= 8) return "••••••";
  std::string_view rest = summary;
  std::size_t at = rest.size(), kept = 0;
  while (kept < 2 && at > 0) {
    --at;
    if ((static_cast<unsigned char>(rest[at]) & 0xC0) != 0x80) ++kept;
  }
  return std::string(base::prefix_chars(summary, 2)) + "••••" + std::string(rest.substr(at));
}

bool may_see_sensitive(const config::PermissionSet* permissions, const permissions::SessionGrants* granted) {
  static const config::PermissionSet kNone{};
  return permissions::permission_set_has(permissions ? *permissions : kNone, kSensitiveKnowledgePolicy, granted);
}

}  // namespace

std::string knowledge_scope_suffix(const KnowledgeEntry& entry, bool english) {
  if (entry.project_root)
    return english ? fmt::format(" (scope: {} · source: {})", scope_text(entry), *entry.project_root)
                   : fmt::format(" （范围: {} · 来源: {}）", scope_text(entry), *entry.project_root);
  return english ? fmt::format(" (scope: {})", scope_text(entry)) : fmt::format(" （范围: {}）", scope_text(entry));
}

std::string masked_knowledge_line(const KnowledgeEntry& entry, bool english) {
  const std::string summary = masked_summary(entry.summary);
  return english ? fmt::format("🔒 [sensitive knowledge #{}] {} (if unauthorized: request_security_permission "
                               "policy=`{}`; **if authorized, just call memory_knowledge_search**)",
                               entry.id, summary, kSensitiveKnowledgePolicy)
                 : fmt::format("🔒 [敏感知识 #{}] {}（若未授权：request_security_permission policy=`{}`；"
                               "**已授权则直接 memory_knowledge_search**）",
                               entry.id, summary, kSensitiveKnowledgePolicy);
}

std::string render_knowledge_for_prompt(const KnowledgeEntry& entry, const config::PermissionSet* permissions,
                                        const permissions::SessionGrants* granted, bool english) {
  if (entry.sensitivity >= 1 && !may_see_sensitive(permissions, granted))
    return "- " + masked_knowledge_line(entry, english);
  std::string line = fmt::format("- **{}**", entry.summary);
  if (!entry.detail.empty()) line += fmt::format(" — {}", base::prefix_chars(entry.detail, 200));
  if (!entry.source_agent.empty())
    line += english ? fmt::format(" (recorded by: {})", entry.source_agent)
                    : fmt::format(" （记录者: {}）", entry.source_agent);
  return line + knowledge_scope_suffix(entry, english);
}

std::string render_knowledge_listing(std::span<const KnowledgeEntry> entries, const config::PermissionSet* permissions,
                                     const permissions::SessionGrants* granted, bool english) {
  const bool allowed = may_see_sensitive(permissions, granted);
  std::string out;
  for (const KnowledgeEntry& entry : entries) {
    if (!out.empty()) out += "\n---\n";
    if (!allowed && entry.sensitivity >= 1) {
      out += masked_knowledge_line(entry, english);
      continue;
    }
    out += fmt::format("#{} · {}\n{}", entry.id, entry.summary, entry.summary);
    if (!entry.detail.empty()) out += fmt::format("\n{}", base::prefix_chars(entry.detail, 600));
    if (!entry.source_agent.empty()) out += fmt::format("\n（记录者: {}）", entry.source_agent);
    out += knowledge_scope_suffix(entry, english);
  }
  return out;
}

}  // namespace zelt::memory
