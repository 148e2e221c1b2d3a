#include "base/platform/process_table.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/platform/child_process.hpp"

namespace zelt::platform {
namespace {

// A listening socket of this process on a port the kernel picks.
struct Listening {
  explicit Listening(int family) : fd(::socket(family, SOCK_STREAM, 0)) {
    sockaddr_storage s{};
    socklen_t length;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof *a;
    }
    ::bind(fd, reinterpret_cast<sockaddr*>(&s), length);
    ::listen(fd, 1);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length);
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
  }
  ~Listening() { ::close(fd); }
  int fd;
  std::uint16_t port = 0;
};

TEST(ProcessTable, FindsTheListenersOfAPortExactly) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family);
    Listening listening(family);
    const auto self = static_cast<std::uint32_t>(::getpid());
    EXPECT_EQ(listening_pids(listening.port), std::vector<std::uint32_t>{self});
    // A port that merely contains the digits of this one is another port.
    if (listening.port < 6553) {
      EXPECT_TRUE(listening_pids(static_cast<std::uint16_t>(listening.port * 10)).empty());
    }
  }
}

TEST(ProcessTable, NamesAProcessAndEndsIt) {
  EXPECT_FALSE(process_name(0));
  EXPECT_TRUE(process_name(static_cast<std::uint32_t>(::getpid())).has_value());
  ChildLaunch launch;
  launch.program = "/bin/sleep";
  launch.argv = {"sleep", "30"};
  auto child = ChildProcess::spawn(launch);
  ASSERT_TRUE(child);
  const auto pid = static_cast<std::uint32_t>(child->pid());
  EXPECT_EQ(process_name(pid), "sleep");
  EXPECT_EQ(end_process(pid), EndOutcome::Ended);
  auto ended = child->wait(std::chrono::seconds(5));
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ((*ended)->signal, SIGTERM);
  EXPECT_EQ(end_process(pid), EndOutcome::NotFound);
}

}  // namespace
}  // namespace zelt::platform
