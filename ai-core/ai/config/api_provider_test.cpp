// The API provider record on both roads and through every writer: only `id` is required, keys
// beyond the four are dropped, and the positional form reads the four texts by position.
#include "ai/config/api_provider.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

ApiProvider provider(const char* id) { return ApiProvider{.id = id, .name = "", .base_url = "", .api_key = ""}; }

TEST(ApiProvider, ReadsWithOnlyTheIdAndDropsUnknownKeys) {
  EXPECT_EQ(read_both<ApiProvider>(R"({"id": "p1"})"), (provider("p1")));
  EXPECT_EQ(read_both<ApiProvider>(R"({"id": "p1", "plan": {"limit_tokens": 5}, "api_key": "zeltv0_enc$x"})"),
            (ApiProvider{.id = "p1", .name = "", .base_url = "", .api_key = "zeltv0_enc$x"}));
  EXPECT_EQ(read_both<ApiProvider>(R"(["p1", "Name", "https://b", "k"])"),
            (ApiProvider{.id = "p1", .name = "Name", .base_url = "https://b", .api_key = "k"}));
  EXPECT_EQ(read_both<ApiProvider>(R"(["p1"])"), (provider("p1")));
}

TEST(ApiProvider, ErrorsNameTheKeyOrTheValue) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `id`"},
      {R"({"name": "x"})", "missing field `id`"},
      {R"({"id": "p1", "api_key": null})", "invalid type: null, expected a string"},
      {R"({"id": 7})", "invalid type: integer `7`, expected a string"},
      {"[]", "invalid length 0, expected struct ApiProvider with 4 elements"},
      {R"("p1")", "invalid type: string \"p1\", expected struct ApiProvider"},
      {"null", "invalid type: null, expected struct ApiProvider"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<ApiProvider>(c.text), c.error);
  }
  EXPECT_EQ(testing::read_value<ApiProvider>(R"(["a", "b", "c", "d", "e"])").error().message,
            "invalid length 5, expected fewer elements in array");
}

TEST(ApiProvider, WritesAllFourKeysAndRoundTrips) {
  EXPECT_EQ(record::to_text_compact(provider("p")), R"({"id":"p","name":"","base_url":"","api_key":""})");
  expect_round_trips(ApiProvider{.id = "供应商", .name = "N \"q\"", .base_url = "https://x/v1", .api_key = "sk-1"});
}

}  // namespace
}  // namespace zelt::config
