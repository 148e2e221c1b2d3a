// The free port for a server a test starts: the kernel hands the same released port out again
// within a few hundred calls, so only the claims keep two tests running side by side apart.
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
  std::set<std::uint16_t> ports;
  for (int i = 0; i < 400; ++i) {
    const std::uint16_t port = testing::free_loopback_port(i % 2 == 0 ? AF_INET : AF_INET6);
    EXPECT_TRUE(ports.insert(port).second) << "port " << port << " handed out twice";
  }
}

}  // namespace
}  // namespace zelt::http
