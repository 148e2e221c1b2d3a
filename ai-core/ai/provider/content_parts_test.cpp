#include "ai/provider/content_parts.hpp"

#include <gtest/gtest.h>

namespace zelt::provider {
namespace {

using nlohmann::json;

TEST(ContentPartsTest, DataUrlsSplitOnlyInTheBase64Form) {
  const struct {
    const char* url;
    std::optional<DataUrl> expected;
  } cases[] = {
      {"data:image/png;base64,iVBOR", DataUrl{"image/png", "iVBOR"}},
      {"data:image/png;base64,", DataUrl{"image/png", ""}},
      {"data:;base64,AAAA", DataUrl{"", "AAAA"}},
      {"data:;base64,", DataUrl{"", ""}},
      {"data:", std::nullopt},
      {"data:image/png;charset=utf-8;base64,AAAA", std::nullopt},
      {"DATA:image/png;base64,AAAA", std::nullopt},
      {"data:image/png,AAAA", std::nullopt},
      {"https://example.test/cat.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(parse_data_url(c.url), c.expected);
  }
}

TEST(ContentPartsTest, EachPartTakesItsTargetFormOrIsDropped) {
  const struct {
    const char* part;
    const char* anthropic;  // nullptr: dropped
    const char* gemini;
  } cases[] = {
      {R"({"type":"text","text":"hi"})", R"({"type":"text","text":"hi"})", R"({"text":"hi"})"},
      {R"({"type":"text"})", R"({"type":"text","text":""})", R"({"text":""})"},
      {R"({"type":"text","text":7})", R"({"type":"text","text":""})", R"({"text":""})"},
      {R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,/9j/"}})",
       R"({"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"/9j/"}})",
       R"({"inlineData":{"mimeType":"image/jpeg","data":"/9j/"}})"},
      {R"({"type":"image_url","image_url":{"url":"https://example.test/a.png"}})", nullptr, nullptr},
      {R"({"type":"image_url"})", nullptr, nullptr},
      {R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"x"}})", nullptr,
       nullptr},
      {R"({"type":"tool_result","content":"x"})", nullptr, nullptr},
      {R"({"type":"input_audio","input_audio":{"data":"x"}})", nullptr, nullptr},
      {R"({"text":"no type"})", nullptr, nullptr},
      {R"({"type":1})", nullptr, nullptr},
      {R"("text")", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    const json part = json::parse(c.part);
    const auto anthropic = content_part_to_anthropic(part);
    const auto gemini = content_part_to_gemini(part);
    if (c.anthropic)
      EXPECT_EQ(anthropic, json::parse(c.anthropic));
    else
      EXPECT_FALSE(anthropic);
    if (c.gemini)
      EXPECT_EQ(gemini, json::parse(c.gemini));
    else
      EXPECT_FALSE(gemini);
  }
}

TEST(ContentPartsTest, ArraysKeepTheOrderOfWhatRemains) {
  const json parts = json::parse(R"([
    {"type":"text","text":"look"},
    {"type":"input_audio","input_audio":{"data":"x"}},
    {"type":"image_url","image_url":{"url":"data:image/png;base64,AA"}}])");
  EXPECT_EQ(content_parts_to_anthropic(parts), json::parse(R"([
    {"type":"text","text":"look"},
    {"type":"image","source":{"type":"base64","media_type":"image/png","data":"AA"}}])"));
  EXPECT_EQ(content_parts_to_gemini(parts), json::parse(R"([
    {"text":"look"},{"inlineData":{"mimeType":"image/png","data":"AA"}}])"));
  EXPECT_EQ(content_parts_to_gemini(json::parse(R"([{"type":"input_audio"}])")), json::array());
  EXPECT_EQ(content_parts_to_anthropic(json("not an array")), json::array());
}

}  // namespace
}  // namespace zelt::provider
