#include "base/net_address.hpp"

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

TEST(NetAddress, LoopbackLiterals) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},  {"127.5.6.7", true},   {"::1", true},          {"0:0:0:0:0:0:0:1", true},
      {"128.0.0.1", false}, {"10.0.0.5", false},   {"::ffff:127.0.0.1", false}, {"::", false},
      {"[::1]", false},     {"localhost", false},  {"", false},            {" 127.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_loopback_address(c.address), c.loopback);
  }
}

}  // namespace
}  // namespace zelt::base
