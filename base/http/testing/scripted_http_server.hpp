// A scripted HTTP/1.1 server on 127.0.0.1 for tests of any library that talks HTTP: it listens on
// a free port, answers each request with the next response of its script (status, headers, a body
// written whole or step by step as chunks, pauses, waits on a gate the test opens, a close in the
// middle of the body) and records every request it received. Real sockets; no client is mocked.
//
//   ScriptedHttpServer server;
//   server.push(ScriptedResponse::json(200, R"({"ok":true})"));
//   server.push(ScriptedResponse::event_stream({Chunk{"data: 1\n\n"}, Pause{10ms}, Close{}}));
//   ... client calls server.url("/v1/chat/completions") ...
//   EXPECT_EQ(server.requests().at(0).method, "POST");
//
// Connections are kept alive between requests unless a response closes them; each connection is
// served by its own thread. Destroying the server stops it, cutting open connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/http/http_message.hpp"

namespace zelt::http::testing {

// A point in a response that the test releases. Steps waiting on it resume once `open` is called
// (or the server stops); it stays open afterwards. Share one gate between the test and the script.
class Gate {
 public:
  void open() { opened_.close(); }
  // Waits until the gate is opened or `stop()` says to give up.
  template <typename StopCheck>
  void wait(StopCheck stop) {
    while (!stop()) {
      const auto r = opened_.receive_for(std::chrono::milliseconds(10));
      if (!r && r.error() == base::ReceiveError::Closed) return;
    }
  }

 private:
  base::Channel<int> opened_;
};

// Steps of a response body, run in order.
struct Send {  // raw bytes, written as they are
  std::string bytes;
};
struct Chunk {  // one chunk of a chunked body (written raw when the body is not chunked)
  std::string bytes;
};
struct Pause {
  std::chrono::milliseconds duration;
};
struct WaitFor {
  std::shared_ptr<Gate> gate;
};
struct Close {};  // closes the connection at once, without ending the body
using Step = std::variant<Send, Chunk, Pause, WaitFor, Close>;

enum class Framing {
  ContentLength,  // "Content-Length" of the whole body (or of `declared_length`)
  Chunked,        // "Transfer-Encoding: chunked"; the terminating chunk follows the steps
  UntilClose,     // neither; the connection is closed after the steps
};

struct ScriptedResponse {
  int status = 200;
  std::string reason;  // a standard phrase when empty
  Headers headers;
  Framing framing = Framing::ContentLength;
  // With ContentLength framing: announced instead of the real length (to end a body early).
  std::optional<std::size_t> declared_length;
  // Run before the status line is written: pauses, gates, or a Close that drops the connection
  // without any response.
  std::vector<Step> before_head;
  std::vector<Step> body;
  // Adds "Connection: close" and closes after the response.
  bool close_after = false;

  // A complete JSON body.
  static ScriptedResponse json(int status, std::string body);
  // A complete body of the given type.
  static ScriptedResponse text(int status, std::string body,
                               std::string content_type = "text/plain; charset=utf-8");
  // A chunked "text/event-stream" body made of `steps`.
  static ScriptedResponse event_stream(std::vector<Step> steps);
  // `event_stream` where each text is one chunk.
  static ScriptedResponse event_stream_chunks(const std::vector<std::string>& chunks);
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  Headers headers;
  std::string body;
  std::size_t connection = 0;  // which accepted connection (0 for the first) carried it

  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

// The server's certificate (a PEM chain) and private key, for a server that speaks TLS.
struct ScriptedTls {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

class ScriptedHttpServer {
 public:
  // Listens on 127.0.0.1 with a port the system picks; with `tls`, every connection is a TLS
  // session presenting that certificate (a client that refuses it is not recorded). Aborts the
  // test process when it cannot.
  explicit ScriptedHttpServer(std::optional<ScriptedTls> tls = std::nullopt);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" (https in TLS mode) followed by `path`.
  std::string url(std::string_view path = "") const;
  // "127.0.0.1:<port>".
  std::string host() const;

  // Appends a response to the script; requests take them in order. A request that finds the
  // script empty gets 500 "no scripted response" and its connection is closed.
  void push(ScriptedResponse response);
  // Sets a response aside for the first request whose body contains `body_part`; such a request
  // takes it instead of the next one of the script. For requests that race each other (a side
  // request of the program beside its main one).
  void push_for(std::string body_part, ScriptedResponse response);
  // The same for the first request whose target (path and query) contains `target_part`; a body
  // match wins over it.
  void push_for_target(std::string target_part, ScriptedResponse response);
  // Answers every request whose target contains `target_part` with a copy of `response` when no
  // response set aside matched it, before the script (a platform's routine methods).
  void answer_target(std::string target_part, ScriptedResponse response);
  // The same for every request whose body contains `body_part`; it wins over a target answer.
  void answer_body(std::string body_part, ScriptedResponse response);

  // The requests received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // Waits up to `timeout` until at least `count` requests have arrived; true when they have.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Connections accepted so far.
  std::size_t connection_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt::http::testing
