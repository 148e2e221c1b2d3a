// The browser, external write guard and light-mode snapshot records: defaults, written forms in
// declaration and byte order, and the errors of their Parts.
#include "ai/config/browser_settings.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/external_write_guard_settings.hpp"
#include "ai/config/feature_records_testing.hpp"
#include "ai/config/light_mode_snapshot.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(BrowserSettings, DefaultsAndWrittenForms) {
  const BrowserSettings d;
  EXPECT_TRUE(d.enabled && d.headless && d.fallback_fetch);
  EXPECT_EQ(d.timeout_secs, 30u);
  for (const char* text : {"{}", "[]", R"({"Headless": false, "extra": {"deep": [1, {"x": null}]}})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_both<BrowserSettings>(text), d);
  }
  EXPECT_EQ(record::to_text_compact(d),
            R"({"enabled":true,"helper_script":"","headless":true,"timeout_secs":30,"fallback_fetch":true,"container_image":""})");

  BrowserSettings changed{false, "C:\\tools\\browser-playwright.mjs", false, 4294967295u, false, "ghcr.test/pw:1"};
  expect_round_trips(changed);
  EXPECT_EQ(read_both<BrowserSettings>(record::to_text_pretty(changed)), changed);
  // In a value the keys stand in byte order.
  const nlohmann::json value = record::to_json(changed);
  std::string keys;
  for (const auto& item : value.items()) keys += item.key() + " ";
  EXPECT_EQ(keys, "container_image enabled fallback_fetch headless helper_script timeout_secs ");
  EXPECT_EQ(value["timeout_secs"], 4294967295u);
  EXPECT_EQ(read_both<BrowserSettings>(R"([false, "h.mjs"])").helper_script, "h.mjs");
}

TEST(BrowserSettings, Errors) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"helper_script": null})", "invalid type: null, expected a string"},
      {R"({"container_image": 1})", "invalid type: integer `1`, expected a string"},
      {R"({"timeout_secs": -5})", "invalid value: integer `-5`, expected u32"},
      {R"({"timeout_secs": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"timeout_secs": 3e1})", "invalid type: floating point `30.0`, expected u32"},
      {"7", "invalid type: integer `7`, expected struct BrowserSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<BrowserSettings>(c.text), c.error);
  }
}

TEST(ExternalWriteGuardSettings, ListsKeepTheirOrderAndDefaultToEmpty) {
  EXPECT_EQ(read_both<ExternalWriteGuardSettings>("{}"), ExternalWriteGuardSettings{});
  EXPECT_EQ(record::to_text_compact(ExternalWriteGuardSettings{}), R"({"credential_paths":[],"allowed_paths":[]})");
  EXPECT_EQ(record::to_text_pretty(ExternalWriteGuardSettings{}), "{\n  \"credential_paths\": [],\n  \"allowed_paths\": []\n}");

  const auto one = read_both<ExternalWriteGuardSettings>(R"({"allowed_paths": ["D:\\work\\out"]})");
  EXPECT_TRUE(one.credential_paths.empty());
  EXPECT_EQ(one.allowed_paths, std::vector<std::string>{"D:\\work\\out"});
  const auto positional = read_both<ExternalWriteGuardSettings>(R"([["a"]])");
  EXPECT_EQ(positional.credential_paths, std::vector<std::string>{"a"});
  EXPECT_TRUE(positional.allowed_paths.empty());

  const ExternalWriteGuardSettings lists{{"~/.ssh", "~/.aws/credentials", "~/.ssh"}, {"/tmp/b", "/tmp/a"}};
  expect_round_trips(lists);
  const nlohmann::json value = record::to_json(lists);
  EXPECT_EQ(value.begin().key(), "allowed_paths");
  EXPECT_EQ(value["allowed_paths"], nlohmann::json::parse(R"(["/tmp/b", "/tmp/a"])"));

  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"credential_paths": "~/.ssh"})", "invalid type: string \"~/.ssh\", expected a sequence"},
      {R"({"allowed_paths": null})", "invalid type: null, expected a sequence"},
      {R"({"allowed_paths": ["a", 1]})", "invalid type: integer `1`, expected a string"},
      {"null", "invalid type: null, expected struct ExternalWriteGuardSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<ExternalWriteGuardSettings>(c.text), c.error);
  }
}

TEST(LightModeSnapshot, EveryKeyIsRequiredInBothForms) {
  const LightModeSnapshot s = read_both<LightModeSnapshot>(R"([true, "Core", false, true])");
  EXPECT_EQ(s, (LightModeSnapshot{true, ToolTier::Core, false, true}));
  EXPECT_EQ(read_both<LightModeSnapshot>(
                R"({"inject_notes": false, "max_tier": {"Extended": null}, "skills_lazy_load": false, "inject_global_knowledge": true})"),
            (LightModeSnapshot{false, ToolTier::Extended, true, false}));
  const LightModeSnapshot standard{true, ToolTier::Standard, true, false};
  EXPECT_EQ(record::to_text_compact(standard),
            R"({"skills_lazy_load":true,"max_tier":"Standard","inject_global_knowledge":true,"inject_notes":false})");
  expect_round_trips(standard);

  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `skills_lazy_load`"},
      {R"({"skills_lazy_load": true, "max_tier": "Core", "inject_global_knowledge": true})", "missing field `inject_notes`"},
      {R"({"inject_notes": true, "skills_lazy_load": true})", "missing field `max_tier`"},
      {R"([true, "Core", false])", "invalid length 3, expected struct LightModeSnapshot with 4 elements"},
      {"[]", "invalid length 0, expected struct LightModeSnapshot with 4 elements"},
      {R"([true, "core", false, true])", "unknown variant `core`, expected one of `Core`, `Standard`, `Extended`"},
      {R"({"max_tier": {"Core": 1}})", "invalid type: integer `1`, expected unit"},
      {"null", "invalid type: null, expected struct LightModeSnapshot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<LightModeSnapshot>(c.text), c.error);
  }
  // A tier that is neither a word nor an object: a type fault on the value road, a syntax fault on
  // the text road.
  const char* null_tier = R"({"max_tier": null})";
  EXPECT_EQ(testing::read_value<LightModeSnapshot>(null_tier).error().message, "invalid type: null, expected string or map");
  EXPECT_EQ(testing::read_text<LightModeSnapshot>(null_tier).error().message, "expected value at line 1 column 14");
}

TEST(LightModeSnapshot, AnOptionalSnapshotIsAbsentForNullAndWrittenAsNull) {
  // How the top level holds it: null means no snapshot.
  EXPECT_EQ(read_both<std::optional<LightModeSnapshot>>("null"), std::nullopt);
  EXPECT_EQ(read_both<std::optional<LightModeSnapshot>>(R"([false, "Standard", true, true])"),
            (LightModeSnapshot{false, ToolTier::Standard, true, true}));
}

}  // namespace
}  // namespace zelt::config
