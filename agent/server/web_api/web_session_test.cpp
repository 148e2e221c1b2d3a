#include "agent/server/web_api/web_session.hpp"

#include <gtest/gtest.h>

#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/secret_guard/secret_registration.hpp"

namespace zelt::web_api {
namespace {

// An issued session token is a known secret: masked in a log line, never vaulted.
TEST(WebSession, IssuedTokensAreMaskedWhereverTheyShow) {
  const std::string token = issue_web_session("pw-1");
  ASSERT_EQ(token.size(), 64u);
  EXPECT_TRUE(secret_guard::is_known_secret(token));
  const std::string line = secret_guard::redact_secrets_in_text("request from 192.168.1.20 with x-auth " + token);
  EXPECT_EQ(line.find(token), std::string::npos) << line;
  EXPECT_NE(line.find("{{secret:"), std::string::npos) << line;
}

}  // namespace
}  // namespace zelt::web_api
