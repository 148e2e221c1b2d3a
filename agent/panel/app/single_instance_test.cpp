#include "agent/panel/app/single_instance.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "agent/core/panel_control.hpp"
#include "base/http/testing/closed_port.hpp"

namespace zelt::panel {
namespace {

using namespace std::chrono_literals;

TEST(ControlLine, QuitWithTheTokenOnly) {
  const struct {
    const char* line;
    bool quits;
  } cases[] = {
      {"quit tok123\n", true},
      {"QUIT TOK123\r\n", true},
      {"  Quit tok123  \n", true},
      {"quit tok123", true},
      {"quit\n", false},
      {"quit other\n", false},
      {"quit  tok123\n", false},
      {"quit tok1234\n", false},
      {"stop tok123\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_quit_line(c.line, "tok123"), c.quits);
  }
}

class ControlPort : public ::testing::Test {
 protected:
  static std::uint16_t port() {
    static const std::uint16_t claimed = [] {
      const std::uint16_t p = http::testing::free_loopback_port();
      EXPECT_TRUE(claim_single_instance(p, 300ms));
      return p;
    }();
    return claimed;
  }

  int connect_client() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }

  static void send_all(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // True when the panel closed the connection within the generous bound.
  static bool closed_by_panel(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) return false;
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
  }

  static bool quit_seen() {
    for (int i = 0; i < 2000; ++i) {
      if (take_quit_request()) return true;
      ::poll(nullptr, 0, 10);
    }
    return false;
  }
};

TEST_F(ControlPort, ASecondClaimReportsTheRunningPanel) {
  (void)port();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(claim_single_instance(port()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Zelt Agent Panel 已在运行（单实例端口 " + std::to_string(port()) + "）。\n");
}

TEST_F(ControlPort, AWrongLineThenTheRightOneQuits) {
  const int fd = connect_client();
  send_all(fd, "quit wrong\nQUIT " + core::read_panel_ipc_token() + "\r\n");
  EXPECT_TRUE(quit_seen());
  ::close(fd);
}

TEST_F(ControlPort, ALineOfTheLimitIsReadAndALongerOneClosesTheConnection) {
  const std::string command = "quit " + core::read_panel_ipc_token();
  const std::string at_limit = command + std::string(kControlLineLimit - command.size() - 1, ' ') + "\n";
  ASSERT_EQ(at_limit.size(), 1024u);
  int fd = connect_client();
  send_all(fd, at_limit);
  EXPECT_TRUE(quit_seen());
  ::close(fd);

  fd = connect_client();
  send_all(fd, " " + at_limit);
  EXPECT_TRUE(closed_by_panel(fd));
  EXPECT_FALSE(take_quit_request());
  ::close(fd);
}

TEST_F(ControlPort, InvalidUtf8AndSilenceEndTheConnection) {
  int fd = connect_client();
  send_all(fd, "quit \xff\xfe\nquit " + core::read_panel_ipc_token() + "\n");
  EXPECT_TRUE(closed_by_panel(fd));
  EXPECT_FALSE(take_quit_request());
  ::close(fd);

  // The read limit of this listener is 300 ms.
  fd = connect_client();
  EXPECT_TRUE(closed_by_panel(fd));
  ::close(fd);
}

}  // namespace
}  // namespace zelt::panel
