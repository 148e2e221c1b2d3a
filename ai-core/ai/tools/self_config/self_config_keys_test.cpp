#include "ai/tools/self_config/self_config_keys.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

TEST(RestrictedSelfConfigKeys, ExactKeysOnly) {
  const struct {
    const char* key;
    bool restricted;
  } cases[] = {
      {"memory.enabled", true},      {"  memory.enabled\t", true}, {"Memory.enabled", false},
      {"temperature", true},         {"matrix_enabled", true},     {"remote_enabled", true},
      {"memory", false},             {"memory.", false},           {"", false},
      {"   ", false},                {"api_key", false},           {"remote.api_token", false},
      {"telegram_dm_pairing", false}, {"web_search.api_key", false}, {"hooks.pre_tool", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(is_restricted_self_config_key(c.key), c.restricted);
  }
}

TEST(RestrictedSelfConfigKeys, NoKeyHasAForbiddenSegment) {
  const std::set<std::string> forbidden = {"token", "admin",       "api_key", "pass",    "auth",   "secret", "password",
                                           "credential", "permissions", "key",  "url", "command", "script", "hook"};
  std::set<std::string_view> seen;
  for (std::string_view key : restricted_self_config_keys()) {
    SCOPED_TRACE(std::string(key));
    EXPECT_TRUE(seen.insert(key).second) << "listed twice";
    EXPECT_TRUE(is_restricted_self_config_key(key));
    std::size_t start = 0;
    while (start <= key.size()) {
      const std::size_t dot = key.find('.', start);
      std::string segment(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      for (char& ch : segment) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_FALSE(forbidden.contains(segment)) << segment;
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
}

}  // namespace
}  // namespace zelt::tools
