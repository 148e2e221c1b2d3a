#include "agent/core/update/manifest_signature.hpp"

#include <algorithm>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/core/update/update_test_support.hpp"

namespace zelt::core {
namespace {

using ::testing::HasSubstr;
using testing::TestReleaseKey;

constexpr std::string_view kLocalManifest = "http://127.0.0.1:9/m.json";
constexpr std::string_view kRemoteManifest = "https://updates.example.test/m.json";

UpdateManifest sample() {
  UpdateManifest m;
  m.version = "1.0.21";
  m.channel = "stable";
  m.release_notes = "notes";
  m.sequence = 7;
  m.rollout = 50;
  m.platform = "linux";
  m.full = FullPackage{"https://h/full.zip", "ABCDEF", 100};
  m.incremental = {{"1.0.19", "1.0.21", "https://h/b.bin", "AA", 10}, {"1.0.20", "1.0.21", "https://h/a.bin", "BB", 20}};
  return m;
}

UpdateManifest other_release() {
  UpdateManifest m;
  m.version = "9";
  return m;
}

class ManifestSignature : public testing::UpdateTest {
 protected:
  TestReleaseKey key;
  zelt::testing::ScopedEnv public_key_{"PELORA_UPDATE_PUBLIC_KEY", key.public_hex()};

  std::string verify_error(const UpdateManifest& m, std::string_view url = kRemoteManifest) {
    const auto r = verify_manifest_signature(m, url);
    return r ? std::string("ok") : r.error().text();
  }
};

TEST(CanonicalManifest, WhatChangesTheDigestAndWhatDoesNot) {
  const std::string base = canonical_manifest_digest(sample());
  const struct {
    const char* name;
    std::function<void(UpdateManifest&)> change;
    bool changes;
  } cases[] = {
      {"release notes", [](UpdateManifest& m) { m.release_notes = "other"; }, false},
      {"signature", [](UpdateManifest& m) { m.signature = "ed25519:00"; }, false},
      {"platform case and blanks", [](UpdateManifest& m) { m.platform = " LINUX "; }, false},
      {"arch blank", [](UpdateManifest& m) { m.arch = "  "; }, false},
      {"min_version blank", [](UpdateManifest& m) { m.min_version = " "; }, false},
      {"sha256 case", [](UpdateManifest& m) { m.full->sha256 = "abcdef"; }, false},
      {"version blanks", [](UpdateManifest& m) { m.version = " 1.0.21\t"; }, false},
      {"incremental reordered", [](UpdateManifest& m) { std::swap(m.incremental[0], m.incremental[1]); }, false},
      {"channel", [](UpdateManifest& m) { m.channel = "beta"; }, true},
      {"version case", [](UpdateManifest& m) { m.version = "1.0.21-RC"; }, true},
      {"mandatory", [](UpdateManifest& m) { m.mandatory = true; }, true},
      {"rollout", [](UpdateManifest& m) { m.rollout = 51; }, true},
      {"sequence", [](UpdateManifest& m) { m.sequence.reset(); }, true},
      {"full url case", [](UpdateManifest& m) { m.full->url = "https://h/FULL.zip"; }, true},
      {"full sha256", [](UpdateManifest& m) { m.full->sha256 = "abcdee"; }, true},
      {"full size", [](UpdateManifest& m) { m.full->size = 101; }, true},
      {"incremental size", [](UpdateManifest& m) { m.incremental[1].size = 21; }, true},
      {"incremental url", [](UpdateManifest& m) { m.incremental[0].url = "https://h/c.bin"; }, true},
      {"incremental from", [](UpdateManifest& m) { m.incremental[0].from_version = "1.0.18"; }, true},
      {"arch", [](UpdateManifest& m) { m.arch = "arm64"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateManifest m = sample();
    c.change(m);
    EXPECT_EQ(canonical_manifest_digest(m) != base, c.changes);
  }
}

TEST(CanonicalManifest, SortsPatchesOnTheirUntrimmedTextsAndKeepsTiesInOrder) {
  UpdateManifest m;
  m.version = "2";
  m.full = FullPackage{"", "", 0};
  m.incremental = {{"b", "2", "u", "s1", 1}, {" c", "2", "u", "s2", 2}};
  EXPECT_EQ(canonical_manifest_text(m),
            "v1\nversion=2\nchannel=\nmandatory=0\nfull.url=\nfull.sha256=\nfull.size=0\n"
            "inc.from=c\ninc.to=2\ninc.url=u\ninc.sha256=s2\ninc.size=2\n"
            "inc.from=b\ninc.to=2\ninc.url=u\ninc.sha256=s1\ninc.size=1\n");

  // Entries equal in from, to and url keep their manifest order.
  UpdateManifest tie = m;
  tie.incremental = {{"a", "2", "u", "s1", 1}, {"a", "2", "u", "s2", 2}};
  UpdateManifest swapped = tie;
  std::swap(swapped.incremental[0], swapped.incremental[1]);
  EXPECT_NE(canonical_manifest_digest(tie), canonical_manifest_digest(swapped));
}

TEST_F(ManifestSignature, AcceptsTheSignatureForms) {
  const UpdateManifest signed_manifest = key.signed_copy(sample());
  EXPECT_EQ(verify_error(signed_manifest), "ok");

  UpdateManifest bare_upper = signed_manifest;
  std::string hex = signed_manifest.signature->substr(8);
  std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  bare_upper.signature = "  " + hex + " ";
  EXPECT_EQ(verify_error(bare_upper), "ok");
}

TEST_F(ManifestSignature, RefusesBrokenSignatures) {
  const UpdateManifest good = key.signed_copy(sample());
  const std::string hex = good.signature->substr(8);
  const struct {
    const char* name;
    std::optional<std::string> signature;
    std::string error;
  } cases[] = {
      {"absent", std::nullopt, "清单缺少 Ed25519 signature（SEC-06）"},
      {"blank", "   ", "清单缺少 Ed25519 signature（SEC-06）；发布侧须签名，或仅开发环境设 PELORA_UPDATE_ALLOW_UNSIGNED=1"},
      {"capital prefix", "ED25519:" + hex, "清单 signature hex 无效: "},
      {"126 digits", hex.substr(0, 126), "清单 signature 必须是 64 字节 Ed25519 签名"},
      {"127 digits", hex.substr(0, 127), "清单 signature hex 无效: Odd number of digits"},
      {"not hex", "zz" + hex.substr(2), "清单 signature hex 无效: Invalid character 'z' at position 0"},
      {"another manifest's", key.signed_copy(other_release()).signature, "清单 Ed25519 签名校验失败（SEC-06）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateManifest m = good;
    m.signature = c.signature;
    EXPECT_THAT(verify_error(m), HasSubstr("清单解析失败: " + c.error));
  }
}

TEST_F(ManifestSignature, TheUnsignedSwitchHoldsOnlyForExactWordsAndALocalManifest) {
  UpdateManifest unsigned_manifest = sample();
  UpdateManifest wrongly_signed = key.signed_copy(sample());
  wrongly_signed.version = "1.0.22";
  const struct {
    const char* value;
    std::string_view url;
    bool skips;
  } cases[] = {
      {"1", kLocalManifest, true},        {"true", kLocalManifest, true},  {"TRUE", kLocalManifest, true},
      {"yes", kLocalManifest, true},      {"True", kLocalManifest, false}, {"YES", kLocalManifest, false},
      {" 1", kLocalManifest, false},      {"0", kLocalManifest, false},
      {"1", kRemoteManifest, false},  // never for a manifest from another host
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + std::string(c.url));
    zelt::testing::ScopedEnv allow("PELORA_UPDATE_ALLOW_UNSIGNED", c.value);
    EXPECT_EQ(verify_manifest_signature(unsigned_manifest, c.url).has_value(), c.skips);
    EXPECT_EQ(verify_manifest_signature(wrongly_signed, c.url).has_value(), c.skips);
  }
}

TEST_F(ManifestSignature, TheKeyComesFromTheBuildUnlessTheOverrideHoldsOne) {
  const UpdateManifest m = key.signed_copy(sample());
  const struct {
    const char* value;
    const char* error;
  } cases[] = {
      // A blank override leaves the build's key, which this build does not set.
      {"   ", "更新公钥必须是 32 字节"},
      {"abababababababababababababababababababababababababababababababab"
       "ab",
       "更新公钥必须是 32 字节"},
      {"ababababababababababababababababababababababababababababababab", "更新公钥必须是 32 字节"},
      {"xyz", "更新公钥 hex 无效: Odd number of digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    zelt::testing::ScopedEnv override_key("PELORA_UPDATE_PUBLIC_KEY", c.value);
    EXPECT_EQ(verify_error(m), std::string("清单解析失败: ") + c.error);
  }
  TestReleaseKey other;
  zelt::testing::ScopedEnv other_key("PELORA_UPDATE_PUBLIC_KEY", other.public_hex());
  EXPECT_EQ(verify_error(m), "清单解析失败: 清单 Ed25519 签名校验失败（SEC-06）");
}

TEST(ManifestPlatform, MatchesBlanksAndCaseAndNamesTheMismatch) {
  UpdateManifest m;
  m.version = "1";
  m.platform = "Linux ";
  EXPECT_TRUE(check_manifest_platform(m, "linux", "x86_64"));
  m.arch = "arm64";
  EXPECT_EQ(check_manifest_platform(m, "linux", "x86_64").error().message,
            "清单平台不匹配：清单 platform=Linux  arch=arm64，客户端 platform=linux arch=x86_64");
  m.platform.reset();
  EXPECT_EQ(check_manifest_platform(m, "linux", "x86_64").error().message,
            "清单平台不匹配：清单 platform=- arch=arm64，客户端 platform=linux arch=x86_64");
  EXPECT_TRUE(platform_field_matches(std::nullopt, "linux"));
  EXPECT_TRUE(platform_field_matches(std::string("  "), "linux"));
  EXPECT_FALSE(platform_field_matches(std::string("linux"), "linuxx"));
}

}  // namespace
}  // namespace zelt::core
