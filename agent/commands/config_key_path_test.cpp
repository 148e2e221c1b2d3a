// Dotted key paths: which segments index lists, reading a value, and setting one with the
// padding and type conflicts of the `config set` command.
#include "agent/commands/config_key_path.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::commands {
namespace {

using nlohmann::json;

TEST(ConfigKeyPath, SegmentsThatIndexLists) {
  const struct {
    const char* segment;
    std::optional<std::uint64_t> index;
  } cases[] = {
      {"0", 0},   {"+7", 7},          {"18446744073709551615", UINT64_MAX},
      {"+", {}},  {"-", {}},          {"-1", {}},
      {"1.0", {}}, {"0x1", {}},       {"18446744073709551616", {}},
      {"", {}},   {"++1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segment);
    EXPECT_EQ(key_path_index(c.segment), c.index);
  }
}

TEST(ConfigKeyPath, ReadsThroughObjectsAndLists) {
  const json root = json::parse(R"({"a":{"b":[10,{"c":"x"}]},"":{"":1},"l":{"0":"by name"}})");
  EXPECT_EQ(*value_at_key_path(root, "a.b.1.c").value(), "x");
  EXPECT_EQ(*value_at_key_path(root, "a.b.+0").value(), 10);
  EXPECT_EQ(*value_at_key_path(root, ".").value(), 1);
  EXPECT_EQ(*value_at_key_path(root, "l.0").value(), "by name");
  for (const char* key : {"a.b.2", "a.x", "a.b.1.c.d", "nosuch.key"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(value_at_key_path(root, key).error().message, std::string("未知配置项: ") + key);
  }
}

TEST(ConfigKeyPath, SetsCreatingWhatIsMissing) {
  const struct {
    const char* before;
    const char* key;
    const char* after;
  } cases[] = {
      {"{}", "api_profiles.2.model", R"({"api_profiles":[null,null,{"model":"v"}]})"},
      {R"({"a":[{"x":1}]})", "a.0.y", R"({"a":[{"x":1,"y":"v"}]})"},
      {R"({"a":{"b":1}})", "a.c.d", R"({"a":{"b":1,"c":{"d":"v"}}})"},
      {R"({"a":null})", "a.b", R"({"a":{"b":"v"}})"},
      {R"({"a":{"b":1}})", "a.1", R"({"a":[null,"v"]})"},
      {R"({"a":[null]})", "a.0.b", R"({"a":[{"b":"v"}]})"},
      {R"({"a":1})", "a", R"({"a":"v"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    json root = json::parse(c.before);
    ASSERT_TRUE(set_value_at_key_path(root, c.key, "v"));
    EXPECT_EQ(root, json::parse(c.after));
  }
}

TEST(ConfigKeyPath, RefusesToWalkThroughValuesOfTheWrongKind) {
  const struct {
    const char* before;
    const char* key;
    const char* error;
  } cases[] = {
      {R"({"memory":{"enabled":true}})", "memory.enabled.x", "路径 `memory.enabled.x` 在 `enabled` 处类型冲突"},
      {R"({"a":[1]})", "a.0.b", "路径 `a.0.b` 在 `0` 处类型冲突"},
      {R"({"a":[1]})", "a.b", "路径 `a.b` 在 `a` 处类型冲突"},
      {R"({"a":"text"})", "a.b", "路径 `a.b` 在 `a` 处类型冲突"},
      {R"([1])", "a", "路径 `a` 在 `a` 处类型冲突"},
      {R"({"a":[]})", "a.99999999", "路径 `a.99999999` 的索引 `99999999` 超出范围"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    json root = json::parse(c.before);
    EXPECT_EQ(set_value_at_key_path(root, c.key, 1).error().message, c.error);
  }
}

TEST(ConfigKeyPath, APathOfMoreThan128SegmentsIsRefusedBeforeAnythingChanges) {
  auto path_of = [](std::size_t segments) {
    std::string key = "a";
    for (std::size_t i = 1; i < segments; ++i) key += ".a";
    return key;
  };
  json root = {{"a", 1}};
  for (std::size_t segments : {129u, 200u, 40000u}) {
    SCOPED_TRACE(segments);
    auto refused = set_value_at_key_path(root, path_of(segments), 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "配置项路径过长: " + std::to_string(segments) + " 段（最多 128 段）");
    EXPECT_EQ(root, json({{"a", 1}}));
  }
  json fresh = json::object();
  ASSERT_TRUE(set_value_at_key_path(fresh, path_of(kMaxKeyPathSegments), 2).has_value());
  const json* deepest = *value_at_key_path(fresh, path_of(kMaxKeyPathSegments));
  EXPECT_EQ(*deepest, 2);
}

TEST(ConfigKeyPath, ValueArgumentsAreJsonOrText) {
  EXPECT_EQ(config_value_from_argument("8"), 8);
  EXPECT_EQ(config_value_from_argument("true"), true);
  EXPECT_EQ(config_value_from_argument("null"), nullptr);
  EXPECT_EQ(config_value_from_argument(R"({"a":1})"), json::parse(R"({"a":1})"));
  EXPECT_EQ(config_value_from_argument("gpt-4o"), "gpt-4o");
  EXPECT_EQ(config_value_from_argument("/home/u/project"), "/home/u/project");
  EXPECT_EQ(config_value_from_argument(""), "");
  EXPECT_EQ(config_value_from_argument("8 9"), "8 9");
}

}  // namespace
}  // namespace zelt::commands
