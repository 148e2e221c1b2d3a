#include <gtest/gtest.h>

#include "ai/config_schema/schema_annotations.hpp"

namespace zelt::config_schema {
namespace {

TEST(ChannelGroupKey, PrefixedKeysButTheEnableKey) {
  struct Case {
    std::string key, prefix;
    bool field;
  };
  const std::vector<Case> cases{
      {"telegram_enabled", "telegram_", false},  {"telegram_bot_token", "telegram_", true},
      {"telegram_anything", "telegram_", true},  {"telegram", "telegram_", false},
      {"Telegram_bot_token", "telegram_", false}, {"personal_wechat_token", "wechat_", false},
      {"personal_wechat_token", "personal_wechat_", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(is_channel_group_field_key(c.key, c.prefix, c.prefix + "enabled"), c.field);
  }
}

}  // namespace
}  // namespace zelt::config_schema
