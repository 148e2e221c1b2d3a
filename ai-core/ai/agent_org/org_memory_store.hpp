// The operations on an organisation's shared memory file (`<org folder>/memory/records.json`,
// org_memory.hpp): adding, correcting (a new record supersedes the old one), withdrawing,
// listing, recall by query (org_memory_rules.hpp's filter, score, order and visibility), the
// automatic recall that puts the best records into a member's runtime context, and a record's
// rendering. Records are never removed. Every load-change-save holds the sibling lock
// `records.json.lock` (waited for a few seconds), so two writers of one organisation never lose
// each other's record; readers need no lock, the file being replaced whole. Added and withdrawn
// records are handed to the installed mirror, which copies them into the memory store (none
// installed: nothing is copied). Blocking file work; any thread. Errors are the texts shown to
// the model and the user.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/agent_org/org_memory.hpp"

namespace zelt::agent_org {

// `<org folder>/memory/records.json` of the organisation `org_id` (checked) and its records; a
// missing file is an empty one of version 1.
std::expected<std::pair<std::filesystem::path, MemoryFile>, std::string> load_org_memory(
    const std::filesystem::path& project_root, std::string_view org_id);

// Writes `file` as two-blank indented JSON through a temporary file, creating the folders.
std::expected<void, std::string> save_org_memory(const std::filesystem::path& path, const MemoryFile& file);

// Every record of the organisation `org` names (empty: the project's current one), file order.
std::expected<std::vector<OrgMemoryRecord>, std::string> list_org_memory(const std::filesystem::path& project_root,
                                                                         std::string_view org);

struct NewOrgMemory {
  std::string scope;   // "org" (also when empty), "role" or "session", any case and blanks
  std::string role;    // kept trimmed, even when empty
  std::string source;  // trimmed; empty: "tool"
  std::string text;    // trimmed, 1 to 16000 characters
  double confidence = 0.6;  // 0.0 to 1.0
  std::optional<std::string> supersedes;  // a live record's id
  std::vector<std::string> tags;          // cleaned: trimmed, 1 to 40 characters, distinct ignoring ASCII case, 12 kept
};
std::expected<OrgMemoryRecord, std::string> add_org_memory(const std::filesystem::path& project_root,
                                                           std::string_view org, const NewOrgMemory& memory);

// A new record superseding `old_id` with the old scope, source and tags, `role` when not blank
// (else the old role) and `confidence` when given (else the old one).
std::expected<OrgMemoryRecord, std::string> correct_org_memory(const std::filesystem::path& project_root,
                                                               std::string_view org, std::string_view old_id,
                                                               std::string_view role, std::string_view text,
                                                               std::optional<double> confidence);

// Marks the record withdrawn with the trimmed reason; a record already withdrawn is returned as
// it is, nothing written.
std::expected<OrgMemoryRecord, std::string> withdraw_org_memory(const std::filesystem::path& project_root,
                                                                std::string_view org, std::string_view id,
                                                                std::string_view reason);

// The best records for `query` (trimmed, lower-cased; empty: all, newest first) of `scope`
// (empty: any), live ones only unless `include_withdrawn`; `top_k` 0 counts as 1, at most 20.
std::expected<std::vector<OrgMemoryRecord>, std::string> recall_org_memory(const std::filesystem::path& project_root,
                                                                           std::string_view org, std::string_view query,
                                                                           std::string_view scope, std::size_t top_k,
                                                                           bool include_withdrawn);

// The same for a member (an agent name or a role id), the records it may not see removed after
// the cut; "role" and "session" need a role: "当前角色无权读取 scope=`{}` 的 org 记忆".
std::expected<std::vector<OrgMemoryRecord>, std::string> recall_org_memory_as_member(
    const std::filesystem::path& project_root, std::string_view org, std::string_view member, std::string_view query,
    std::string_view scope, std::size_t top_k, bool include_withdrawn);

// The block "## 团队共享记忆（按当前任务自动召回）" (English: "## Team shared memory (auto-recalled for
// this task)") of at most three live records visible to `member`, within `budget` characters,
// leaving out a record whose first 80 characters `present` already holds; the recalled records are
// kept for the member and project (org_recall_log.hpp). None when nothing fits or on any error.
std::optional<std::string> auto_recall_org_memory(const std::filesystem::path& project_root, std::string_view org,
                                                  std::string_view member, std::string_view query, std::size_t budget,
                                                  std::string_view present, bool english);

// "[{id}] scope={} role={} source={} confidence={:.1} created={}" with the tags, the superseded id
// and the withdrawal, then a line break and the text.
std::string format_org_memory_record(const OrgMemoryRecord& record);

// The copy of an added or withdrawn record into the memory store (the memory library sits above
// this one and installs it at start-up); failures are its own to log.
using OrgMemoryMirror = std::function<void(std::string_view org_id, const OrgMemoryRecord& record)>;
void install_org_memory_mirror(OrgMemoryMirror mirror);

}  // namespace zelt::agent_org
