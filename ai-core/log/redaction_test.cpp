#include "log/redaction.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/testing/scoped_temp_dir.hpp"
#include "log/secret_hooks.hpp"
#include "log/test_support.hpp"

namespace zelt::log {
namespace {

// Masks every "sk-" followed by letters and digits, like a key detector would.
std::string mask_keys(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, 3) == "sk-") {
      out += "sk-****";
      i += 3;
      while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}

class RedactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_secret_guard_hooks({.redact_secrets_in_text = mask_keys, .scan_shell_command_secrets = {}});
  }
  void TearDown() override { reset_secret_guard_hooks(); }
};

TEST_F(RedactionTest, JsonLinesKeepTheListedFieldsAndMaskTheRest) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {R"({"tool":"sk-abc123","args":"sk-abc123"})", R"({"args":"sk-****","tool":"sk-abc123"})"},
      {R"(  {"Tool":"sk-a1","n":1,"ok":true,"x":null}  )", R"({"Tool":"sk-****","n":1,"ok":true,"x":null})"},
      {R"({"args":{"name":"sk-k1","deep":["sk-k2",{"call_id":"sk-k3"}]}})",
       R"({"args":{"deep":["sk-****",{"call_id":"sk-k3"}],"name":"sk-k1"}})"},
      {R"({"event":{"token":"sk-k4"}})", R"({"event":{"token":"sk-k4"}})"},
      // Not an object: redacted as plain text, untrimmed.
      {R"( ["sk-k5"])", R"( ["sk-****"])"},
      {R"("sk-k6")", R"("sk-****")"},
      {"not json sk-k7", "not json sk-****"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(redact_json_or_text(c.input), c.expected);
  }
}

TEST_F(RedactionTest, UnredactedKeysAreExactlyTheListedOnes) {
  for (const char* key : {"tool", "name", "kind", "mode", "rule", "auto", "ts", "level", "event",
                          "round", "action", "status", "source", "remote", "turn_id", "call_id",
                          "step_id", "turn_seq", "project_key", "args_digest", "checkpoint_id",
                          "result_digest", "schema_version", "conversation_id", "idempotency_key"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(is_unredacted_json_key(key));
  }
  for (const char* key : {"Tool", "args", "tools", "", "token", "TS"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(is_unredacted_json_key(key));
  }
}

TEST_F(RedactionTest, AppendRedactedLineCreatesFoldersAndAppends) {
  zelt::testing::ScopedTempDir dir;
  const auto path = dir / "audit" / "deep" / "shell.jsonl";
  ASSERT_TRUE(append_redacted_line(path, R"({"cmd":"export K=sk-zz9"})"));
  ASSERT_TRUE(append_redacted_line(path, "plain sk-yy8"));
  EXPECT_EQ(testing::read_file(path), "{\"cmd\":\"export K=sk-****\"}\nplain sk-****\n");

  std::filesystem::create_directories(dir / "blocked");
  EXPECT_FALSE(append_redacted_line(dir / "blocked", "x"));  // a folder can't be appended to
}

}  // namespace
}  // namespace zelt::log
