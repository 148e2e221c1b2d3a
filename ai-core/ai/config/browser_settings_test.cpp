// The browser settings: defaults, written forms in declaration and byte order, and errors.
#include "ai/config/browser_settings.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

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

}  // namespace
}  // namespace zelt::config
