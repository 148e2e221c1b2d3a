// A scripted WebSocket gateway on 127.0.0.1 for tests of the Discord bot: it accepts any number of
// connections (numbered from 0 in accept order), records each one's handshake target and the
// frames its client sends (text, pongs, the close), and sends what the test tells it to: text and
// binary frames, pings, a Close frame with a code, or a cut connection. Plain WebSocket, or TLS
// under a certificate the test made. Real sockets; one thread of its own. Destroying it cuts every
// connection. Tests only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zelt::discord_gateway::testing {

struct GatewayFrame {
  enum class Kind { Text, Pong, Closed };
  Kind kind = Kind::Text;
  std::string payload;  // the text, the pong's payload, or why the connection ended
};

// The PEM files of a TLS gateway: its certificate chain and its private key.
struct GatewayTlsFiles {
  std::filesystem::path certificate_chain;
  std::filesystem::path private_key;
};

class ScriptedGateway {
 public:
  ScriptedGateway();
  // A "wss" gateway; a handshake that fails leaves no connection behind.
  explicit ScriptedGateway(const GatewayTlsFiles& tls);
  ~ScriptedGateway();
  ScriptedGateway(const ScriptedGateway&) = delete;
  ScriptedGateway& operator=(const ScriptedGateway&) = delete;

  // "ws://127.0.0.1:{port}", or "wss://localhost:{port}" for a TLS gateway.
  std::string url() const;

  // Waits until `count` connections have completed the WebSocket handshake.
  bool wait_connections(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  std::size_t connection_count() const;
  // The handshake's path and query of connection `index` (which must have been accepted).
  std::string handshake_target(std::size_t index) const;

  // The next frame the client sent on connection `index`; none within `limit`.
  std::optional<GatewayFrame> next_frame(std::size_t index,
                                         std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Queued in order on the connection and sent from the gateway's thread.
  void send_text(std::size_t index, std::string text);
  void send_binary(std::size_t index, std::string bytes);
  void send_ping(std::size_t index, std::string payload);
  void send_close(std::size_t index, std::uint16_t code);
  void cut(std::size_t index);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zelt::discord_gateway::testing
