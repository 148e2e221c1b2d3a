#include "ai/browser/browser_guard.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/text_case.hpp"

namespace zelt::browser {
namespace {

// An address in one written form: IPv4 dotted (also for an IPv4-mapped IPv6 address), IPv6 as
// inet_ntop writes it; nothing for a text that is no address.
std::optional<std::string> canonical_address(std::string_view text) {
  std::string address(text);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  std::array<unsigned char, 4> v4{};
  char out[INET6_ADDRSTRLEN] = {0};
  if (::inet_pton(AF_INET, address.c_str(), v4.data()) == 1) {
    ::inet_ntop(AF_INET, v4.data(), out, sizeof out);
    return std::string(out);
  }
  std::array<unsigned char, 16> v6{};
  if (::inet_pton(AF_INET6, address.c_str(), v6.data()) != 1) return std::nullopt;
  static constexpr std::array<unsigned char, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(v6.data(), kMapped.data(), kMapped.size()) == 0) {
    ::inet_ntop(AF_INET, v6.data() + 12, out, sizeof out);
    return std::string(out);
  }
  ::inet_ntop(AF_INET6, v6.data(), out, sizeof out);
  return std::string(out);
}

struct ListenAddress {
  std::string address;  // canonical
  std::uint16_t port = 0;
};

// "a.b.c.d:port" or "[v6]:port".
std::optional<ListenAddress> parse_listen_address(std::string_view bind) {
  const auto colon = bind.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view port_text = bind.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535)
    return std::nullopt;
  auto address = canonical_address(bind.substr(0, colon));
  if (!address) return std::nullopt;
  return ListenAddress{std::move(*address), static_cast<std::uint16_t>(port)};
}

// The addresses of this machine's interfaces, canonical.
std::vector<std::string> local_interface_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {0};
    if (a->ifa_addr->sa_family == AF_INET)
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    else if (a->ifa_addr->sa_family == AF_INET6)
      ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
    else
      continue;
    if (auto canonical = canonical_address(text)) out.push_back(std::move(*canonical));
  }
  ::freeifaddrs(list);
  return out;
}

// Whether a connection to `address` stays on this machine, where the agent's server listens on
// `listen`.
bool on_this_machine(const std::string& address, const ListenAddress& listen,
                     const std::vector<std::string>& interfaces) {
  if (address == listen.address || address == "0.0.0.0" || address == "::" || address == "::1") return true;
  if (address.starts_with("127.")) return true;
  for (const auto& local : interfaces)
    if (address == local) return true;
  return false;
}

bool reaches_own_server(const web::GuardedHost& target, const ListenAddress& listen,
                        const web::HostResolver& resolver) {
  if (target.port != listen.port) return false;
  std::vector<std::string> addresses = target.addresses;
  if (addresses.empty()) {
    if (auto literal = canonical_address(target.host)) {
      addresses.push_back(std::move(*literal));
    } else {
      // An allow-listed name was let through unresolved: resolve it here, and take a name that
      // does not resolve as this machine, since the browser may still reach it.
      auto resolved = resolver.resolve(target.host, target.port);
      if (!resolved || resolved->empty()) return true;
      addresses = std::move(*resolved);
    }
  }
  const auto interfaces = local_interface_addresses();
  for (const auto& raw : addresses) {
    const auto address = canonical_address(raw);
    if (!address || on_this_machine(*address, listen, interfaces)) return true;
  }
  return false;
}

bool needs_no_network(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = base::ascii_lower(url.substr(0, colon));
  return scheme == "data" || scheme == "blob" || scheme == "about";
}

}  // namespace

std::expected<void, std::string> check_browser_request(std::string_view url, const BrowserGuard& guard) {
  if (needs_no_network(url)) return {};
  const web::HostResolver& resolver = guard.fetch.resolver != nullptr ? *guard.fetch.resolver : web::system_resolver();
  auto target = web::guard_url(url, guard.fetch.allowlist, resolver);
  if (!target) return std::unexpected(std::move(target).error());
  if (!guard.own_server) return {};
  const auto listen = parse_listen_address(*guard.own_server);
  if (!listen) return {};
  if (reaches_own_server(*target, *listen, resolver))
    return std::unexpected(
        web::internal_address_refusal(fmt::format("{}:{} 为本程序自身的服务", target->host, target->port)));
  return {};
}

}  // namespace zelt::browser
