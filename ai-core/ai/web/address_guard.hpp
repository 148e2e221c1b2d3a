// The internal-address guard of the web tools: a URL that the model gave may be fetched only when
// its host is public (not loopback, private, link-local, unique-local, documentation, broadcast
// or carrier-grade) or named by the user's allowlist (`web_search.fetch_ssrf_allowlist`). Host
// names are resolved through an injected resolver; the addresses it checked are handed back so
// the request can be pinned to them. URLs are read with curl's URL parser, the one the HTTP
// client uses, so the guard and the client see the same host. Stateless; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/http_message.hpp"

namespace zelt::web {

// Resolves host names for the guard; tests give a name public and private addresses without DNS.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // The numeric addresses (IPv4 dotted, IPv6 without brackets) of `host` for `port`, in the
  // resolver's order, or the resolver's error text. Blocks the calling thread.
  virtual std::expected<std::vector<std::string>, std::string> resolve(const std::string& host,
                                                                        std::uint16_t port) const = 0;
};

// The system resolver (getaddrinfo, stream sockets).
const HostResolver& system_resolver();

// Whether a numeric address is internal: IPv4 10/8, 127/8, 172.16/12, 192.168/16, 169.254/16,
// 0.0.0.0, 255.255.255.255, 192.0.2/24, 198.51.100/24, 203.0.113/24 and all of 100/8; IPv6 ::,
// ::1, fc00::/7, fe80::/10, and addresses that carry an IPv4 address (::ffff:a.b.c.d,
// ::a.b.c.d, 64:ff9b::a.b.c.d) by that IPv4 address. A text that is no address counts as
// internal.
bool is_internal_address(std::string_view address);

// The internal-address refusal shown to the model, naming `detail` (the address or addresses).
std::string internal_address_refusal(std::string_view detail);

// What the guard let through: the host (lower case, IDN names in their ASCII form), the port the
// request will use and the addresses it checked (empty when the host was allowlisted or an
// address literal, which need no pin).
struct GuardedHost {
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::string> addresses;
};

// Checks `url` as check_url_not_private does and returns what it checked.
std::expected<GuardedHost, std::string> guard_url(std::string_view url,
                                                  std::span<const std::string> allowlist,
                                                  const HostResolver& resolver);

// Nothing when `url` may be fetched; otherwise the text shown to the model: "URL 解析失败: …",
// "URL 缺少主机名", "DNS 解析失败: …", "DNS 未返回任何地址" or the internal-address refusal. An
// allowlist entry (trimmed, leading dots dropped, lower-cased) admits the host it names and its
// subdomains without any resolution.
std::expected<void, std::string> check_url_not_private(std::string_view url,
                                                       std::span<const std::string> allowlist,
                                                       const HostResolver& resolver = system_resolver());

// The most redirects the web tools follow, and the text of the one after them.
inline constexpr int kMaxWebRedirects = 5;
inline constexpr std::string_view kTooManyRedirectsText = "重定向次数过多（>5 跳），已停止";

// The redirect rule of the web tools for the HTTP client: the sixth redirect stops with
// kTooManyRedirectsText; every earlier target (the first included) goes through the guard with
// `allowlist` and is refused with its text, or followed pinned to the addresses it checked. The
// rule owns its copy of the list; `resolver` must outlive it.
http::RedirectHook redirect_guard_policy(std::vector<std::string> allowlist,
                                         const HostResolver& resolver = system_resolver());

}  // namespace zelt::web
