#include "ai/web/address_guard.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <charconv>
#include <cstring>
#include <memory>

#include "base/http/curl_library.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::web {

namespace {

class SystemResolver final : public HostResolver {
 public:
  std::expected<std::vector<std::string>, std::string> resolve(const std::string& host,
                                                                std::uint16_t port) const override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) return std::unexpected(std::string(::gai_strerror(rc)));
    std::vector<std::string> out;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      char text[INET6_ADDRSTRLEN] = {0};
      if (a->ai_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
      else if (a->ai_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
      else
        continue;
      out.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return out;
  }
};

bool ipv4_internal(const std::array<std::uint8_t, 4>& a) {
  if (a[0] == 10 || a[0] == 127 || a[0] == 100) return true;
  if (a[0] == 172 && a[1] >= 16 && a[1] <= 31) return true;
  if (a[0] == 192 && a[1] == 168) return true;
  if (a[0] == 169 && a[1] == 254) return true;
  if (a == std::array<std::uint8_t, 4>{0, 0, 0, 0}) return true;
  if (a == std::array<std::uint8_t, 4>{255, 255, 255, 255}) return true;
  if (a[0] == 192 && a[1] == 0 && a[2] == 2) return true;
  if (a[0] == 198 && a[1] == 51 && a[2] == 100) return true;
  if (a[0] == 203 && a[1] == 0 && a[2] == 113) return true;
  return false;
}

bool ipv6_internal(const std::array<std::uint8_t, 16>& a) {
  const auto zero_until = [&](std::size_t end) {
    for (std::size_t k = 0; k < end; ++k)
      if (a[k] != 0) return false;
    return true;
  };
  const std::array<std::uint8_t, 4> tail{a[12], a[13], a[14], a[15]};
  if (zero_until(15) && (a[15] == 0 || a[15] == 1)) return true;  // :: and ::1
  if ((a[0] & 0xFE) == 0xFC) return true;                          // fc00::/7
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true;          // fe80::/10
  // Addresses that carry an IPv4 address reach that address: judge them by it.
  if (zero_until(10) && a[10] == 0xFF && a[11] == 0xFF) return ipv4_internal(tail);  // mapped
  if (zero_until(12)) return ipv4_internal(tail);                                      // compatible
  static constexpr std::array<std::uint8_t, 12> kNat64{0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(a.data(), kNat64.data(), kNat64.size()) == 0) return ipv4_internal(tail);
  return false;
}

bool allowlisted(const std::string& host, std::span<const std::string> allowlist) {
  for (const std::string& raw : allowlist) {
    std::string_view entry = base::trim_unicode_space(raw);
    while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (entry.empty()) continue;
    const std::string name = base::ascii_lower(entry);
    if (host == name) return true;
    if (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.')
      return true;
  }
  return false;
}

struct UrlHandle {
  const http::CurlLibrary& curl;
  CURLU* u = curl.url();
  ~UrlHandle() { curl.url_cleanup(u); }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl.url_get(u, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl.free(text);
    return out;
  }
};

std::uint16_t default_port(const std::string& scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 80;
}

}  // namespace

std::string internal_address_refusal(std::string_view detail) {
  return "目标为内网/本机地址（" + std::string(detail) +
         "），已阻止——仅允许公网地址。确需访问内网请将域名加入 web_search.fetch_ssrf_allowlist 白名单。";
}

const HostResolver& system_resolver() {
  static const SystemResolver resolver;
  return resolver;
}

bool is_internal_address(std::string_view address) {
  const std::string text(address);
  std::array<std::uint8_t, 4> v4{};
  if (::inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return ipv4_internal(v4);
  std::array<std::uint8_t, 16> v6{};
  if (::inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return ipv6_internal(v6);
  return true;
}

std::expected<GuardedHost, std::string> guard_url(std::string_view url,
                                                  std::span<const std::string> allowlist,
                                                  const HostResolver& resolver) {
  const auto& library = http::curl_library();
  if (!library) return std::unexpected("URL 解析失败: " + library.error().message);
  UrlHandle parsed{**library};
  if (parsed.u == nullptr) return std::unexpected(std::string("URL 解析失败: out of memory"));
  const std::string text(url);
  const CURLUcode rc = parsed.curl.url_set(parsed.u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  // A scheme without "//" (mailto:, data:) or an empty authority names no host.
  if (rc == CURLUE_BAD_SLASHES || rc == CURLUE_NO_HOST) return std::unexpected(std::string("URL 缺少主机名"));
  if (rc != CURLUE_OK) return std::unexpected("URL 解析失败: " + std::string(parsed.curl.url_strerror(rc)));
  std::optional<std::string> host = parsed.get(CURLUPART_HOST, CURLU_PUNYCODE);
  if (!host) host = parsed.get(CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(std::string("URL 缺少主机名"));

  GuardedHost guarded;
  guarded.host = base::ascii_lower(*host);
  const std::string scheme = base::ascii_lower(parsed.get(CURLUPART_SCHEME).value_or(""));
  guarded.port = default_port(scheme);
  if (const auto port = parsed.get(CURLUPART_PORT)) {
    // curl has checked it: decimal digits, at most 65535.
    unsigned value = 0;
    std::from_chars(port->data(), port->data() + port->size(), value);
    guarded.port = static_cast<std::uint16_t>(value);
  }

  if (allowlisted(guarded.host, allowlist)) return guarded;

  // Address literals are judged as they are; a bracketed IPv6 literal is classified, not resolved.
  std::string literal = guarded.host;
  if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']') {
    literal = literal.substr(1, literal.size() - 2);
    std::array<std::uint8_t, 16> v6{};
    if (::inet_pton(AF_INET6, literal.c_str(), v6.data()) == 1) {
      char canonical[INET6_ADDRSTRLEN] = {0};
      ::inet_ntop(AF_INET6, v6.data(), canonical, sizeof canonical);
      if (ipv6_internal(v6)) return std::unexpected(internal_address_refusal(canonical));
      return guarded;
    }
  }
  std::array<std::uint8_t, 4> v4{};
  if (::inet_pton(AF_INET, literal.c_str(), v4.data()) == 1) {
    if (ipv4_internal(v4)) return std::unexpected(internal_address_refusal(literal));
    return guarded;
  }

  auto addresses = resolver.resolve(guarded.host, guarded.port);
  if (!addresses) return std::unexpected("DNS 解析失败: " + addresses.error());
  if (addresses->empty()) return std::unexpected(std::string("DNS 未返回任何地址"));
  for (const std::string& a : *addresses) {
    if (!is_internal_address(a)) continue;
    std::string all;
    for (const std::string& each : *addresses) all += (all.empty() ? "" : ", ") + each;
    return std::unexpected(internal_address_refusal(all + "（含内网 " + a + "）"));
  }
  guarded.addresses = std::move(*addresses);
  return guarded;
}

std::expected<void, std::string> check_url_not_private(std::string_view url,
                                                       std::span<const std::string> allowlist,
                                                       const HostResolver& resolver) {
  auto guarded = guard_url(url, allowlist, resolver);
  if (!guarded) return std::unexpected(std::move(guarded).error());
  return {};
}

http::RedirectHook redirect_guard_policy(std::vector<std::string> allowlist, const HostResolver& resolver) {
  return [allowlist = std::move(allowlist), &resolver](
             std::string_view target, int followed) -> std::expected<http::RedirectFollow, std::string> {
    if (followed >= kMaxWebRedirects) return std::unexpected(std::string(kTooManyRedirectsText));
    auto guarded = guard_url(target, allowlist, resolver);
    if (!guarded) return std::unexpected(std::move(guarded).error());
    http::RedirectFollow follow;
    if (!guarded->addresses.empty())
      follow.pins.push_back(http::HostPin{guarded->host, guarded->port, guarded->addresses});
    return follow;
  };
}

}  // namespace zelt::web
