// The web console page: one self-contained HTML document (shell, stylesheet, logo, string table
// and application, all compiled into the program) built afresh for every request, so the address
// and port in its footer are current. Both servers serve it: the main server at GET /admin and the
// remote listener at GET "/", "/ping" and "/admin". Pure apart from the outward-address probe;
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/remote/http/remote_frame.hpp"

namespace zelt::web_console {

// The three public origins the page loads from: the script and style CDN, the web-font
// stylesheet and the font files. Each is "https://host[:port]" (or "http://" for a loopback host,
// for a stand-in on this machine), with no path.
struct ConsoleOrigins {
  std::string cdn;
  std::string font_stylesheet;
  std::string font_files;
};

// The origins in force: ZELT_AGENT_CONSOLE_CDN_ORIGIN, ZELT_AGENT_CONSOLE_FONT_CSS_ORIGIN and
// ZELT_AGENT_CONSOLE_FONT_FILE_ORIGIN, read on every call, each falling back to the build's public
// default when unset or not an origin of the form above (the value lands in the page and its
// policy, so nothing else is let through).
ConsoleOrigins console_origins();

// Whether `text` is an origin the page may name (the form of ConsoleOrigins).
bool is_console_origin(std::string_view text);

// The page's Content-Security-Policy: ten directives, the same text in the meta element and in
// both servers' reply header.
std::string console_content_security_policy(const ConsoleOrigins& origins);

// The page for a server on `port` whose footer names `address` (as given: an IPv6 address
// without brackets), with `origins`; the servers pass detect_lan_address() and the origins they
// also put in the policy header. The assets are inserted byte for byte; nothing is escaped.
std::string render_console_page(std::uint16_t port, std::string_view address, const ConsoleOrigins& origins);

// The remote listener's whole answer: status line, the six headers in their order (type, policy,
// nosniff, DENY framing, no referrer, Content-Length in bytes), an empty line and the page.
std::string console_page_reply(std::uint16_t port);

// The remote listener's page rows: GET "/", "/ping" and "/admin", matched exactly (a query or a
// trailing slash is another target), answering the page for the current configuration's
// `remote_port`.
std::vector<remote_http::RemoteRoute> console_page_routes();

}  // namespace zelt::web_console
