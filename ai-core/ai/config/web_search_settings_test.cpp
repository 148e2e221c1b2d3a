// The web search settings on both roads and through every writer: the defaults of `{}` and `[]`,
// the u8 and u64 ranges, the two enumerations' words and forms, and the errors of wrong kinds.
#include "ai/config/web_search_settings.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::expect_round_trips;
using testing::read_both;

TEST(WebSearchSettings, EmptyObjectEmptyArrayAndUnknownKeysGiveTheDefaults) {
  for (const char* text : {"{}", "[]", R"({"unlisted": {"deep": [[1, {"x": null}]]}, "Enabled": true})"}) {
    SCOPED_TRACE(text);
    const WebSearchSettings s = read_both<WebSearchSettings>(text);
    EXPECT_EQ(s, WebSearchSettings{});
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.default_provider, SearchProvider::DuckDuckGo);
    EXPECT_EQ(s.max_results, 8);
    EXPECT_EQ(s.fetch_cache_ttl_secs, 3600u);
    EXPECT_EQ(s.fetch_provider, FetchProvider::Native);
  }
}

TEST(WebSearchSettings, ReadsValuesAndBothEnumerationForms) {
  const WebSearchSettings s = read_both<WebSearchSettings>(
      R"({"enabled": true, "default_provider": {"bing": null}, "max_results": 255, "fetch_cache_ttl_secs": 0,)"
      R"( "fetch_ssrf_allowlist": ["intra.example", "intra.example", "b"], "google_cx": "cx 1 ",)"
      R"( "fetch_provider": "deepseek", "semantic_scholar_api_key": "zeltv0_enc$abc"})");
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.default_provider, SearchProvider::Bing);
  EXPECT_EQ(s.max_results, 255);
  EXPECT_EQ(s.fetch_cache_ttl_secs, 0u);
  EXPECT_EQ(s.fetch_ssrf_allowlist, (std::vector<std::string>{"intra.example", "intra.example", "b"}));
  EXPECT_EQ(s.google_cx, "cx 1 ");
  EXPECT_EQ(s.fetch_provider, FetchProvider::DeepSeek);
  EXPECT_EQ(s.semantic_scholar_api_key, "zeltv0_enc$abc");
  EXPECT_EQ(read_both<WebSearchSettings>(R"({"max_results": 0})").max_results, 0);

  const WebSearchSettings positional = read_both<WebSearchSettings>(R"([true, "brave"])");
  WebSearchSettings expected;
  expected.enabled = true;
  expected.default_provider = SearchProvider::Brave;
  EXPECT_EQ(positional, expected);
}

TEST(WebSearchSettings, ErrorsNameTheValueAndTheExpectation) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"max_results": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"max_results": -1})", "invalid value: integer `-1`, expected u8"},
      {R"({"max_results": 8.0})", "invalid type: floating point `8.0`, expected u8"},
      {R"({"fetch_cache_ttl_secs": -5})", "invalid value: integer `-5`, expected u64"},
      {R"({"enabled": null})", "invalid type: null, expected a boolean"},
      {R"({"bing_api_key": null})", "invalid type: null, expected a string"},
      {R"({"default_provider": "Bing"})",
       "unknown variant `Bing`, expected one of `duck_duck_go`, `brave`, `bing`, `google_cse`, `serper`, `deepseek`, "
       "`arxiv`, `semantic_scholar`, `pub_med`"},
      {R"({"default_provider": "duckduckgo"})",
       "unknown variant `duckduckgo`, expected one of `duck_duck_go`, `brave`, `bing`, `google_cse`, `serper`, "
       "`deepseek`, `arxiv`, `semantic_scholar`, `pub_med`"},
      {R"({"fetch_provider": "Native"})", "unknown variant `Native`, expected `native` or `deepseek`"},
      {R"({"fetch_ssrf_allowlist": ["a", 7]})", "invalid type: integer `7`, expected a string"},
      {R"({"fetch_ssrf_allowlist": "a"})", "invalid type: string \"a\", expected a sequence"},
      {R"("x")", "invalid type: string \"x\", expected struct WebSearchSettings"},
      {"[false,\"bing\",8,3600,[],\"\",\"\",\"\",\"\",\"\",\"\",\"native\",\"\",1]",
       "invalid length 14, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = testing::read_value<WebSearchSettings>(c.text);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message, c.error);
    EXPECT_FALSE(testing::read_text<WebSearchSettings>(c.text));
  }
  // Roads differ only where the Parts say: on the value road a choice that is neither string nor
  // object, or an object with two keys, fails as follows; the text road calls both "expected value".
  EXPECT_EQ(testing::read_value<WebSearchSettings>(R"({"default_provider": 2})").error().message,
            "invalid type: integer `2`, expected string or map");
  EXPECT_EQ(testing::read_value<WebSearchSettings>(R"({"default_provider": {"bing": null, "brave": null}})")
                .error()
                .message,
            "invalid value: map, expected map with a single key");
  for (const char* text : {R"({"default_provider": 2})", R"({"default_provider": {"bing": null, "brave": null}})"}) {
    SCOPED_TRACE(text);
    auto from_text = testing::read_text<WebSearchSettings>(text);
    ASSERT_FALSE(from_text);
    EXPECT_EQ(from_text.error().message.rfind("expected value at line 1 column ", 0), 0u) << from_text.error().message;
  }
}

TEST(WebSearchSettings, DuplicateKeyFailsOnlyOnTheTextRoad) {
  const char* text = R"({"max_results": 1, "max_results": 2})";
  auto from_text = testing::read_text<WebSearchSettings>(text);
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error().message, "duplicate field `max_results` at line 1 column 32");
  auto from_value = testing::read_value<WebSearchSettings>(text);
  ASSERT_TRUE(from_value);
  EXPECT_EQ(from_value->max_results, 2);
}

TEST(WebSearchSettings, WritesAllThirteenKeysInOrderAndRoundTrips) {
  EXPECT_EQ(record::to_text_compact(WebSearchSettings{}),
            R"({"enabled":false,"default_provider":"duck_duck_go","max_results":8,"fetch_cache_ttl_secs":3600,)"
            R"("fetch_ssrf_allowlist":[],"brave_api_key":"","bing_api_key":"","google_api_key":"","google_cx":"",)"
            R"("serper_api_key":"","deepseek_api_key":"","fetch_provider":"native","semantic_scholar_api_key":""})");
  WebSearchSettings s;
  s.enabled = true;
  s.default_provider = SearchProvider::PubMed;
  s.max_results = 255;
  s.fetch_cache_ttl_secs = 18446744073709551615ull;
  s.fetch_ssrf_allowlist = {"内网.example", "a\"b"};
  s.brave_api_key = "k1";
  s.google_cx = "cx";
  s.fetch_provider = FetchProvider::DeepSeek;
  expect_round_trips(s);
  expect_round_trips(WebSearchSettings{});
  EXPECT_EQ(record::to_json(s).size(), 13u);
}

}  // namespace
}  // namespace zelt::config
