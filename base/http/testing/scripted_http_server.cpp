#include "base/http/testing/scripted_http_server.hpp"
#include "base/http/http_message.hpp"
#include "base/text_case.hpp"


#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace zelt::http::testing {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

ScriptedResponse ScriptedResponse::json(int status, std::string body) {
  return text(status, std::move(body), "application/json");
}

ScriptedResponse ScriptedResponse::text(int status, std::string body, std::string content_type) {
  ScriptedResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", std::move(content_type)});
  r.body.push_back(Send{std::move(body)});
  return r;
}

ScriptedResponse ScriptedResponse::event_stream(std::vector<Step> steps) {
  ScriptedResponse r;
  r.status = 200;
  r.headers.push_back({"Content-Type", "text/event-stream"});
  r.headers.push_back({"Cache-Control", "no-cache"});
  r.framing = Framing::Chunked;
  r.body = std::move(steps);
  return r;
}

ScriptedResponse ScriptedResponse::event_stream_chunks(const std::vector<std::string>& chunks) {
  std::vector<Step> steps;
  for (const auto& c : chunks) steps.push_back(Chunk{c});
  return event_stream(std::move(steps));
}

// One accepted connection: its socket and, in TLS mode, the TLS session over it.
struct Connection {
  int fd = -1;
  SSL* tls = nullptr;
};

struct ScriptedHttpServer::Impl {
  SSL_CTX* tls_context = nullptr;  // set in TLS mode
  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  mutable std::mutex mu;
  mutable std::condition_variable arrived;
  std::deque<ScriptedResponse> script;       // guarded by mu
  // Responses set aside for a request whose body holds the text; guarded by mu.
  std::vector<std::pair<std::string, ScriptedResponse>> matched;
  // The same for a request whose target holds the text; guarded by mu.
  std::vector<std::pair<std::string, ScriptedResponse>> matched_targets;
  // Answers repeated for every request whose target holds the text; guarded by mu.
  std::vector<std::pair<std::string, ScriptedResponse>> standing;
  std::vector<std::pair<std::string, ScriptedResponse>> standing_bodies;
  std::vector<RecordedRequest> received;     // guarded by mu
  std::size_t connections = 0;               // guarded by mu
  std::set<int> open_fds;                    // guarded by mu
  std::vector<std::thread> handlers;         // guarded by mu

  bool stop_requested() const { return stopping.load(); }

  // Waits until `fd` is readable (or the server stops, or `timeout_ms` passes; -1 for no limit).
  // True when readable.
  bool wait_readable(int fd, int timeout_ms) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
    while (true) {
      const int n = ::poll(fds, 2, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      if (fds[1].revents != 0) return false;
      return fds[0].revents != 0;
    }
  }

  void pause(std::chrono::milliseconds d) const {
    pollfd fds[1] = {{wake_read, POLLIN, 0}};
    ::poll(fds, 1, static_cast<int>(d.count()));
  }

  static bool write_all(const Connection& c, std::string_view bytes) {
    while (!bytes.empty()) {
      if (c.tls != nullptr) {
        const int n = SSL_write(c.tls, bytes.data(), static_cast<int>(bytes.size()));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      const ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void accept_loop() {
    while (!stop_requested()) {
      if (!wait_readable(listen_fd, -1)) break;
      const int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mu);
      if (stop_requested()) {
        ::close(fd);
        break;
      }
      const std::size_t index = connections++;
      open_fds.insert(fd);
      handlers.emplace_back([this, fd, index] { serve_connection(fd, index); });
    }
  }

  void close_connection(Connection& c) {
    {
      std::lock_guard lock(mu);
      open_fds.erase(c.fd);
    }
    if (c.tls != nullptr) SSL_free(c.tls);
    ::close(c.fd);
  }

  // Reads one request from `fd` into `out`, with `buffer` holding bytes already read. False on
  // end of stream, error or stop.
  bool read_request(const Connection& fd, std::string& buffer, RecordedRequest& out) {
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(fd, buffer)) return false;
    }
    const std::string head = buffer.substr(0, head_end);
    buffer.erase(0, head_end + 4);

    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto sp1 = request_line.find(' ');
    const auto sp2 = request_line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
    out.method = request_line.substr(0, sp1);
    out.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      auto next = head.find("\r\n", pos);
      if (next == std::string::npos) next = head.size();
      const std::string_view line(head.data() + pos, next - pos);
      if (const auto colon = line.find(':'); colon != std::string_view::npos)
        out.headers.push_back({std::string(trim(line.substr(0, colon))),
                               std::string(trim(line.substr(colon + 1)))});
      pos = next + 2;
    }
    if (auto expect = out.header("Expect"); expect && base::ascii_iequals(*expect, "100-continue"))
      write_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    std::size_t length = 0;
    if (auto cl = out.header("Content-Length")) length = std::strtoull(std::string(*cl).c_str(), nullptr, 10);
    while (buffer.size() < length) {
      if (!read_more(fd, buffer)) return false;
    }
    out.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
  }

  bool read_more(const Connection& c, std::string& buffer) {
    // Bytes TLS has already decrypted wait inside the session, not on the socket.
    if ((c.tls == nullptr || SSL_pending(c.tls) == 0) && !wait_readable(c.fd, -1)) return false;
    char chunk[16384];
    const ssize_t n = c.tls != nullptr ? SSL_read(c.tls, chunk, sizeof chunk) : ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  // Runs `steps`; false when the connection must end (a Close step, a failed write or a stop).
  // With `ended`, a chunked body whose last step is a chunk sends its end in the same write, as a
  // server holding the whole answer does, and `ended` says so: a client that stops at the stream's
  // end marker then finds the body ended, however slowly this thread is scheduled.
  bool run_steps(const Connection& fd, const std::vector<Step>& steps, bool chunked, bool* ended = nullptr) {
    for (const Step& step : steps) {
      if (stop_requested()) return false;
      if (const auto* s = std::get_if<Send>(&step)) {
        if (!write_all(fd, s->bytes)) return false;
      } else if (const auto* c = std::get_if<Chunk>(&step)) {
        if (chunked) {
          if (c->bytes.empty()) continue;  // an empty chunk would end the body
          std::string out = fmt::format("{:x}\r\n", c->bytes.size()) + c->bytes + "\r\n";
          if (ended != nullptr && &step == &steps.back()) {
            out += "0\r\n\r\n";
            *ended = true;
          }
          if (!write_all(fd, out)) return false;
        } else if (!write_all(fd, c->bytes)) {
          return false;
        }
      } else if (const auto* p = std::get_if<Pause>(&step)) {
        pause(p->duration);
      } else if (const auto* w = std::get_if<WaitFor>(&step)) {
        w->gate->wait([this] { return stop_requested(); });
      } else if (std::holds_alternative<Close>(step)) {
        return false;
      }
    }
    return true;
  }

  // Writes `response`; false when the connection must end afterwards.
  bool respond(const Connection& fd, const ScriptedResponse& response) {
    if (!run_steps(fd, response.before_head, false)) return false;
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status,
                                   response.reason.empty() ? http::reason_phrase(response.status).value_or("Status")
                                                           : std::string_view(response.reason));
    for (const auto& h : response.headers) head += h.name + ": " + h.value + "\r\n";
    switch (response.framing) {
      case Framing::ContentLength: {
        std::size_t length = 0;
        for (const Step& s : response.body) {
          if (const auto* send = std::get_if<Send>(&s)) length += send->bytes.size();
          if (const auto* chunk = std::get_if<Chunk>(&s)) length += chunk->bytes.size();
        }
        head += fmt::format("Content-Length: {}\r\n", response.declared_length.value_or(length));
        break;
      }
      case Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
      case Framing::UntilClose:
        break;
    }
    const bool close_after = response.close_after || response.framing == Framing::UntilClose;
    if (close_after) head += "Connection: close\r\n";
    head += "\r\n";
    if (!write_all(fd, head)) return false;
    bool ended = false;
    if (!run_steps(fd, response.body, response.framing == Framing::Chunked, &ended)) return false;
    if (response.framing == Framing::Chunked && !ended && !write_all(fd, "0\r\n\r\n")) return false;
    return !close_after;
  }

  void serve_connection(int socket, std::size_t index) {
    Connection fd{socket, nullptr};
    if (tls_context != nullptr) {
      // A client that refuses the certificate ends the handshake; its connection ends here.
      fd.tls = SSL_new(tls_context);
      if (fd.tls == nullptr || SSL_set_fd(fd.tls, socket) != 1 || SSL_accept(fd.tls) != 1) {
        ERR_clear_error();
        close_connection(fd);
        return;
      }
    }
    std::string buffer;
    while (!stop_requested()) {
      RecordedRequest request;
      request.connection = index;
      if (!read_request(fd, buffer, request)) break;
      std::optional<ScriptedResponse> response;
      {
        std::lock_guard lock(mu);
        const auto by_body = [&](const auto& entry) { return request.body.find(entry.first) != std::string::npos; };
        const auto set_aside = std::find_if(matched.begin(), matched.end(), by_body);
        const auto standing_body = std::find_if(standing_bodies.begin(), standing_bodies.end(), by_body);
        const auto by_target = [&](const auto& entry) { return request.target.find(entry.first) != std::string::npos; };
        const auto for_target = std::find_if(matched_targets.begin(), matched_targets.end(), by_target);
        const auto standing_answer = std::find_if(standing.begin(), standing.end(), by_target);
        received.push_back(std::move(request));
        if (set_aside != matched.end()) {
          response = std::move(set_aside->second);
          matched.erase(set_aside);
        } else if (for_target != matched_targets.end()) {
          response = std::move(for_target->second);
          matched_targets.erase(for_target);
        } else if (standing_body != standing_bodies.end()) {
          response = standing_body->second;
        } else if (standing_answer != standing.end()) {
          response = standing_answer->second;
        } else if (!script.empty()) {
          response = std::move(script.front());
          script.pop_front();
        }
      }
      arrived.notify_all();
      if (!response) {
        ScriptedResponse missing = ScriptedResponse::text(500, "no scripted response");
        missing.close_after = true;
        respond(fd, missing);
        break;
      }
      if (!respond(fd, *response)) break;
    }
    close_connection(fd);
  }
};

ScriptedHttpServer::ScriptedHttpServer(std::optional<ScriptedTls> tls) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  if (tls) {
    // TLS writes go through write(2), which would raise SIGPIPE on a client gone away.
    std::signal(SIGPIPE, SIG_IGN);
    s.tls_context = SSL_CTX_new(TLS_server_method());
    if (s.tls_context == nullptr ||
        SSL_CTX_use_certificate_chain_file(s.tls_context, tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(s.tls_context, tls->key.c_str(), SSL_FILETYPE_PEM) != 1)
      std::abort();
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
  s.wake_read = pipe_fds[0];
  s.wake_write = pipe_fds[1];
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) std::abort();
  const int one = 1;
  ::setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  if (::listen(s.listen_fd, 64) != 0) std::abort();
  socklen_t length = sizeof address;
  ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
  s.port = ntohs(address.sin_port);
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  Impl& s = *impl_;
  s.stopping = true;
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(s.wake_write, &byte, 1);
  s.acceptor.join();
  std::vector<std::thread> handlers;
  {
    std::lock_guard lock(s.mu);
    for (const int fd : s.open_fds) ::shutdown(fd, SHUT_RDWR);
    handlers.swap(s.handlers);
  }
  for (auto& t : handlers) t.join();
  ::close(s.listen_fd);
  ::close(s.wake_read);
  ::close(s.wake_write);
  if (s.tls_context != nullptr) SSL_CTX_free(s.tls_context);
}

std::uint16_t ScriptedHttpServer::port() const { return impl_->port; }

std::string ScriptedHttpServer::url(std::string_view path) const {
  return fmt::format("{}://{}{}", impl_->tls_context != nullptr ? "https" : "http", host(), path);
}

std::string ScriptedHttpServer::host() const { return fmt::format("127.0.0.1:{}", impl_->port);
}

void ScriptedHttpServer::push(ScriptedResponse response) {
  std::lock_guard lock(impl_->mu);
  impl_->script.push_back(std::move(response));
}

void ScriptedHttpServer::push_for(std::string body_part, ScriptedResponse response) {
  std::lock_guard lock(impl_->mu);
  impl_->matched.emplace_back(std::move(body_part), std::move(response));
}

void ScriptedHttpServer::push_for_target(std::string target_part, ScriptedResponse response) {
  std::lock_guard lock(impl_->mu);
  impl_->matched_targets.emplace_back(std::move(target_part), std::move(response));
}

void ScriptedHttpServer::answer_target(std::string target_part, ScriptedResponse response) {
  std::lock_guard lock(impl_->mu);
  impl_->standing.emplace_back(std::move(target_part), std::move(response));
}

void ScriptedHttpServer::answer_body(std::string body_part, ScriptedResponse response) {
  std::lock_guard lock(impl_->mu);
  impl_->standing_bodies.emplace_back(std::move(body_part), std::move(response));
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received;
}

bool ScriptedHttpServer::wait_for_requests(std::size_t count,
                                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->received.size() >= count; });
}

std::size_t ScriptedHttpServer::connection_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

}  // namespace zelt::http::testing
