#include "ai/web_console/page/console_page.hpp"

#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/http/remote_listener.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "ai/web_console/page/console_assets.inc"
#include "base/net_address.hpp"

#ifndef ZELT_CONSOLE_CDN_ORIGIN
#define ZELT_CONSOLE_CDN_ORIGIN "https://cdn.jsdelivr.net"
#endif
#ifndef ZELT_CONSOLE_FONT_CSS_ORIGIN
#define ZELT_CONSOLE_FONT_CSS_ORIGIN "https://fonts.googleapis.com"
#endif
#ifndef ZELT_CONSOLE_FONT_FILE_ORIGIN
#define ZELT_CONSOLE_FONT_FILE_ORIGIN "https://fonts.gstatic.com"
#endif

namespace zelt::web_console {

namespace {

bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

std::string origin_from(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && is_console_origin(value)) return value;
  return fallback;
}

// Appends a literal piece of the shell with the origins written in for its {{cdn}},
// {{font_css}} and {{font_file}}.
void append_piece(std::string& out, std::string_view piece, const ConsoleOrigins& origins) {
  const struct {
    std::string_view token;
    const std::string& value;
  } tokens[] = {{"{{cdn}}", origins.cdn}, {"{{font_css}}", origins.font_stylesheet},
                {"{{font_file}}", origins.font_files}};
  for (std::size_t at = 0;;) {
    const std::size_t open = piece.find("{{", at);
    if (open == std::string_view::npos) {
      out.append(piece.substr(at));
      return;
    }
    out.append(piece.substr(at, open - at));
    at = open;
    for (const auto& t : tokens) {
      if (piece.substr(open).starts_with(t.token)) {
        out.append(t.value);
        at = open + t.token.size();
        break;
      }
    }
    if (at == open) {  // braces of the page's own text
      out.append("{{");
      at = open + 2;
    }
  }
}

}  // namespace

bool is_console_origin(std::string_view text) {
  std::string_view host;
  bool loopback_only = false;
  if (text.starts_with("https://")) {
    host = text.substr(8);
  } else if (text.starts_with("http://")) {
    host = text.substr(7);
    loopback_only = true;
  } else {
    return false;
  }
  std::string_view name = host;
  if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (const char c : port)
      if (c < '0' || c > '9') return false;
  }
  if (name.empty()) return false;
  for (const char c : name)
    if (!is_host_character(c)) return false;
  return !loopback_only || name == "localhost" || base::is_loopback_address(name);
}

ConsoleOrigins console_origins() {
  return {origin_from("ZELT_AGENT_CONSOLE_CDN_ORIGIN", ZELT_CONSOLE_CDN_ORIGIN),
          origin_from("ZELT_AGENT_CONSOLE_FONT_CSS_ORIGIN", ZELT_CONSOLE_FONT_CSS_ORIGIN),
          origin_from("ZELT_AGENT_CONSOLE_FONT_FILE_ORIGIN", ZELT_CONSOLE_FONT_FILE_ORIGIN)};
}

std::string console_content_security_policy(const ConsoleOrigins& origins) {
  return fmt::format(
      "default-src 'self'; script-src 'self' 'unsafe-inline' {0}; style-src 'self' 'unsafe-inline' {0} {1}; "
      "font-src {2} {0} data:; img-src 'self' data: blob: https:; connect-src 'self'; object-src 'none'; "
      "base-uri 'none'; frame-ancestors 'none'; form-action 'self'",
      origins.cdn, origins.font_stylesheet, origins.font_files);
}

std::string render_console_page(std::uint16_t port, std::string_view address, const ConsoleOrigins& origins) {
  using namespace console_assets;
  const std::string policy = console_content_security_policy(origins);
  const std::string logo = secret_guard::base64_encode(kLogoPng);
  const std::string port_text = std::to_string(port);
  const std::string_view inserted[] = {policy, kStylesheet, logo, address, port_text, kStringTable, kApplication};
  std::size_t size = 0;
  for (const auto piece : kShellPieces) size += piece.size() + 64;
  for (const auto text : inserted) size += text.size();
  std::string page;
  page.reserve(size);
  for (std::size_t i = 0; i < kShellPieces.size(); ++i) {
    append_piece(page, kShellPieces[i], origins);
    if (i < std::size(inserted)) page.append(inserted[i]);
  }
  return page;
}

std::string console_page_reply(std::uint16_t port) {
  const ConsoleOrigins origins = console_origins();
  const std::string page = render_console_page(port, remote_http::detect_lan_address(), origins);
  std::string reply = fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Security-Policy: {}\r\n"
      "X-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\nReferrer-Policy: no-referrer\r\n"
      "Content-Length: {}\r\n\r\n",
      console_content_security_policy(origins), page.size());
  reply.append(page);
  return reply;
}

std::vector<remote_http::RemoteRoute> console_page_routes() {
  std::vector<remote_http::RemoteRoute> rows;
  for (const char* target : {"/", "/ping", "/admin"}) {
    rows.push_back({"GET", target, remote_http::RemoteMatch::Exact,
                    [](const remote_http::RemoteRequest&, remote_http::RemoteStream& stream) {
                      // The port as the configuration gives it now, so a changed `remote_port`
                      // shows before the listener is restarted.
                      const std::uint16_t port = config_store::current_ai_config().remote.remote_port;
                      stream.write_all(console_page_reply(port));
                    }});
  }
  return rows;
}

}  // namespace zelt::web_console
