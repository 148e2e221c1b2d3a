// Test helpers for the configuration file: configuration texts built from the six required keys
// and a few members of the test's own, and the two reading roads side by side.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_file.hpp"
#include "base/record/record.hpp"

namespace zelt::config::testing {

struct Member {
  std::string_view key;
  // The member's JSON text; empty leaves a required key out.
  std::string_view json;
};

// The required top-level keys with valid values, in their declaration order.
inline constexpr Member kRequiredMembers[] = {
    {"enabled", "true"},
    {"temperature", "0.5"},
    {"max_tokens", "4096"},
    {"permissions",
     R"({"file":{"read":true,"write":false},"project":{"read":true,"write":false},"system":{"shell":false}})"},
    {"token_limits", R"({"enforce":true})"},
    {"pricing", R"({"input_per_1m":1.0,"output_per_1m":2.0})"},
};

// One line of JSON: `members` first, in the order given, then every required key that none of
// them names. A member with empty JSON is not written, which leaves a required key out.
inline std::string config_text(std::initializer_list<Member> members = {}) {
  std::string out = "{";
  auto add = [&](const Member& m) {
    if (m.json.empty()) return;
    if (out.size() > 1) out += ',';
    out += '"';
    out += m.key;
    out += "\":";
    out += m.json;
  };
  for (const Member& m : members) add(m);
  for (const Member& required : kRequiredMembers) {
    bool named = false;
    for (const Member& m : members) named = named || m.key == required.key;
    if (!named) add(required);
  }
  return out + "}";
}

// The value road: the text parsed into a JSON value first (a repeated key keeps its last value).
inline Result<AiConfig> read_value_road(std::string_view text) {
  auto value = record::parse_json(text);
  if (!value) return std::unexpected(value.error());
  return ai_config_from_value(*value);
}

// Reads `text` on both roads, expects equal records, and returns the one read.
inline AiConfig read_both(std::string_view text) {
  auto from_text = ai_config_from_text(text);
  auto from_value = read_value_road(text);
  EXPECT_TRUE(from_text) << "text road: " << from_text.error().message;
  EXPECT_TRUE(from_value) << "value road: " << from_value.error().message;
  if (!from_text || !from_value) return AiConfig{};
  EXPECT_TRUE(*from_text == *from_value) << "the roads disagree on " << text;
  return *from_text;
}

// The error of one road, or "ok" when the text reads.
inline std::string text_error(std::string_view text) {
  auto r = ai_config_from_text(text);
  return r ? "ok" : r.error().message;
}
inline std::string value_error(std::string_view text) {
  auto r = read_value_road(text);
  return r ? "ok" : r.error().message;
}

}  // namespace zelt::config::testing
