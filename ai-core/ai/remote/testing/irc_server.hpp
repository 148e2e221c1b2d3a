// Test helper: a real IRC server (the system's ngircd) on a free loopback port with a
// configuration of its own in a temporary folder, and a line-oriented IRC user to talk to it.
// The server can be stopped and started again on the same port, to cut its clients off.
// Header-only; tests only.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/http/testing/closed_port.hpp"
#include "base/process.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote::testing {

inline bool irc_server_installed() { return std::filesystem::exists("/usr/sbin/ngircd"); }

class TestIrcServer {
 public:
  TestIrcServer() : port_(http::testing::free_loopback_port()) {
    std::ofstream(dir_.path() / "motd") << "test server\n";
    std::ofstream(dir_.path() / "ngircd.conf")
        << "[Global]\n Name = irc.test.invalid\n Info = test server\n Listen = 127.0.0.1\n Ports = " << port_
        << "\n MotdFile = " << (dir_.path() / "motd").string() << "\n PidFile = " << (dir_.path() / "ngircd.pid").string()
        << "\n[Limits]\n MaxConnectionsIP = 0\n PingTimeout = 120\n PongTimeout = 20\n"
        << "[Options]\n DNS = no\n Ident = no\n PAM = no\n";
    start();
  }
  ~TestIrcServer() { stop(); }

  std::uint16_t port() const { return port_; }

  // Starts the server and waits until it accepts connections.
  void start() {
    base::ProcessCommand command;
    command.program = "/usr/sbin/ngircd";
    command.arguments = {"-n", "-f", (dir_.path() / "ngircd.conf").string()};
    command.stdout_mode = base::Stdio::null();
    command.stderr_mode = base::Stdio::null();
    auto started = base::Process::start(command);
    ASSERT_TRUE(started) << started.error().message;
    process_.emplace(std::move(*started));
    for (int i = 0; i < 200; ++i) {
      if (accepts()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "the IRC server did not come up on port " << port_;
  }

  // Ends the server: every client connection is closed.
  void stop() {
    if (!process_) return;
    (void)process_->kill();
    (void)process_->wait();
    process_.reset();
  }

 private:
  bool accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  zelt::testing::ScopedTempDir dir_;
  std::uint16_t port_;
  std::optional<base::Process> process_;
};

// One IRC user on a loopback server: writes lines, reads them until one is found.
class TestIrcUser {
 public:
  TestIrcUser(std::uint16_t port, std::string nick) : nick_(std::move(nick)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    send("NICK " + nick_);
    send("USER " + nick_ + " 0 * :test user");
    EXPECT_TRUE(wait_for([](const std::string& line) { return line.find(" 001 ") != std::string::npos; }));
  }
  ~TestIrcUser() { ::close(fd_); }

  void send(const std::string& line) {
    const std::string bytes = line + "\r\n";
    (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // Reads lines (answering PING) until `wanted` accepts one, for at most `limit`; the line.
  std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& wanted,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (auto end = buffer_.find("\r\n"); end != std::string::npos; end = buffer_.find("\r\n")) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        seen_.push_back(line);
        if (line.starts_with("PING")) send("PONG" + line.substr(4));
        if (wanted(line)) return line;
      }
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    return std::nullopt;
  }

  // Asks for the members of `channel` until `member` is among them.
  bool wait_for_member(const std::string& channel, const std::string& member,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      send("NAMES " + channel);
      const auto names = wait_for([&](const std::string& line) { return line.find(" 353 ") != std::string::npos || line.find(" 366 ") != std::string::npos; },
                                  std::chrono::seconds(5));
      if (names && names->find(" 353 ") != std::string::npos) {
        const std::string list = names->substr(names->rfind(':') + 1) + " ";
        if (list.find(member + " ") != std::string::npos || list.find("@" + member + " ") != std::string::npos)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Every line read so far.
  const std::vector<std::string>& seen() const { return seen_; }

 private:
  std::string nick_;
  int fd_ = -1;
  std::string buffer_;
  std::vector<std::string> seen_;
};

}  // namespace zelt::remote::testing
