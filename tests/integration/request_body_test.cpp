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

// Each record of the memory API, the gateway's request and the two query readers refuse through
// serve with the reply the client reads: the record's own name and length text, the path of a
// nested fault, the number words, and the query reasons.
TEST_F(RequestBody, RecordsAndQueriesRefuseWithTheirOwnTexts) {
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  const std::string base = "http://" + bind;
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind, "--admin-token", kBodyAdminToken, "--token", "gw-token"}, base));
  const http::Headers admin{{"X-Auth", kBodyAdminToken}};
  const std::string body_refusal = "Failed to deserialize the JSON body into the target type: ";
  const struct {
    const char* route;
    const char* body;
    const char* reply;
  } bodies[] = {
      {"/api/memory/upsert-chunk", R"(["p","a",1,2,"c",3])",
       "invalid length 6, expected struct UpsertChunkBody with 7 elements at line 1 column 19"},
      {"/api/memory/upsert-chunks-batch",
       R"({"chunks":[["p","a",1,2,"c",3,"h"],{"project_id":"p","path":"a","line_start":1,"line_end":2,"mtime":3,"content_hash":"h"}]})",
       "chunks[1]: missing field `content` at line 1 column 121"},
      {"/api/memory/search", R"({"query":"x","top_k":-1})", "top_k: invalid value: integer `-1`, expected usize at line 1 column 23"},
      {"/api/memory/spill-with-file", R"({"agent_id":"a","tool_name":"t","summary":"s","content":"c","file_mtime":null})",
       "file_mtime: invalid type: null, expected i64 at line 1 column 77"},
      {"/api/memory/meta", R"({"key":"k"})", "missing field `value` at line 1 column 11"},
      {"/api/memory/worklog", R"({"agent_id":"a","project_id":"p","turn_start":2.0,"turn_end":3,"summary":"s"})",
       "turn_start: invalid type: floating point `2.0`, expected usize at line 1 column 49"},
      {"/api/memory/notes", R"({"note_type":"t","summary":"s","detail":"d","agent_id":"a","importance":null})",
       "importance: invalid type: null, expected f64 at line 1 column 76"},
      {"/api/memory/knowledge", R"({"summary":"s","detail":null})",
       "detail: invalid type: null, expected a string at line 1 column 28"},
      {"/api/memory/recall", R"({"key_text":"k"})", "missing field `source_type` at line 1 column 16"},
      {"/api/memory/dreaming/staging/mark", R"({"id":1})", "missing field `status` at line 1 column 8"},
  };
  for (const auto& b : bodies) {
    SCOPED_TRACE(b.route);
    const auto reply = post_json(base + b.route, b.body, admin);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 422);
    EXPECT_EQ(reply->body, body_refusal + b.reply);
  }
  const auto gateway = post_json(base + "/v1/chat/completions", R"({"model":"m","messages":[],"stream":null})",
                                 {{"Authorization", "Bearer gw-token"}});
  ASSERT_TRUE(gateway);
  EXPECT_EQ(gateway->status, 422);
  EXPECT_EQ(gateway->body, body_refusal + "stream: invalid type: null, expected a boolean at line 1 column 40");

  const auto knowledge = get(base + "/api/memory/knowledge?limit=abc", admin);
  ASSERT_TRUE(knowledge);
  EXPECT_EQ(knowledge->status, 400);
  EXPECT_EQ(knowledge->body, "Failed to deserialize query string: invalid digit found in string");
  const auto ide = get(base + "/v1/ide/connect?token=gw-token&token=gw-token",
                       {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
                        {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}, {"Origin", "http://127.0.0.1"}});
  ASSERT_TRUE(ide);
  EXPECT_EQ(ide->status, 400);
  EXPECT_EQ(ide->body, "Failed to deserialize query string: duplicate field `token`");

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace zelt::testing
