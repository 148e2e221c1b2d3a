// The gateway settings on both roads and through every writer: the defaults, values stored as
// read (0, any mode text), and the "usize" and "u64" expectations.
#include "ai/config/open_ai_gateway_settings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_file.hpp"
#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(OpenAiGatewaySettings, EmptyFormsGiveTheDefaults) {
  for (const char* text : {"{}", "[]", R"({"x-unknown": [1]})"}) {
    SCOPED_TRACE(text);
    const OpenAiGatewaySettings s = read_both<OpenAiGatewaySettings>(text);
    EXPECT_EQ(s, OpenAiGatewaySettings{});
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.rate_limit_per_min, 120u);
    EXPECT_EQ(s.default_tool_execution, "client");
    EXPECT_EQ(s.models_cache_ttl_secs, 60u);
    EXPECT_EQ(s.max_messages, 256u);
    EXPECT_EQ(s.max_content_chars, 128000u);
    EXPECT_EQ(s.max_body_bytes, 4194304u);
    EXPECT_TRUE(s.stream_usage);
  }
}

TEST(OpenAiGatewaySettings, KeepsValuesAsRead) {
  OpenAiGatewaySettings off;
  off.enabled = false;
  EXPECT_EQ(read_both<OpenAiGatewaySettings>(R"({"enabled": false})"), off);
  EXPECT_EQ(read_both<OpenAiGatewaySettings>("[false]"), off);
  const OpenAiGatewaySettings s = read_both<OpenAiGatewaySettings>(
      R"({"rate_limit_per_min": 0, "default_tool_execution": "", "max_messages": 0, "max_content_chars": 10})");
  EXPECT_EQ(s.rate_limit_per_min, 0u);
  EXPECT_EQ(s.default_tool_execution, "");
  EXPECT_EQ(s.max_messages, 0u);        // the gateway, not the record, raises it to 1
  EXPECT_EQ(s.max_content_chars, 10u);  // and this to 1000
  EXPECT_EQ(read_both<OpenAiGatewaySettings>(R"({"default_tool_execution": "Server"})").default_tool_execution,
            "Server");
}

TEST(OpenAiGatewaySettings, ErrorsNameTheExpectation) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"rate_limit_per_min": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"max_body_bytes": "4MiB"})", "invalid type: string \"4MiB\", expected usize"},
      {R"({"models_cache_ttl_secs": 60.0})", "invalid type: floating point `60.0`, expected u64"},
      {R"({"enabled": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"default_tool_execution": null})", "invalid type: null, expected a string"},
      {R"({"default_tool_execution": 1})", "invalid type: integer `1`, expected a string"},
      {"null", "invalid type: null, expected struct OpenAiGatewaySettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<OpenAiGatewaySettings>(c.text), c.error);
  }
}

TEST(OpenAiGatewaySettings, WritesAllEightKeysAndRoundTrips) {
  EXPECT_EQ(record::to_text_compact(OpenAiGatewaySettings{}),
            R"({"enabled":true,"rate_limit_per_min":120,"default_tool_execution":"client","models_cache_ttl_secs":60,)"
            R"("max_messages":256,"max_content_chars":128000,"max_body_bytes":4194304,"stream_usage":true})");
  expect_round_trips(OpenAiGatewaySettings{});
  expect_round_trips(OpenAiGatewaySettings{.enabled = false,
                                           .rate_limit_per_min = 18446744073709551615ull,
                                           .default_tool_execution = "server",
                                           .models_cache_ttl_secs = 0,
                                           .max_messages = 1,
                                           .max_content_chars = 1000,
                                           .max_body_bytes = 0,
                                           .stream_usage = false});
}

TEST(OpenAiGatewaySettings, AConfigurationWithoutTheSectionReadsTheEightDefaults) {
  // A whole configuration file whose gateway section is left out.
  AiConfig changed;
  changed.openai_gateway.enabled = false;
  changed.openai_gateway.default_tool_execution = "server";
  nlohmann::json file = ai_config_to_json(changed);
  ASSERT_EQ(file.erase("openai_gateway"), 1u);
  const auto config = ai_config_from_text(file.dump());
  ASSERT_TRUE(config) << config.error().message;
  const OpenAiGatewaySettings& s = config->openai_gateway;
  EXPECT_EQ(s, default_openai_gateway_settings());
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.default_tool_execution, "client");
  EXPECT_EQ(s.rate_limit_per_min, 120u);
  EXPECT_EQ(s.models_cache_ttl_secs, 60u);
  EXPECT_EQ(s.max_messages, 256u);
  EXPECT_EQ(s.max_content_chars, 128000u);
  EXPECT_EQ(s.max_body_bytes, 4194304u);
  EXPECT_TRUE(s.stream_usage);
  EXPECT_EQ(AiConfig{}.openai_gateway, default_openai_gateway_settings()) << "the whole default carries the same";
}

}  // namespace
}  // namespace zelt::config
