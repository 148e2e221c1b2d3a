#include "agent/panel/pages/vault/vault_model.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/ui/panel_text.hpp"

namespace zelt::panel {
namespace {

using nlohmann::json;

std::string text(std::string_view key) { return localized_text(true, key); }

TEST(VaultTexts, CreationDatesShowAPositiveTimestampAndAnythingElseAsGiven) {
  const struct {
    const char* timestamp;
    const char* shown;
  } cases[] = {{"1700000000", "2023-11-14 22:13"},
               {"  1700000000 \t", "2023-11-14 22:13"},
               {"+1700000000", "2023-11-14 22:13"},
               {"1709802300", "2024-03-07 09:05"},
               {"1", "1970-01-01 00:00"},
               // Far years keep their digits; the algorithm holds for every positive 64-bit count.
               {"253402300799", "9999-12-31 23:59"},
               {"0", "0"},
               {"-5", "-5"},
               {"abc", "abc"},
               {"12x", "12x"},
               {"", ""},
               {" + ", " + "},
               {"99999999999999999999", "99999999999999999999"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timestamp);
    EXPECT_EQ(vault_date_text(c.timestamp), c.shown);
  }
}

TEST(VaultTexts, AgesCountWholeDaysAndAFutureTimeIsToday) {
  constexpr std::int64_t now = 1700000000;
  const struct {
    std::string timestamp;
    std::string shown;
  } cases[] = {{std::to_string(now - 86399), text("agent-Vault-model-today")},
               {std::to_string(now - 86400), "1 " + text("agent-Vault-model-d-ago")},
               {std::to_string(now - 10 * 86400 - 5), "10 " + text("agent-Vault-model-d-ago")},
               {std::to_string(now + 5000), text("agent-Vault-model-today")},
               {"", text("agent-Vault-model-never")},
               {"0", text("agent-Vault-model-never")},
               {"soon", text("agent-Vault-model-never")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timestamp);
    EXPECT_EQ(vault_age_text(c.timestamp, true, now), c.shown);
  }
  // Chinese texts follow the flag.
  EXPECT_EQ(vault_age_text("", false, now), localized_text(false, "agent-Vault-model-never"));
}

TEST(VaultTexts, KindLabelsMatchExactlyAndReferencesWrapTheId) {
  EXPECT_EQ(vault_kind_label("tool", true), text("agent-Vault-model-a-i-tool"));
  EXPECT_EQ(vault_kind_label("generated", true), text("agent-Vault-model-generated"));
  EXPECT_EQ(vault_kind_label("Tool", true), "Tool");
  EXPECT_EQ(vault_kind_label("", true), "");
  EXPECT_EQ(vault_reference_text("abc"), "{{secret:abc}}");
  EXPECT_EQ(vault_reference_text(""), "{{secret:}}");
  EXPECT_EQ(read_vault_entry(json::object()).id, "");
}

TEST(VaultEntries, MembersOfAnotherTypeTakeTheirDefaults) {
  const VaultEntryView odd = read_vault_entry(
      json{{"id", 7}, {"kind", "manual"}, {"hit_count", -3}, {"ai_usable", "yes"}, {"category", nullptr}});
  EXPECT_EQ(odd.id, "");
  EXPECT_EQ(odd.kind, "manual");
  EXPECT_EQ(odd.hit_count, 0u);
  EXPECT_FALSE(odd.ai_usable);
  EXPECT_EQ(read_vault_entry(json{{"hit_count", 2.5}}).hit_count, 0u);
  EXPECT_EQ(read_vault_entry(json{{"hit_count", 3}}).hit_count, 3u);

  EXPECT_TRUE(vault_reply_entries(json::object()).empty());
  EXPECT_TRUE(vault_reply_entries(json{{"entries", "none"}}).empty());
  EXPECT_EQ(vault_reply_entries(json{{"entries", json::array({json::object()})}}).size(), 1u);
}

TEST(VaultCategories, TrimmedNamesCountOnceSortedByBytesAndFiltersAgree) {
  const std::vector<json> entries = {
      json{{"id", "a"}, {"category", "work"}, {"ai_usable", true}},
      json{{"id", "b"}, {"category", " work"}},
      json{{"id", "c"}, {"category", "work "}},
      json{{"id", "d"}, {"category", "   "}},
      json{{"id", "e"}},
      json{{"id", "f"}, {"category", "家"}, {"ai_usable", true}},
      json{{"id", "g"}, {"category", "Zeta"}},
      json{{"id", "h"}, {"category", "alpha"}},
  };
  const VaultCategorySummary summary = vault_category_summary(entries);
  const std::vector<std::pair<std::string, std::size_t>> expected = {{"Zeta", 1}, {"alpha", 1}, {"work", 3}, {"家", 1}};
  EXPECT_EQ(summary.categories, expected);
  EXPECT_EQ(summary.total, 8u);
  EXPECT_EQ(summary.ai_usable_count, 2u);
  EXPECT_EQ(summary.uncategorized_count, 2u);

  auto ids = [&](const VaultFilter& filter) {
    std::string out;
    for (const json& e : vault_filtered_entries(filter, entries)) out += e["id"].get<std::string>();
    return out;
  };
  EXPECT_EQ(ids(VaultFilterAll{}), "abcdefgh");
  EXPECT_EQ(ids(VaultFilterAiUsable{}), "af");
  EXPECT_EQ(ids(VaultFilterUncategorized{}), "de");
  EXPECT_EQ(ids(VaultFilterCategory{"work"}), "abc");
  EXPECT_EQ(ids(VaultFilterCategory{"Work"}), "");

  // A category that vanished falls back to All; one that is still there stays.
  VaultFilter filter = VaultFilterCategory{"work"};
  settle_vault_filter(filter, summary);
  EXPECT_EQ(filter, VaultFilter{VaultFilterCategory{"work"}});
  filter = VaultFilterCategory{"gone"};
  settle_vault_filter(filter, summary);
  EXPECT_EQ(filter, VaultFilter{VaultFilterAll{}});
  filter = VaultFilterAiUsable{};
  settle_vault_filter(filter, vault_category_summary({}));
  EXPECT_EQ(filter, VaultFilter{VaultFilterAiUsable{}});
}

}  // namespace
}  // namespace zelt::panel
