// The free port for a server a test starts: the claims keep two tests running side by side apart,
// and the port lies below the range the kernel picks from for other tests' sockets.
#include <gtest/gtest.h>

#include <set>

#include "base/http/testing/closed_port.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::http {
namespace {

TEST(FreeLoopbackPort, NoPortIsHandedOutTwice) {
  // Claims of their own, so that the other tests' ports stay free.
  zelt::testing::ScopedTempDir tmp;
  zelt::testing::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const int kernel_lowest = testing::kernel_port_range().first;
  std::set<std::uint16_t> ports;
  for (int i = 0; i < 400; ++i) {
    const std::uint16_t port = testing::free_loopback_port(i % 2 == 0 ? AF_INET : AF_INET6);
    EXPECT_TRUE(ports.insert(port).second) << "port " << port << " handed out twice";
    EXPECT_LT(port, kernel_lowest);
    EXPECT_GT(port, 0);
  }
}

}  // namespace
}  // namespace zelt::http
