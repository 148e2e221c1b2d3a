#include "ai/provider/gemini/thought_signature.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/provider/provider_log.hpp"

namespace zelt::provider {
namespace {

using nlohmann::json;

TEST(ThoughtSignatureTest, ReadingTrimsAndIgnoresThePlaceholder) {
  const struct {
    const char* object;
    std::optional<std::string> expected;
  } cases[] = {
      {R"({"thoughtSignature":"  sig-a  "})", "sig-a"},
      {R"({"thought_signature":"snake","thoughtSignature":"camel"})", "snake"},
      {R"({"thought_signature":5,"thoughtSignature":"camel"})", std::nullopt},
      {R"({"thoughtSignature":"skip_thought_signature_validator"})", std::nullopt},
      {R"({"thoughtSignature":"   "})", std::nullopt},
      {R"({"name":"f"})", std::nullopt},
      {R"("sig")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    EXPECT_EQ(read_thought_signature(json::parse(c.object)), c.expected);
  }

  const json call = json::parse(R"({"name":"f","thoughtSignature":"inner"})");
  EXPECT_EQ(part_thought_signature(json::parse(R"({"functionCall":{}})"), call), "inner");
  EXPECT_EQ(part_thought_signature(json::parse(R"({"thoughtSignature":"outer"})"), call), "outer");
  EXPECT_EQ(part_thought_signature(json::object(), json::object()), std::nullopt);
}

TEST(ThoughtSignatureTest, OutgoingSignatureKeepsTheStoredTextOrFallsBackToThePlaceholder) {
  EXPECT_EQ(outgoing_thought_signature(std::string(" sig ")), " sig ");
  EXPECT_EQ(outgoing_thought_signature(std::string("")), kThoughtSignaturePlaceholder);
  EXPECT_EQ(outgoing_thought_signature(std::string(kThoughtSignaturePlaceholder)),
            kThoughtSignaturePlaceholder);
  EXPECT_EQ(outgoing_thought_signature(std::nullopt), kThoughtSignaturePlaceholder);
}

TEST(ThoughtSignatureTest, MissingSignatureErrorsNeedStatus400AndBothWords) {
  const struct {
    int status;
    const char* text;
    bool expected;
  } cases[] = {
      {400, "Function call is missing a thought_signature", true},
      {400, "THOUGHTSIGNATURE REQUIRED", true},
      {400, "thoughtSignature is not supported", false},
      {400, "missing field contents", false},
      {500, "missing thought_signature", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_missing_signature_error(static_cast<std::uint16_t>(c.status), c.text), c.expected);
  }
}

TEST(ThoughtSignatureTest, MissingSignatureRepairHoistsNestedOnesAndSignsTheFirstBareCall) {
  ScopedLogCapture log;
  json body = json::parse(R"({"contents":[
    {"role":"model","parts":[{"text":""},
      {"functionCall":{"name":"a","args":{}}},
      {"functionCall":{"name":"b","args":{}}}]},
    {"role":"model","parts":[
      {"functionCall":{"name":"c","args":{},"thought_signature":"nested"}},
      {"functionCall":{"name":"d","args":{}}}]},
    {"role":"user","parts":"not an array"}]})");
  bool retried = false;
  ASSERT_TRUE(repair_thought_signatures(body, 400, "missing thought_signature in functionCall", retried));
  EXPECT_TRUE(retried);
  EXPECT_EQ(body, json::parse(R"({"contents":[
    {"role":"model","parts":[{"text":""},
      {"functionCall":{"name":"a","args":{}},"thoughtSignature":"skip_thought_signature_validator"},
      {"functionCall":{"name":"b","args":{}}}]},
    {"role":"model","parts":[
      {"functionCall":{"name":"c","args":{}},"thoughtSignature":"nested"},
      {"functionCall":{"name":"d","args":{}},"thoughtSignature":"skip_thought_signature_validator"}]},
    {"role":"user","parts":"not an array"}]})"));
  EXPECT_EQ(log.messages("ai.gemini"),
            std::vector<std::string>{"thoughtSignature 缺失，已为 2 个 functionCall 注入兜底签名后重试"});

  // Once per request: the flag is set now.
  EXPECT_FALSE(repair_thought_signatures(body, 400, "missing thought_signature", retried));
}

TEST(ThoughtSignatureTest, RefusedSignaturesAreAllRemovedButOnlyWhenTheKeyIsWrittenAsSent) {
  ScopedLogCapture log;
  const json original = json::parse(R"({"contents":[{"role":"model","parts":[
    {"functionCall":{"name":"a","thought_signature":"x"},"thoughtSignature":"skip_thought_signature_validator"},
    {"text":"t","thought_signature":"y"}]}]})");

  json body = original;
  bool retried = false;
  EXPECT_FALSE(repair_thought_signatures(body, 400, "THOUGHTSIGNATURE is not allowed", retried));
  EXPECT_FALSE(repair_thought_signatures(body, 500, "thoughtSignature is not allowed", retried));
  EXPECT_FALSE(retried);
  EXPECT_EQ(body, original);

  ASSERT_TRUE(repair_thought_signatures(body, 400, "Unknown name \"thoughtSignature\"", retried));
  EXPECT_EQ(body, json::parse(R"({"contents":[{"role":"model","parts":[
    {"functionCall":{"name":"a"}},{"text":"t"}]}]})"));
  EXPECT_EQ(log.messages("ai.gemini"),
            std::vector<std::string>{"thoughtSignature 不兼容(非思考模型)，已移除 3 个签名后重试"});
}

}  // namespace
}  // namespace zelt::provider
