#include "ai/self_evolution/value_hash.hpp"

#include <chrono>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"

namespace zelt::self_evolution {
namespace {

using nlohmann::json;

TEST(ValueHash, TheCanonicalTextSortsMembersAtEveryLevelWithoutWhiteSpace) {
  json one = json::object();
  one["b"] = json::array({2, json{{"y", 1}, {"x", nullptr}}});
  one["a"] = "x";
  json other = json::object();
  other["a"] = "x";
  json inner = json::object();
  inner["x"] = nullptr;
  inner["y"] = 1;
  other["b"] = json::array({2, inner});
  EXPECT_EQ(canonical_json(one), R"({"a":"x","b":[2,{"x":null,"y":1}]})");
  EXPECT_EQ(value_hash(one), value_hash(other));
  const struct {
    json value;
    const char* text;
  } cases[] = {
      {json(nullptr), "null"},
      {json(0.1), "0.1"},
      {json(1.0), "1.0"},
      {json(-7), "-7"},
      {json(18446744073709551615ull), "18446744073709551615"},
      {json(1e100), "1e100"},
      {json("引号\"\\\n\x01/é"), "\"引号\\\"\\\\\\n\\u0001/é\""},
      {json{{"É", 1}, {"Z", 2}, {"a", 3}}, R"({"Z":2,"a":3,"É":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(canonical_json(c.value), c.text);
  }
  // The hash of null, which a reset candidate's new_value_hash holds.
  EXPECT_EQ(value_hash(nullptr), "74234e98afe7498fb5daf1f36ac2d78acc339464f950703b8c019892f982b90b");
  EXPECT_EQ(short_hash("abc"), "ba7816bf8f01");
}

TEST(ValueHash, TheConfigurationHashFollowsItsValues) {
  config::AiConfig config;
  const std::string hash = config_hash(config);
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(config_hash(config), hash);
  config.memory.keep_recent_turns += 1;
  EXPECT_NE(config_hash(config), hash);
}

TEST(ValueHash, IdsMadeWithinOneSecondShareTheirTimeAndDifferInTheHash) {
  const auto now = std::chrono::system_clock::now();
  const std::string a = new_candidate_id("default", "soul", "x", now);
  const std::string b = new_candidate_id("default", "soul", "x", now + std::chrono::nanoseconds(1));
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9]{8}-[0-9]{6}-[0-9a-f]{12}"))) << a;
  EXPECT_EQ(a.size(), 28u);
  EXPECT_EQ(a.substr(0, 16), b.substr(0, 16));
  EXPECT_NE(a, b);
  EXPECT_EQ(new_candidate_id("default", "soul", "x", now), a);
  EXPECT_NE(new_candidate_id("default", "soul", "y", now), a);
}

}  // namespace
}  // namespace zelt::self_evolution
