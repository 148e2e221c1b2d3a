#include "agent/core/keys_generate_body.hpp"

#include <gtest/gtest.h>

#include "agent/server/web_api/body_testing.hpp"
#include "agent/server/web_api/json_body.hpp"

namespace zelt::web_api {
namespace {

using core::KeysGenerateBody;
using testing::json_request;

TEST(KeysGenerateBody, EmptyObjectAndNullDirTakeTheDefaults) {
  for (const std::string body : {"{}", "{\"dir\":null}", "[false,false,false,false,false,[],null]"}) {
    SCOPED_TRACE(body);
    const auto read = read_json_body<KeysGenerateBody>(json_request(body));
    ASSERT_TRUE(read) << read.error().body;
    EXPECT_FALSE(read->api_token_only || read->tokens_only || read->tls_only || read->mtls || read->force);
    EXPECT_TRUE(read->hosts.empty());
    EXPECT_FALSE(read->dir);
  }
  const auto full = read_json_body<KeysGenerateBody>(
      json_request("{\"mtls\":true,\"hosts\":[\"a.lan\",\"10.0.0.2\"],\"dir\":\"/k\",\"page\":2}"));
  ASSERT_TRUE(full) << full.error().body;
  EXPECT_TRUE(full->mtls);
  EXPECT_EQ(full->hosts, (std::vector<std::string>{"a.lan", "10.0.0.2"}));
  EXPECT_EQ(full->dir, "/k");
}

TEST(KeysGenerateBody, Refusals) {
  constexpr const char* kFit = "Failed to deserialize the JSON body into the target type: ";
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      {"[false,false,false,false,false,[]]",
       "invalid length 6, expected struct KeysGenerateBody with 7 elements at line 1 column 34"},
      {"{\"hosts\":[null]}", "hosts[0]: invalid type: null, expected a string at line 1 column 14"},
      {"{\"force\":true,\"force\":false}", "duplicate field `force` at line 1 column 21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto read = read_json_body<KeysGenerateBody>(json_request(c.body));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status, 422);
    EXPECT_EQ(read.error().body, kFit + c.text);
  }
}

}  // namespace
}  // namespace zelt::web_api
