#include "ai/secret_guard/vault_merge.hpp"

#include <gtest/gtest.h>

namespace zelt::secret_guard {
namespace {

VaultEntry merge_entry(std::string id, std::string note = "", std::uint64_t hits = 0) {
  VaultEntry e;
  e.id = std::move(id);
  e.value = "value-of-" + e.id;
  e.kind = "password";
  e.source = "manual";
  e.created_at = "1700000000";
  e.note = std::move(note);
  e.hit_count = hits;
  return e;
}

VaultFileEntry sealed(std::string id, std::string value_enc) {
  VaultFileEntry f;
  f.id = std::move(id);
  f.kind = "token";
  f.source = "detected";
  f.created_at = "1";
  f.value_enc = std::move(value_enc);
  return f;
}

std::map<std::string, VaultEntry> base_of(std::initializer_list<VaultEntry> entries) {
  std::map<std::string, VaultEntry> m;
  for (const auto& e : entries) m[e.id] = e;
  return m;
}

TEST(VaultMerge, CombinesEditsAndReportsCollisions) {
  auto b = merge_entry("sg_a", "old");
  auto ours_note = b;
  ours_note.note = "ours";
  auto theirs_cat = b;
  theirs_cat.category = "work";
  auto theirs_note = b;
  theirs_note.note = "theirs";

  const struct {
    const char* name;
    std::optional<VaultEntry> base, ours, theirs;
    std::optional<std::string> note, category;  // of the merged entry; none: dropped
    std::vector<VaultConflict> conflicts;
  } cases[] = {
      {"edited here only", b, ours_note, b, "ours", "", {}},
      {"edited there only", b, b, theirs_note, "theirs", "", {}},
      {"different fields", b, ours_note, theirs_cat, "ours", "work", {}},
      {"same field", b, ours_note, theirs_note, "ours", "", {{"sg_a", "字段 note 两边同时修改，取本进程"}}},
      {"deleted here, raised there", b, std::nullopt, merge_entry("sg_a", "old", 3), std::nullopt, std::nullopt,
       {{"sg_a", "删除 vs 编辑：本进程已删除，盘上的修改不保留"}}},
      {"deleted here, untouched there", b, std::nullopt, b, std::nullopt, std::nullopt, {}},
      {"deleted there, untouched here", b, b, std::nullopt, std::nullopt, std::nullopt, {}},
      {"deleted there, edited here", b, ours_note, std::nullopt, std::nullopt, std::nullopt,
       {{"sg_a", "删除 vs 编辑：盘上已删除，本进程的修改不保留"}}},
      {"added both sides", std::nullopt, ours_note, theirs_note, "ours", "",
       {{"sg_a", "字段 note 两边同时修改，取本进程"}}},
      {"added there", std::nullopt, std::nullopt, theirs_cat, "old", "work", {}},
      {"only in the base", b, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, VaultEntry> base;
    if (c.base) base[c.base->id] = *c.base;
    std::vector<VaultEntry> ours, theirs;
    if (c.ours) ours.push_back(*c.ours);
    if (c.theirs) theirs.push_back(*c.theirs);
    const auto merged = merge_vault_entries(base, ours, {}, theirs, {});
    if (c.note) {
      ASSERT_EQ(merged.entries.size(), 1u);
      EXPECT_EQ(merged.entries[0].note, *c.note);
      EXPECT_EQ(merged.entries[0].category, *c.category);
    } else {
      EXPECT_TRUE(merged.entries.empty());
    }
    EXPECT_EQ(merged.conflicts, c.conflicts);
  }
}

TEST(VaultMerge, HitsTakeTheLaterTimeAndTheLargerCount) {
  const struct {
    const char* ours;
    const char* theirs;
    const char* merged;
  } times[] = {{"1700000000", "999", "1700000000"}, {"abc", "12", "12"},  {"abc", "abd", "abd"},
               {" +5", "4", " +5"},                 {"", "7", "7"},       {"18446744073709551616", "3", "3"}};
  for (const auto& t : times) {
    SCOPED_TRACE(std::string(t.ours) + " / " + t.theirs);
    auto o = merge_entry("sg_a", "", 3), th = merge_entry("sg_a", "", 5);
    o.last_hit_at = t.ours;
    th.last_hit_at = t.theirs;
    const auto merged = merge_vault_entries(base_of({merge_entry("sg_a")}), {o}, {}, {th}, {});
    ASSERT_EQ(merged.entries.size(), 1u);
    EXPECT_EQ(merged.entries[0].last_hit_at, t.merged);
    EXPECT_EQ(merged.entries[0].hit_count, 5u);
    EXPECT_TRUE(merged.conflicts.empty());
  }
}

TEST(VaultMerge, AiUsableFollowsTheSideThatChangedIt) {
  auto base = merge_entry("sg_a");
  auto on = base;
  on.ai_usable = true;
  EXPECT_TRUE(merge_vault_entries(base_of({base}), {on}, {}, {base}, {}).entries[0].ai_usable);
  EXPECT_TRUE(merge_vault_entries(base_of({base}), {base}, {}, {on}, {}).entries[0].ai_usable);
  const auto unbased = merge_vault_entries({}, {base}, {}, {on}, {});
  EXPECT_FALSE(unbased.entries[0].ai_usable);
  EXPECT_EQ(unbased.conflicts, (std::vector<VaultConflict>{{"sg_a", "字段 ai_usable 两边同时修改，取本进程"}}));
}

TEST(VaultMerge, OrdersByIdAndKeepsTheDiskCopyOfSealedEntries) {
  const auto merged = merge_vault_entries(
      {}, {merge_entry("sg_c"), merge_entry("sg_a")}, {sealed("sg_x", "mine"), sealed("sg_y", "only-mine"), sealed("sg_a", "stale")},
      {merge_entry("sg_b")}, {sealed("sg_x", "disk"), sealed("sg_w", "disk-only")});
  std::vector<std::string> ids;
  for (const auto& e : merged.entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"sg_a", "sg_b", "sg_c"}));
  std::vector<std::string> sealed_ids, texts;
  for (const auto& e : merged.undecryptable) {
    sealed_ids.push_back(e.id);
    texts.push_back(e.value_enc);
  }
  // sg_a decrypts on one side, so it is listed only among the decrypted entries.
  EXPECT_EQ(sealed_ids, (std::vector<std::string>{"sg_w", "sg_x", "sg_y"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"disk-only", "disk", "only-mine"}));
}

TEST(VaultMerge, FieldMergeIsThreeWay) {
  std::vector<VaultConflict> conflicts;
  const std::string base = "b";
  EXPECT_EQ(merge_vault_field(conflicts, "id", "kind", &base, "b", "t"), "t");
  EXPECT_EQ(merge_vault_field(conflicts, "id", "kind", &base, "o", "b"), "o");
  EXPECT_EQ(merge_vault_field(conflicts, "id", "kind", &base, "same", "same"), "same");
  EXPECT_TRUE(conflicts.empty());
  EXPECT_EQ(merge_vault_field(conflicts, "id", "kind", nullptr, "o", "t"), "o");
  EXPECT_EQ(conflicts, (std::vector<VaultConflict>{{"id", "字段 kind 两边同时修改，取本进程"}}));
}

}  // namespace
}  // namespace zelt::secret_guard
