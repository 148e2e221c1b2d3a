#include "agent/server/access.hpp"

#include <gtest/gtest.h>

namespace zelt::server {
namespace {

Request from(std::string peer, HeaderList headers) {
  Request r;
  r.peer_address = std::move(peer);
  r.headers = std::move(headers);
  loopback_scope_middleware(r);
  return r;
}

TEST(LoopbackScope, NeedsALoopbackPeerHostAndOrigin) {
  const struct {
    const char* name;
    const char* peer;
    HeaderList headers;
    bool loopback;
  } cases[] = {
      {"127.0.0.1 by address", "127.0.0.1", {{"Host", "127.0.0.1:9876"}}, true},
      {"127.0.0.2", "127.0.0.2", {{"Host", "localhost:9876"}}, true},
      {"::1", "::1", {{"Host", "[::1]:9876"}}, true},
      {"LOCALHOST without a port", "127.0.0.1", {{"host", "LOCALHOST"}}, true},
      {"a loopback origin", "127.0.0.1", {{"Host", "localhost:9876"}, {"Origin", "http://127.0.0.1:9876"}}, true},
      {"mapped loopback peer", "::ffff:127.0.0.1", {{"Host", "127.0.0.1:9876"}}, false},
      {"a LAN peer", "192.168.1.10", {{"Host", "127.0.0.1:9876"}}, false},
      {"no Host", "127.0.0.1", {}, false},
      {"a rebound name", "127.0.0.1", {{"Host", "attacker.example:9876"}}, false},
      {"a foreign origin", "127.0.0.1", {{"Host", "127.0.0.1:9876"}, {"Origin", "https://attacker.example"}}, false},
      {"a null origin", "127.0.0.1", {{"Host", "127.0.0.1:9876"}, {"Origin", "null"}}, false},
      {"a look-alike host", "127.0.0.1", {{"Host", "localhost.attacker.example"}}, false},
      {"no peer", "", {{"Host", "127.0.0.1"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(from(c.peer, c.headers).peer_is_loopback, c.loopback);
  }
}

TEST(AccessLevels, FallBackToLoopbackOnlyWhereATokenIsMissing) {
  const Request local = from("127.0.0.1", {{"Host", "127.0.0.1"}});
  const Request lan = from("192.168.1.10", {{"Host", "192.168.1.2"}});
  const Request lan_admin = from("192.168.1.10", {{"Host", "h"}, {"x-auth", "adm"}});
  const Request lan_bearer = from("192.168.1.10", {{"Host", "h"}, {"Authorization", "Bearer api"}});
  const Request lan_api_in_x_auth = from("192.168.1.10", {{"Host", "h"}, {"x-auth", "api"}});
  const Request local_wrong = from("127.0.0.1", {{"Host", "127.0.0.1"}, {"x-auth", "nope"}});

  EXPECT_TRUE(check_admin_auth(local, ""));
  EXPECT_FALSE(check_admin_auth(lan, ""));
  EXPECT_FALSE(check_admin_auth(local, "adm"));
  EXPECT_FALSE(check_admin_auth(local_wrong, "adm"));
  EXPECT_TRUE(check_admin_auth(lan_admin, "adm"));
  EXPECT_FALSE(check_admin_auth(lan_bearer, "adm"));

  EXPECT_TRUE(check_web_auth(local, "adm", ""));
  EXPECT_TRUE(check_web_auth(local, "", "api"));
  EXPECT_FALSE(check_web_auth(local, "adm", "api")) << "with both tokens a local caller needs one too";
  EXPECT_TRUE(check_web_auth(lan_bearer, "adm", "api"));
  EXPECT_TRUE(check_web_auth(lan_api_in_x_auth, "adm", "api"));
  EXPECT_TRUE(check_web_auth(lan_admin, "adm", "api"));
  EXPECT_FALSE(check_web_auth(lan, "adm", "api"));

  EXPECT_TRUE(check_api_token(local, ""));
  EXPECT_FALSE(check_api_token(lan, ""));
  EXPECT_FALSE(check_api_token(local, "api"));
  EXPECT_TRUE(check_api_token(lan_bearer, "api"));
  EXPECT_FALSE(check_api_token(lan_api_in_x_auth, "api"));
}

TEST(AccessLevels, AWebLoginSessionPassesTheAdminLevelOnceTheCheckKnowsIt) {
  const Request with_session = from("192.168.1.10", {{"Host", "h"}, {"x-auth", "session-1"}});
  EXPECT_FALSE(check_admin_auth(with_session, "adm"));
  install_web_session_check([](std::string_view token) { return token == "session-1"; });
  EXPECT_TRUE(check_admin_auth(with_session, "adm"));
  install_web_session_check({});
  EXPECT_FALSE(check_admin_auth(with_session, "adm"));
}

}  // namespace
}  // namespace zelt::server
