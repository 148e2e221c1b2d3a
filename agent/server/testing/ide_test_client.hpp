// Test helper: a WebSocket client of the IDE channel, for the server's tests and the
// whole-program tests. Every operation runs the client's own loop for a bounded time. Beast stays
// in the library's .cpp files: each of its connections over one stream costs a file that uses it
// a quarter of a minute of compile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::server::testing {

// One connection over TCP; pongs and pings it receives are recorded as they pass during reads.
class IdeClient {
 public:
  IdeClient();
  ~IdeClient();
  IdeClient(const IdeClient&) = delete;
  IdeClient& operator=(const IdeClient&) = delete;

  // The handshake's status: 101 when upgraded, else the server's refusal (0: no TLS session).
  int connect(std::uint16_t port, const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {});

  // The next text frame as JSON; null when none came within the limit or the socket closed.
  nlohmann::json read();

  // Frames up to and including the first of `type`; all that came when it never does.
  std::vector<nlohmann::json> read_until(std::string_view type);

  void send(const std::string& text, bool binary = false);
  void ping(std::string_view payload);
  void close();

  const std::vector<std::string>& pongs() const;
  int pings() const;
  // Whether a read found the connection ended (or nothing within its limit).
  bool closed() const;

  // The WebSocket over one kind of stream (ide_socket.hpp).
  class Socket;

 protected:
  explicit IdeClient(std::unique_ptr<Socket> socket);

 private:
  std::unique_ptr<Socket> socket_;
  bool closed_ = false;
};

// The same client over TLS, trusting the authority in `ca_file`.
class IdeTlsClient : public IdeClient {
 public:
  explicit IdeTlsClient(const std::string& ca_file);
};

// The editor state of an IDE with `project` open and the capability words `capabilities`, as a
// "state.push" frame carries it.
nlohmann::json ide_state(const std::filesystem::path& project, const nlohmann::json& capabilities);

}  // namespace zelt::server::testing
