#include "agent/core/socket_address.hpp"

#include <optional>

#include <gtest/gtest.h>

namespace zelt::core {
namespace {

TEST(SocketAddress, ParsesNumericAddressesOnly) {
  const struct {
    const char* text;
    std::optional<std::string> canonical;  // nothing: refused
  } cases[] = {
      {"127.0.0.1:9876", "127.0.0.1:9876"}, {"[::1]:80", "[::1]:80"},       {"[0:0::1]:80", "[::1]:80"},
      {"0.0.0.0:0", "0.0.0.0:0"},           {"localhost:9876", std::nullopt}, {"127.0.0.1", std::nullopt},
      {"::1:80", std::nullopt},             {"1.2.3.4:65536", std::nullopt}, {"1.2.3.4:", std::nullopt},
      {"[::1]80", std::nullopt},            {"1.2.3.4:8x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_socket_address(c.text);
    ASSERT_EQ(parsed.has_value(), c.canonical.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->text(), *c.canonical);
    }
  }
}

TEST(SocketAddress, KnowsTheLoopbackBinds) {
  for (const char* bind : {"127.0.0.1:1", "127.255.0.9:1", "[::1]:1"}) EXPECT_TRUE(is_loopback_bind(*parse_socket_address(bind))) << bind;
  for (const char* bind : {"0.0.0.0:1", "[::]:1", "[::ffff:127.0.0.1]:1", "192.168.1.10:1", "128.0.0.1:1"})
    EXPECT_FALSE(is_loopback_bind(*parse_socket_address(bind))) << bind;
}

}  // namespace
}  // namespace zelt::core
