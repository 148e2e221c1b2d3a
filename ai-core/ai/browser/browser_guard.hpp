// What the browser may reach. Every request the browser helper makes (the pages it opens, each
// redirect, the resources and WebSockets of a page) is put to check_browser_request before it is
// sent: the web tools' public-address check with the user's allow-list, and never the agent's own
// server, whatever address names it, since a loopback server without a token asks no
// credential. Stateless; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ai/web/fetch_checked.hpp"

namespace zelt::browser {

struct BrowserGuard {
  // The allow-list (`web_search.fetch_ssrf_allowlist`) and resolver of the public-address check.
  web::FetchGuard fetch;
  // The agent server's listen address as its bind text writes it ("127.0.0.1:9876",
  // "[::1]:9876", "0.0.0.0:9876"); none when no server is known.
  std::optional<std::string> own_server;
};

// Nothing when the browser may send a request to `url`; otherwise the refusal text, the web
// tools' own ("URL 缺少主机名", "DNS 解析失败: …", the internal-address refusal, …). Addresses
// that need no network (data:, blob:, about:) pass. A request counts as one to the agent's own
// server when it goes to the server's port on an address of this machine (loopback, the
// unspecified address, the listen address or an address of a local interface); a host name
// that cannot be resolved at that port counts as one too.
std::expected<void, std::string> check_browser_request(std::string_view url, const BrowserGuard& guard);

}  // namespace zelt::browser
