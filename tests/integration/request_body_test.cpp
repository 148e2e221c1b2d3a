// Request bodies through the real `zelt-agent serve`: a body is one JSON value read by the record
// engine in one pass, so a key named twice and text after the value are refused with their line
// and column before any route code runs.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

constexpr const char* kBodyAdminToken = "body-admin";

class RequestBody : public Serve {};

TEST_F(RequestBody, KeyGenerationRefusesARepeatedKeyAndTrailingText) {
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  const std::string base = "http://" + bind;
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind, "--admin-token", kBodyAdminToken}, base));
  const http::Headers admin{{"X-Auth", kBodyAdminToken}};
  const struct {
    const char* body;
    int status;
    const char* reply;
  } cases[] = {
      {"{\"force\":false,\n \"force\":true}", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `force` at line 2 column 8"},
      {"{\"tokens_only\":true} x", 400, "Failed to parse the request body as JSON: trailing characters at line 1 column 22"},
      {"{\"tokens_only\":true}{}", 400, "Failed to parse the request body as JSON: trailing characters at line 1 column 21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto reply = post_json(base + "/api/keys/generate", c.body, admin);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.reply);
  }
  // The refused requests generated nothing; the same body without the stray text is served.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "keys" / "tokens.env"));
  const auto served = post_json(base + "/api/keys/generate", "{\"tokens_only\":true} \r\n", admin);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200) << served->body;
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "keys" / "tokens.env"));

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace zelt::testing
