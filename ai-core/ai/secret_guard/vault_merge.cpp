#include "ai/secret_guard/vault_merge.hpp"

#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelt::secret_guard {
namespace {

constexpr std::string_view kOursDeleted = "删除 vs 编辑：本进程已删除，盘上的修改不保留";
constexpr std::string_view kTheirsDeleted = "删除 vs 编辑：盘上已删除，本进程的修改不保留";

// The text as an unsigned decimal number: an optional "+", digits only, no overflow.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  text = base::trim_unicode_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The later of two last-hit times; the chosen text is kept as written.
const std::string& later_hit(const std::string& ours, const std::string& theirs) {
  const auto o = read_unsigned(ours);
  const auto t = read_unsigned(theirs);
  if (o && t) return *t > *o ? theirs : ours;
  if (o) return ours;
  if (t) return theirs;
  return theirs > ours ? theirs : ours;
}

VaultEntry merge_entry(std::vector<VaultConflict>& conflicts, const VaultEntry& o,
                       const VaultEntry& t, const VaultEntry* b) {
  VaultEntry m;
  m.id = o.id;
  const auto field = [&](std::string_view name, std::string VaultEntry::*member) {
    return merge_vault_field(conflicts, o.id, name, b ? &(b->*member) : nullptr, o.*member, t.*member);
  };
  m.value = field("value", &VaultEntry::value);
  m.kind = field("kind", &VaultEntry::kind);
  m.source = field("source", &VaultEntry::source);
  m.created_at = field("created_at", &VaultEntry::created_at);
  m.username = field("username", &VaultEntry::username);
  m.note = field("note", &VaultEntry::note);
  m.category = field("category", &VaultEntry::category);
  if (o.ai_usable == t.ai_usable) {
    m.ai_usable = o.ai_usable;
  } else if (b) {
    m.ai_usable = o.ai_usable != b->ai_usable ? o.ai_usable : t.ai_usable;
  } else {
    m.ai_usable = o.ai_usable;
    conflicts.push_back({o.id, "字段 ai_usable 两边同时修改，取本进程"});
  }
  m.last_hit_at = later_hit(o.last_hit_at, t.last_hit_at);
  m.hit_count = std::max(o.hit_count, t.hit_count);
  return m;
}

}  // namespace

std::string merge_vault_field(std::vector<VaultConflict>& conflicts, std::string_view id,
                              std::string_view name, const std::string* base,
                              const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return ours;
  if (base && *base == ours) return theirs;
  if (base && *base == theirs) return ours;
  conflicts.push_back({std::string(id), fmt::format("字段 {} 两边同时修改，取本进程", name)});
  return ours;
}

VaultMergeResult merge_vault_entries(const std::map<std::string, VaultEntry>& base,
                                     const std::vector<VaultEntry>& ours,
                                     const std::vector<VaultFileEntry>& ours_undecryptable,
                                     const std::vector<VaultEntry>& theirs,
                                     const std::vector<VaultFileEntry>& theirs_undecryptable) {
  VaultMergeResult out;
  std::map<std::string, const VaultEntry*> our_index, their_index;
  for (const auto& e : ours) our_index[e.id] = &e;
  for (const auto& e : theirs) their_index[e.id] = &e;
  std::set<std::string> ids;
  for (const auto& [id, _] : base) ids.insert(id);
  for (const auto& [id, _] : our_index) ids.insert(id);
  for (const auto& [id, _] : their_index) ids.insert(id);

  for (const auto& id : ids) {
    const auto oi = our_index.find(id);
    const auto ti = their_index.find(id);
    const auto bi = base.find(id);
    const VaultEntry* o = oi == our_index.end() ? nullptr : oi->second;
    const VaultEntry* t = ti == their_index.end() ? nullptr : ti->second;
    const VaultEntry* b = bi == base.end() ? nullptr : &bi->second;
    if (o && t) {
      out.entries.push_back(merge_entry(out.conflicts, *o, *t, b));
    } else if (t) {
      if (!b) out.entries.push_back(*t);
      else if (!(*b == *t)) out.conflicts.push_back({id, std::string(kOursDeleted)});
    } else if (o) {
      if (!b) out.entries.push_back(*o);
      else if (!(*b == *o)) out.conflicts.push_back({id, std::string(kTheirsDeleted)});
    }
  }

  std::map<std::string, VaultFileEntry> kept;
  for (const auto& e : theirs_undecryptable) kept[e.id] = e;
  for (const auto& e : ours_undecryptable) kept.emplace(e.id, e);
  for (const auto& e : out.entries) kept.erase(e.id);
  for (auto& [_, e] : kept) out.undecryptable.push_back(std::move(e));
  return out;
}

}  // namespace zelt::secret_guard
