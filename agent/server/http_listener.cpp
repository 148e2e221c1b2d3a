#include "agent/server/http_listener.hpp"

#include <csignal>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "agent/server/http_listener_impl.hpp"
#include "base/platform/child_process.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::server {

using namespace listener_detail;

std::string https_redirect_reply(std::string_view received, std::string_view local_host) {
  const std::string text = base::decode_utf8_lossy(received);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  std::string_view path = "/";
  if (!lines.empty()) {
    const auto words = base::split_unicode_space(lines.front());
    if (words.size() > 1 && words[1].starts_with('/')) path = words[1];
  }
  std::string_view host = local_host;
  for (const std::string_view line : lines) {
    const std::size_t colon = line.find(':');
    if (colon != 4) continue;
    std::string name(line.substr(0, 4));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "host") continue;
    host = base::trim_unicode_space(line.substr(5));
    break;
  }
  const std::string location = fmt::format("https://{}{}", host, path);
  std::string escaped;
  for (const char c : location) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  const std::string body = fmt::format(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>请使用 HTTPS：<a href=\"{0}\">{0}</a></body></html>",
      escaped);
  return fmt::format(
      "HTTP/1.1 301 Moved Permanently\r\nLocation: {}\r\nContent-Type: text/html; charset=utf-8\r\n"
      "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      location, body.size(), body);
}

void HttpListener::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      (void)platform::keep_from_children(socket.native_handle());
      if (options.tls)
        start_tls_connection(*this, std::move(socket));
      else
        start_plain_connection(*this, std::move(socket));
    }
    accept();  // an accept error is dropped: the next connection is accepted at once
  });
}

void HttpListener::Impl::sweep_idle() {
  idle_timer.expires_after(std::chrono::seconds(1));
  idle_timer.async_wait([this](error_code ec) {
    if (ec || stopping) return;
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<ConnectionBase>> open;
    {
      std::lock_guard lock(mu);
      open.assign(connections.begin(), connections.end());
    }
    for (const auto& c : open) c->close_if_idle(now);
    sweep_idle();
  });
}

void HttpListener::Impl::begin_shutdown() {
  if (stopping.exchange(true)) return;
  error_code ec;
  acceptor.close(ec);
  signals.cancel(ec);
  idle_timer.cancel();
  std::vector<std::shared_ptr<ConnectionBase>> open;
  {
    std::lock_guard lock(mu);
    open.assign(connections.begin(), connections.end());
  }
  for (const auto& c : open) c->stop_when_idle();
  drain(std::chrono::steady_clock::now() + options.drain_limit);
}

// Waits (on the event loop, never blocking it) until every connection has ended or the limit
// has passed, then closes what is left and lets the loop run out.
void HttpListener::Impl::drain(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::shared_ptr<ConnectionBase>> open;
  {
    std::lock_guard lock(mu);
    open.assign(connections.begin(), connections.end());
  }
  if (open.empty() || std::chrono::steady_clock::now() >= deadline) {
    for (const auto& c : open) c->close_now();
    keep_running.reset();
    return;
  }
  drain_timer.expires_after(std::chrono::milliseconds(20));
  drain_timer.async_wait([this, deadline](error_code) { drain(deadline); });
}

HttpListener::HttpListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpListener::~HttpListener() {
  if (impl_) impl_->workers.join();
}

Result<std::unique_ptr<HttpListener>> HttpListener::bind(const SocketAddress& address,
                                                         std::function<Response(Request&)> handler,
                                                         ListenerOptions options,
                                                         std::function<bool(const Request&)> may_block) {
  auto impl = std::make_unique<Impl>(options);
  impl->handler = std::move(handler);
  impl->may_block = std::move(may_block);
  error_code ec;
  const asio::ip::address ip = asio::ip::make_address(address.address, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  const tcp::endpoint endpoint(ip, address.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // The commands and servers this program starts must not hold its port (nor, below, its clients'
  // connections) open after it has ended.
  if (!ec) (void)platform::keep_from_children(impl->acceptor.native_handle());
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  return std::unique_ptr<HttpListener>(new HttpListener(std::move(impl)));
}

std::uint16_t HttpListener::port() const {
  error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

void HttpListener::serve(std::function<void()> on_signal) {
  Impl& impl = *impl_;
  impl.on_signal = std::move(on_signal);
  impl.keep_running.emplace(impl.ioc.get_executor());
  error_code ec;
  impl.signals.add(SIGINT, ec);
  impl.signals.add(SIGTERM, ec);
  impl.signals.async_wait([&impl](error_code wait_error, int) {
    if (wait_error || impl.stopping) return;
    if (impl.on_signal) impl.on_signal();
    impl.begin_shutdown();
  });
  if (impl.options.tls) log::info("zelt_agent_server", "同端口 HTTP → HTTPS 自动跳转已启用");
  impl.accept();
  impl.sweep_idle();

  std::vector<std::thread> extra;
  for (unsigned i = 1; i < impl.options.network_threads; ++i) extra.emplace_back([&impl] { impl.ioc.run(); });
  impl.ioc.run();
  for (auto& t : extra) t.join();
  impl.workers.join();
  // Every connection is closed now, so each producer sees its sink closed and ends.
  std::unique_lock lock(impl.mu);
  impl.producers_done.wait(lock, [&impl] { return impl.producers == 0; });
}

void HttpListener::shutdown() {
  asio::post(impl_->ioc, [impl = impl_.get()] { impl->begin_shutdown(); });
}

}  // namespace zelt::server
