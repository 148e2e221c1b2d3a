#include "agent/core/panel_control.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "base/http/testing/closed_port.hpp"
#include "base/paths.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;

fs::path token_file() { return base::data_path("panel.ipc.token"); }

// A loopback listener that accepts one connection and gives what it received.
class OneLineListener {
 public:
  OneLineListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), length);
    ::listen(fd_, 1);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    received_ = std::async(std::launch::async, [fd = fd_] {
      const int c = ::accept(fd, nullptr, nullptr);
      std::string all;
      char buffer[256];
      for (ssize_t n; (n = ::read(c, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
      ::close(c);
      return all;
    });
  }
  ~OneLineListener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  std::string received() { return received_.get(); }

 private:
  int fd_;
  std::uint16_t port_ = 0;
  std::future<std::string> received_;
};

TEST(PanelControl, SendsTheQuitLineWithTheStoredToken) {
  fs::create_directories(token_file().parent_path());
  std::ofstream(token_file()) << "0123456789abcdef0123456789abcdef\n";
  OneLineListener panel;
  EXPECT_TRUE(request_panel_quit(panel.port()));
  EXPECT_EQ(panel.received(), "quit 0123456789abcdef0123456789abcdef\n");
  fs::remove(token_file());
}

TEST(PanelControl, ABlankTokenFileIsReplacedByANewPrivateToken) {
  std::ofstream(token_file()) << "  \n";
  const std::string token = read_panel_ipc_token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::ifstream in(token_file());
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), token);
  EXPECT_EQ(fs::status(token_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_panel_ipc_token(), token);
  fs::remove(token_file());
}

TEST(PanelControl, NoPanelListeningIsFalseAndLeavesNoTokenFile) {
  EXPECT_FALSE(request_panel_quit(http::testing::closed_loopback_port()));
  EXPECT_FALSE(fs::exists(token_file()));
}

}  // namespace
}  // namespace zelt::core
