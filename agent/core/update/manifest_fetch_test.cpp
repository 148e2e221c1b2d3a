#include "agent/core/update/manifest_fetch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/core/update/update_test_support.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::core {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using ::testing::HasSubstr;

class ManifestFetch : public testing::UpdateTest {
 protected:
  testing::TestReleaseKey key;
  zelt::testing::ScopedEnv public_key_{"PELORA_UPDATE_PUBLIC_KEY", key.public_hex()};
  ScriptedHttpServer server;

  UpdateResult<UpdateManifest> fetch(const std::string& url, std::string_view current = "1.0.20",
                                     std::string_view channel = "stable") {
    const auto client = new_update_client(url);
    EXPECT_TRUE(client);
    return fetch_update_manifest(*client, current, channel);
  }

  std::string signed_body() {
    UpdateManifest m;
    m.version = "1.0.21";
    m.channel = "stable";
    m.full = FullPackage{"https://h/p.zip", "ab", 3};
    return record::to_text_compact(key.signed_copy(m));
  }
};

TEST_F(ManifestFetch, AsksWithTheVersionChannelAndPlatformAndVerifiesTheAnswer) {
  server.push(ScriptedResponse::json(200, signed_body()));
  const auto manifest = fetch(server.url("/m.json?x=1"));
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->version, "1.0.21");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/m.json?x=1&current=1.0.20&channel=stable&platform=linux");
}

TEST_F(ManifestFetch, EncodesSpacesAndAmpersandsOfTheValues) {
  server.push(ScriptedResponse::json(200, signed_body()));
  ASSERT_TRUE(fetch(server.url("/m.json"), "1.0 20", "beta&x"));
  EXPECT_EQ(server.requests().at(0).target, "/m.json?current=1.0+20&channel=beta%26x&platform=linux");
}

TEST_F(ManifestFetch, EachFailureIsItsUpdateError) {
  const struct {
    const char* name;
    ScriptedResponse response;
    UpdateError::Kind kind;
    std::string text;
  } cases[] = {
      {"304", ScriptedResponse::text(304, ""), UpdateError::Kind::Http, "HTTP 304"},
      {"404", ScriptedResponse::text(404, "gone"), UpdateError::Kind::Http, "HTTP 404"},
      {"html", ScriptedResponse::text(200, "<html>hi</html>", "text/html"), UpdateError::Kind::Manifest,
       "清单解析失败: "},
      {"no version", ScriptedResponse::json(200, "{}"), UpdateError::Kind::Manifest, "missing field `version`"},
      {"unsigned", ScriptedResponse::json(200, R"({"version":"1.0.21"})"), UpdateError::Kind::Manifest,
       "清单解析失败: 清单缺少 Ed25519 signature（SEC-06）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push(c.response);
    const auto manifest = fetch(server.url("/m.json"));
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().kind, c.kind);
    EXPECT_THAT(manifest.error().text(), HasSubstr(c.text));
  }
}

TEST_F(ManifestFetch, AnEmptyAddressIsNotConfiguredWithoutAnyRequest) {
  const auto empty = fetch("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), UpdateError::not_configured());
  EXPECT_EQ(server.connection_count(), 0u);

  const auto blank = fetch(" ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind, UpdateError::Kind::Network);
}

TEST_F(ManifestFetch, AnUnreachableServerIsANetworkError) {
  // Port 1 has no listener on the loopback interface.
  const auto client = new_update_client("http://127.0.0.1:1/m.json");
  const auto manifest = fetch_update_manifest(*client, "1", "stable");
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().kind, UpdateError::Kind::Network);
}

}  // namespace
}  // namespace zelt::core
