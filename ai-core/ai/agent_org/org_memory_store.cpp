#include "ai/agent_org/org_memory_store.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/org_memory_rules.hpp"
#include "ai/agent_org/org_recall_log.hpp"
#include "base/atomic_write.hpp"
#include "base/file_lock.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::agent_org {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMostTextChars = 16000;
constexpr std::size_t kMostTags = 12;
constexpr std::size_t kMostTagChars = 40;
constexpr std::size_t kMostRecalled = 20;
constexpr std::size_t kAutoRecallTopK = 3;
// Long enough for the other writer's read-change-replace, short enough that a stuck holder is
// reported instead of hanging the tool call.
constexpr auto kLockWait = std::chrono::milliseconds(5000);

struct OrgMemoryMirrorSlot {
  std::mutex lock;
  OrgMemoryMirror mirror;
};

OrgMemoryMirrorSlot& mirror_slot() {
  static OrgMemoryMirrorSlot slot;
  return slot;
}

void mirror_record(std::string_view org_id, const OrgMemoryRecord& record) {
  OrgMemoryMirror mirror;
  {
    OrgMemoryMirrorSlot& slot = mirror_slot();
    const std::lock_guard guard(slot.lock);
    mirror = slot.mirror;
  }
  if (mirror) mirror(org_id, record);
}

std::string lowered(std::string_view text) { return base::to_unicode_lower(base::trim_unicode_space(text)); }

std::string new_org_memory_id() {
  return fmt::format("mem-{}-{}", base::local_time_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S"),
                     base::uuid_v4().substr(0, 4));
}

std::vector<std::string> clean_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  for (const std::string& tag : tags) {
    if (kept.size() >= kMostTags) break;
    std::string t = base::trimmed_unicode_space(tag);
    if (t.empty() || base::count_code_points(t) > kMostTagChars) continue;
    if (std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return base::ascii_iequals(k, t); })) continue;
    kept.push_back(std::move(t));
  }
  return kept;
}

fs::path memory_file_path(const fs::path& org_folder) { return org_folder / "memory" / "records.json"; }

// The organisation `org` names, resolved as every operation does first.
std::expected<OrgDefinition, std::string> org_of(const fs::path& project_root, std::string_view org) {
  return resolve_current_org(project_root, org);
}

// Holds `records.json.lock` beside the file, creating the memory folder for it.
std::expected<base::FileLock, std::string> lock_memory_file(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("创建目录 {} 失败: {}", path.parent_path().string(), ec.message()));
  auto lock = base::FileLock::lock_within(base::FileLock::sibling_lock_path(path), kLockWait);
  if (!lock) return std::unexpected(lock.error().message);
  if (!*lock) return std::unexpected(fmt::format("org 记忆正被另一写入占用，请稍后重试: {}", path.string()));
  return std::move(**lock);
}

// The load-change-save of one write under the file's lock: `change` edits the loaded file and
// gives the record to return and whether the file is to be saved.
struct MemoryChange {
  OrgMemoryRecord record;
  bool save = true;
};
template <class Change>
std::expected<OrgMemoryRecord, std::string> change_org_memory(const fs::path& project_root, const OrgDefinition& org,
                                                              Change&& change) {
  const auto folder = org_dir(project_root, org.id);
  if (!folder) return std::unexpected(folder.error());
  std::expected<MemoryChange, std::string> changed;
  {
    const auto lock = lock_memory_file(memory_file_path(*folder));
    if (!lock) return std::unexpected(lock.error());
    auto loaded = load_org_memory(project_root, org.id);
    if (!loaded) return std::unexpected(loaded.error());
    auto& [path, file] = *loaded;
    changed = change(file);
    if (!changed) return std::unexpected(changed.error());
    if (!changed->save) return std::move(changed->record);
    if (auto saved = save_org_memory(path, file); !saved) return std::unexpected(saved.error());
  }
  // The copy into the memory store (an embedding, a database write) runs after the lock is given
  // back, so other writers of the file do not wait for it.
  mirror_record(org.id, changed->record);
  return std::move(changed->record);
}

std::vector<OrgMemoryRecord> recall_in(const MemoryFile& file, std::string_view query, std::string_view scope,
                                       std::size_t top_k, bool include_withdrawn) {
  OrgMemoryFilter filter;
  filter.include_withdrawn = include_withdrawn;
  filter.scope = lowered(scope);
  filter.query = lowered(query);
  for (const OrgMemoryRecord& r : file.records)
    if (r.supersedes) filter.superseded.insert(*r.supersedes);
  std::vector<ScoredOrgMemory<OrgMemoryRecord>> scored;
  for (const OrgMemoryRecord& r : file.records)
    if (auto kept = org_memory_record_filter(r, filter)) scored.push_back(std::move(*kept));
  std::stable_sort(scored.begin(), scored.end(), org_memory_result_order<OrgMemoryRecord>);
  const std::size_t keep = std::clamp<std::size_t>(top_k, 1, kMostRecalled);
  std::vector<OrgMemoryRecord> out;
  for (std::size_t i = 0; i < scored.size() && i < keep; ++i) out.push_back(std::move(scored[i].record));
  return out;
}

std::expected<std::vector<OrgMemoryRecord>, std::string> recall_as_member(const fs::path& project_root,
                                                                          const OrgDefinition& org,
                                                                          std::string_view member,
                                                                          std::string_view query,
                                                                          std::string_view scope, std::size_t top_k,
                                                                          bool include_withdrawn) {
  const OrgRole* role = member_role(org, member);
  const bool privileged = role && (role->id == org.coordinator || !role->reports_to);
  const std::string wanted = lowered(scope);
  const bool allowed = wanted.empty() || wanted == "org" || (role && (wanted == "role" || wanted == "session"));
  if (!allowed) return std::unexpected(fmt::format("当前角色无权读取 scope=`{}` 的 org 记忆", wanted));
  auto loaded = load_org_memory(project_root, org.id);
  if (!loaded) return std::unexpected(loaded.error());
  auto records = recall_in(loaded->second, query, scope, top_k, include_withdrawn);
  std::optional<std::string> reader_role;
  if (role) reader_role = role->id;
  retain_visible_org_memory(records, reader_role, privileged);
  return records;
}

}  // namespace

std::expected<std::pair<fs::path, MemoryFile>, std::string> load_org_memory(const fs::path& project_root,
                                                                            std::string_view org_id) {
  const auto folder = org_dir(project_root, org_id);
  if (!folder) return std::unexpected(folder.error());
  fs::path path = memory_file_path(*folder);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return std::pair{std::move(path), MemoryFile{.version = 1, .records = {}}};
  auto text = read_org_file_text(path);
  if (!text) return std::unexpected(fmt::format("读取 org 记忆失败 {}: {}", path.string(), text.error()));
  auto file = memory_file_from_json(*text);
  if (!file) return std::unexpected(fmt::format("解析 org 记忆失败 {}: {}", path.string(), file.error().message));
  if (auto version = check_memory_file_version(*file); !version) return std::unexpected(version.error().message);
  return std::pair{std::move(path), std::move(*file)};
}

std::expected<void, std::string> save_org_memory(const fs::path& path, const MemoryFile& file) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("创建目录 {} 失败: {}", path.parent_path().string(), ec.message()));
  if (auto written = base::atomic_write(path, record::to_text_pretty(file)); !written)
    return std::unexpected(written.error().message);
  return {};
}

std::expected<std::vector<OrgMemoryRecord>, std::string> list_org_memory(const fs::path& project_root,
                                                                         std::string_view org) {
  const auto definition = org_of(project_root, org);
  if (!definition) return std::unexpected(definition.error());
  auto loaded = load_org_memory(project_root, definition->id);
  if (!loaded) return std::unexpected(loaded.error());
  return std::move(loaded->second.records);
}

std::expected<OrgMemoryRecord, std::string> add_org_memory(const fs::path& project_root, std::string_view org,
                                                           const NewOrgMemory& memory) {
  const auto definition = org_of(project_root, org);
  if (!definition) return std::unexpected(definition.error());
  std::string scope = lowered(memory.scope);
  if (scope.empty()) scope = "org";
  if (scope != "org" && scope != "role" && scope != "session")
    return std::unexpected(fmt::format("未知记忆 scope `{}`（可用 org / role / session）", scope));
  std::string text = base::trimmed_unicode_space(memory.text);
  if (text.empty()) return std::unexpected("记忆 text 不能为空");
  if (base::count_code_points(text) > kMostTextChars)
    return std::unexpected(fmt::format("记忆 text 超过 {} 字符上限", kMostTextChars));
  if (!std::isfinite(memory.confidence) || memory.confidence < 0.0 || memory.confidence > 1.0)
    return std::unexpected("confidence 必须在 0.0–1.0 之间");
  std::optional<std::string> supersedes;
  if (memory.supersedes && !base::is_unicode_blank(*memory.supersedes))
    supersedes = base::trimmed_unicode_space(*memory.supersedes);
  std::string source = base::trimmed_unicode_space(memory.source);
  if (source.empty()) source = "tool";

  return change_org_memory(project_root, *definition, [&](MemoryFile& file) -> std::expected<MemoryChange, std::string> {
    if (supersedes) {
      const auto old = std::find_if(file.records.begin(), file.records.end(),
                                    [&](const OrgMemoryRecord& r) { return r.id == *supersedes; });
      if (old == file.records.end()) return std::unexpected(fmt::format("要替代的记忆 `{}` 不存在", *supersedes));
      if (old->withdrawn) return std::unexpected(fmt::format("要替代的记忆 `{}` 已撤回", *supersedes));
    }
    OrgMemoryRecord record{.id = new_org_memory_id(),
                           .scope = scope,
                           .role = base::trimmed_unicode_space(memory.role),
                           .source = source,
                           .text = text,
                           .created_at = base::now_local_timestamp(),
                           .confidence = static_cast<float>(memory.confidence),
                           .tags = clean_tags(memory.tags),
                           .supersedes = supersedes,
                           .withdrawn = false,
                           .withdrawn_at = std::nullopt,
                           .withdrawn_reason = std::nullopt};
    file.records.push_back(record);
    return MemoryChange{std::move(record)};
  });
}

std::expected<OrgMemoryRecord, std::string> correct_org_memory(const fs::path& project_root, std::string_view org,
                                                               std::string_view old_id, std::string_view role,
                                                               std::string_view text,
                                                               std::optional<double> confidence) {
  const auto records = list_org_memory(project_root, org);
  if (!records) return std::unexpected(records.error());
  const std::string id = base::trimmed_unicode_space(old_id);
  const auto old = std::find_if(records->begin(), records->end(), [&](const OrgMemoryRecord& r) { return r.id == id; });
  if (old == records->end()) return std::unexpected(fmt::format("记忆 `{}` 不存在", id));
  if (old->withdrawn) return std::unexpected(fmt::format("记忆 `{}` 已撤回，不能再更正", id));
  const std::string new_role = base::trimmed_unicode_space(role);
  // add_org_memory checks again under the lock that the old record is still there and live.
  return add_org_memory(project_root, org,
                        NewOrgMemory{.scope = old->scope,
                                     .role = new_role.empty() ? old->role : new_role,
                                     .source = old->source,
                                     .text = std::string(text),
                                     .confidence = confidence.value_or(old->confidence),
                                     .supersedes = id,
                                     .tags = old->tags});
}

std::expected<OrgMemoryRecord, std::string> withdraw_org_memory(const fs::path& project_root, std::string_view org,
                                                                std::string_view id, std::string_view reason) {
  const auto definition = org_of(project_root, org);
  if (!definition) return std::unexpected(definition.error());
  const std::string wanted = base::trimmed_unicode_space(id);
  return change_org_memory(project_root, *definition, [&](MemoryFile& file) -> std::expected<MemoryChange, std::string> {
    const auto it = std::find_if(file.records.begin(), file.records.end(),
                                 [&](const OrgMemoryRecord& r) { return r.id == wanted; });
    if (it == file.records.end()) return std::unexpected(fmt::format("记忆 `{}` 不存在", wanted));
    if (it->withdrawn) return MemoryChange{*it, false};
    it->withdrawn = true;
    it->withdrawn_at = base::now_local_timestamp();
    it->withdrawn_reason = base::trimmed_unicode_space(reason);
    return MemoryChange{*it};
  });
}

std::expected<std::vector<OrgMemoryRecord>, std::string> recall_org_memory(const fs::path& project_root,
                                                                           std::string_view org, std::string_view query,
                                                                           std::string_view scope, std::size_t top_k,
                                                                           bool include_withdrawn) {
  const auto definition = org_of(project_root, org);
  if (!definition) return std::unexpected(definition.error());
  auto loaded = load_org_memory(project_root, definition->id);
  if (!loaded) return std::unexpected(loaded.error());
  return recall_in(loaded->second, query, scope, top_k, include_withdrawn);
}

std::expected<std::vector<OrgMemoryRecord>, std::string> recall_org_memory_as_member(
    const fs::path& project_root, std::string_view org, std::string_view member, std::string_view query,
    std::string_view scope, std::size_t top_k, bool include_withdrawn) {
  const auto definition = org_of(project_root, org);
  if (!definition) return std::unexpected(definition.error());
  return recall_as_member(project_root, *definition, member, query, scope, top_k, include_withdrawn);
}

std::optional<std::string> auto_recall_org_memory(const fs::path& project_root, std::string_view org,
                                                  std::string_view member, std::string_view query, std::size_t budget,
                                                  std::string_view present, bool english) {
  if (budget == 0 || base::is_unicode_blank(query)) return std::nullopt;
  const auto records = recall_org_memory_as_member(project_root, org, member, query, "", kAutoRecallTopK, false);
  if (!records || records->empty()) return std::nullopt;
  std::string block = english ? "\n\n## Team shared memory (auto-recalled for this task)\n"
                              : "\n\n## 团队共享记忆（按当前任务自动召回）\n";
  std::size_t block_chars = base::count_code_points(block);
  const auto root_text = project_root.u8string();
  std::optional<std::string> project;
  if (const std::string bytes(root_text.begin(), root_text.end()); base::is_valid_utf8(bytes)) project = bytes;
  std::vector<std::string> keys;
  std::vector<RecalledItem> items;
  for (const OrgMemoryRecord& record : *records) {
    const std::string_view t = base::prefix_chars(record.text, 400);
    const std::string_view key = base::prefix_chars(t, 80);
    if (base::is_unicode_blank(key) || present.find(key) != std::string_view::npos ||
        std::find(keys.begin(), keys.end(), key) != keys.end())
      continue;
    const std::string line = fmt::format("- [{}] scope={} role={} confidence={:.1f}: {}\n", record.id, record.scope,
                                         record.role, record.confidence, t);
    const std::size_t line_chars = base::count_code_points(line);
    if (block_chars + line_chars > budget) break;
    block += line;
    block_chars += line_chars;
    keys.emplace_back(key);
    items.push_back(RecalledItem{.kind = "org",
                                 .id = record.id,
                                 .snippet = std::string(base::prefix_chars(record.text, 120)),
                                 .scope = record.scope,
                                 .origin = "auto_recall",
                                 .project_root = project.value_or(std::string()),
                                 .count = 1,
                                 .confidence = record.confidence,
                                 .flag = false});
  }
  if (items.empty()) return std::nullopt;
  record_recalled_items(member, project, items);
  log::info("ai.context.team",
                      fmt::format("auto-recall org={} agent={} injected={} chars={}", org, member, items.size(),
                                  block_chars));
  return block;
}

std::string format_org_memory_record(const OrgMemoryRecord& record) {
  std::string out = fmt::format("[{}] scope={} role={} source={} confidence={:.1f} created={}", record.id, record.scope,
                                record.role, record.source, record.confidence, record.created_at);
  if (!record.tags.empty()) out += fmt::format(" tags={}", fmt::join(record.tags, ","));
  if (record.supersedes) out += fmt::format(" supersedes={}", *record.supersedes);
  if (record.withdrawn) {
    out += " withdrawn=true";
    if (record.withdrawn_at) out += fmt::format(" at={}", *record.withdrawn_at);
    if (record.withdrawn_reason && !record.withdrawn_reason->empty())
      out += fmt::format(" reason={}", *record.withdrawn_reason);
  }
  out += "\n";
  out += record.text;
  return out;
}

void install_org_memory_mirror(OrgMemoryMirror mirror) {
  OrgMemoryMirrorSlot& slot = mirror_slot();
  const std::lock_guard guard(slot.lock);
  slot.mirror = std::move(mirror);
}

}  // namespace zelt::agent_org
