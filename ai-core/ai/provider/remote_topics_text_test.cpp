#include "ai/provider/remote_topics_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zelt::provider {
namespace {

TEST(RemoteTopicsText, PrettyPrintsUnderOneKeyWithoutTrailingLineBreak) {
  const struct {
    nlohmann::json topics;
    std::string text;
  } cases[] = {
      {nlohmann::json::object(), "{\n  \"topics\": {}\n}"},
      {{{"tg:1", {{"title", "周报"}, {"turns", 2}}}},
       "{\n  \"topics\": {\n    \"tg:1\": {\n      \"title\": \"周报\",\n      \"turns\": 2\n    }\n  }\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto text = remote_topics_to_text(c.topics);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
  }
}

TEST(RemoteTopicsText, InvalidTextIsAnErrorNotAFile) {
  const auto text = remote_topics_to_text({{"tg:1", std::string("\xff\xfe")}});
  EXPECT_FALSE(text.has_value());
}

}  // namespace
}  // namespace zelt::provider
