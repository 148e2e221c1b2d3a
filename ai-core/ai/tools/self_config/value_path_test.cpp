#include "ai/tools/self_config/value_path.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ai/tools/self_config/self_config_keys.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;

config::AiConfig value_path_two_roots() {
  config::AiConfig config;
  config.authorized_roots = {"/a", "/b"};
  return config;
}

TEST(SelfConfigValuePath, TextValuesAreTriedAsTheJsonTheySpell) {
  const struct {
    const char* path;
    json value;
    json stored;
  } cases[] = {
      {"temperature", "0.5", 0.5},
      // `model` is text: the boolean is refused by the reader, so the text itself is kept.
      {"model", "true", "true"},
      // A text holding the quoted array text: first that text, which fits a text field.
      {"model", "\"[1,2]\"", "[1,2]"},
      // In a list field the array is what fits.
      {"authorized_roots", "\"[\\\"x\\\"]\"", json::array({"x"})},
      {"memory.keep_recent_turns", "6", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " = " + c.value.dump());
    auto config = value_path_two_roots();
    const auto before = self_config_get_value(config, c.path);
    auto change = self_config_set_value(config, c.path, c.value, AllowlistCheck::Off);
    ASSERT_TRUE(change.has_value()) << change.error();
    EXPECT_EQ(change->old_value, before);
    EXPECT_EQ(change->new_value, c.stored);
    EXPECT_EQ(self_config_get_value(config, c.path), c.stored);
  }
}

TEST(SelfConfigValuePath, WalkFailuresEndTheWriteAndLeaveTheRecord) {
  const struct {
    const char* path;
    json value;
    const char* error;
  } cases[] = {
      {"authorized_roots.3", "/c", "数组索引 3 越界（len=2）"},
      {"authorized_roots.-1", "/c", "'-1' 不是有效的数组索引"},
      {"authorized_roots.+", "/c", "'+' 不是有效的数组索引"},
      // The text "1" would be tried as a number first; the missing key stops before any read-back.
      {"no_such_section.leaf", "1", "路径段 'no_such_section' 不存在"},
      // A member written as null (no project folder) against one left out of the form.
      {"project_root.leaf", true, "路径段 'leaf' 不可写入"},
      {"light_mode_snapshot.leaf", true, "路径段 'light_mode_snapshot' 不存在"},
      {"temperature.x.y", 1, "路径段 'x' 不可索引"},
      {"authorized_roots.5.x", 1, "数组索引 5 越界"},
      {"temperature", "warm", "反序列化配置失败: invalid type: string \"warm\", expected f32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto config = value_path_two_roots();
    const auto before = config::AiConfig(config);
    auto change = self_config_set_value(config, c.path, c.value, AllowlistCheck::Off);
    ASSERT_FALSE(change.has_value());
    EXPECT_EQ(change.error(), c.error);
    EXPECT_EQ(config.authorized_roots, before.authorized_roots);
    EXPECT_EQ(config.temperature, before.temperature);
  }
}

TEST(SelfConfigValuePath, ArrayIndexesReplaceAndAppend) {
  auto config = value_path_two_roots();
  ASSERT_TRUE(self_config_set_value(config, "authorized_roots.2", "/c", AllowlistCheck::Off).has_value());
  ASSERT_TRUE(self_config_set_value(config, "authorized_roots.+1", "/B", AllowlistCheck::Off).has_value());
  ASSERT_TRUE(self_config_set_value(config, "authorized_roots.00", "/A", AllowlistCheck::Off).has_value());
  EXPECT_EQ(config.authorized_roots, (std::vector<std::string>{"/A", "/B", "/c"}));
}

TEST(SelfConfigValuePath, GetAnswersNullWhereNothingIs) {
  const auto config = value_path_two_roots();
  for (const char* path : {"temperature.x", "no_such", "authorized_roots.2", "", "memory..enabled"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(self_config_get_value(config, path).is_null());
  }
  EXPECT_EQ(self_config_get_value(config, "  authorized_roots.+1 "), "/b");
}

TEST(SelfConfigValuePath, AllowlistRefusalQuotesThePathAsGiven) {
  auto config = config::AiConfig();
  // Blanks around an allowlisted path address it.
  auto change = self_config_set_value(config, " temperature ", 0.25, AllowlistCheck::On);
  ASSERT_TRUE(change.has_value()) << change.error();
  EXPECT_EQ(config.temperature, 0.25f);

  for (const char* path : {" api_key ", "telegram_dm_pairing", "Temperature", "model"}) {
    SCOPED_TRACE(path);
    auto refused = self_config_set_value(config, path, "x", AllowlistCheck::On);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "路径 '" + std::string(path) +
                  "' 不在允许修改的白名单内（仅支持精确的调参叶子路径；凭据/权限/端点/预算/计划类字段不可由 AI "
                  "直接修改）。允许的路径: " + self_config_allowlist_text());
  }
  EXPECT_EQ(self_config_allowlist_text().substr(0, 22), "enabled, temperature, ");
  EXPECT_EQ(self_config_allowlist_text().find("telegram_dm_pairing"), std::string::npos);
}

TEST(SelfConfigValuePath, PathAllowedNeedsTheListAndNoRefusedSegment) {
  for (auto key : restricted_self_config_keys()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(is_self_config_path_allowed(key));
  }
  for (const char* path : {"", "  ", "api_key", "memory", "memory.keep_recent_turns.x", "web_search.api_key"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(is_self_config_path_allowed(path));
  }
}

TEST(SelfConfigValuePath, PreviewCutsAt120Characters) {
  // A string's JSON text carries its two quotes.
  const std::string fits(118, 'a');
  EXPECT_EQ(value_preview(json(fits)), "\"" + fits + "\"");
  const std::string longer(119, 'a');
  EXPECT_EQ(value_preview(json(longer)), "\"" + longer + "…");
  // Characters, not bytes.
  const std::string wide = std::string("\"") + [] {
    std::string s;
    for (int i = 0; i < 119; ++i) s += "字";
    return s;
  }();
  EXPECT_EQ(value_preview(json(wide.substr(1) + "字")), wide + "…");
}

TEST(SelfConfigValuePath, PreviewSetLeavesTheRecordAlone) {
  const auto config = config::AiConfig();
  auto change = preview_config_set(config, "memory.keep_recent_turns", "7");
  ASSERT_TRUE(change.has_value()) << change.error();
  EXPECT_EQ(change->new_value, 7);
  EXPECT_EQ(self_config_get_value(config, "memory.keep_recent_turns"), change->old_value);
  EXPECT_FALSE(preview_config_set(config, "api_key", "x").has_value());
}

}  // namespace
}  // namespace zelt::tools
