#include "agent/core/update/update_manifest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelt::core {
namespace {

using ::testing::HasSubstr;

TEST(UpdateManifestRecord, AManifestOfOnlyAVersionTakesEveryDefault) {
  const auto manifest = parse_update_manifest(R"({"version":"1.0.21","unknown":[1,2]})");
  ASSERT_TRUE(manifest) << manifest.error().message;
  UpdateManifest expected;
  expected.version = "1.0.21";
  EXPECT_EQ(*manifest, expected);

  const auto nulls = parse_update_manifest(R"({"version":"1","rollout":null,"full":null,"signature":null})");
  ASSERT_TRUE(nulls) << nulls.error().message;
  EXPECT_FALSE(nulls->rollout.has_value());
  EXPECT_FALSE(nulls->full.has_value());
}

TEST(UpdateManifestRecord, RefusesWhatBreaksTheRecord) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"{}", "missing field `version`"},
      {R"({"version":"1","rollout":256})", "u8"},
      {R"({"version":"1","rollout":50.5})", "invalid type"},
      {R"({"version":"1","sequence":-1})", "u64"},
      {R"({"version":"1","version":"2"})", "duplicate field `version`"},
      {R"({"version":"1","incremental":[{"from_version":"a","to_version":"b","url":"u","sha256":"s"}]})",
       "missing field `size`"},
      {R"({"version":"1","incremental":[{"url":"u"}]})", "missing field `from_version`"},
      {R"({"version":"1","full":{"size":1}})", "missing field `url`"},
      {R"({"version":"1","full":{"url":"u","size":1}})", "missing field `sha256`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto manifest = parse_update_manifest(c.json);
    ASSERT_FALSE(manifest);
    EXPECT_THAT(manifest.error().message, HasSubstr(c.error));
  }
}

TEST(UpdateManifestRecord, WritesFullAlwaysAndTheOptionalsOnlyWhenPresent) {
  UpdateManifest bare;
  bare.version = "1.0.21";
  EXPECT_EQ(record::to_text_compact(bare),
            R"({"version":"1.0.21","channel":"","release_notes":"","mandatory":false,"incremental":[],"full":null})");

  const auto read = parse_update_manifest(
      R"({"signature":"ed25519:ab","platform":"","version":"2","full":{"size":3,"sha256":"h","url":"u"},)"
      R"("incremental":[{"size":1,"sha256":"s","url":"p","to_version":"2","from_version":"1"}],"rollout":7})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(record::to_text_compact(*read),
            R"({"version":"2","channel":"","release_notes":"","mandatory":false,"rollout":7,"platform":"",)"
            R"("incremental":[{"from_version":"1","to_version":"2","url":"p","sha256":"s","size":1}],)"
            R"("full":{"url":"u","sha256":"h","size":3},"signature":"ed25519:ab"})");
  EXPECT_EQ(parse_update_manifest(record::to_text_pretty(*read)), *read);
}

TEST(UpdateErrorText, EachVariantHasItsDisplayForm) {
  EXPECT_EQ(UpdateError::not_configured().text(), "未配置更新服务器");
  EXPECT_EQ(UpdateError::network("timed out").text(), "网络错误: timed out");
  EXPECT_EQ(UpdateError::manifest("bad").text(), "清单解析失败: bad");
  EXPECT_EQ(UpdateError::http(404).text(), "HTTP 404");
}

TEST(UpdateTextHelpers, HexAndVersionNames) {
  EXPECT_EQ(hex_lower(std::string("\x00\x0f\xab", 3)), "000fab");
  EXPECT_EQ(sanitize_version_name("1.2.3-beta+build/7"), "1.2.3-beta_build_7");
  EXPECT_EQ(sanitize_version_name("版本1"), "__1");
}

}  // namespace
}  // namespace zelt::core
