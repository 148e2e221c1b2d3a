// The request and response values of the shared HTTP client: plain aggregates that the caller
// fills and owns. Header names keep the case they were given; lookups ignore ASCII case.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::http {

enum class Method { Get, Head, Post, Put, Patch, Delete };

// The request-line word of `method` ("GET", "POST", ...).
std::string_view method_word(Method method);

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// The standard reason phrase of an HTTP status code ("Forbidden" for 403), or nothing for a code
// without one.
std::optional<std::string_view> reason_phrase(int status);

// The status code, a space and its reason phrase ("503 Service Unavailable"); "<unknown status
// code>" in place of the phrase for a code without one.
std::string status_text(int status);

// The value of the first header called `name` (ASCII case ignored), or nothing.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// A stall guard: the exchange fails with a time-out when fewer than `bytes_per_second` bytes
// arrive per second for `period`.
struct StallLimit {
  std::size_t bytes_per_second = 1;
  std::chrono::milliseconds period{0};
};

// The addresses a host name is connected to instead of asking the name resolver (curl's resolve
// list): a caller that has checked the addresses of a name pins them, so a second lookup cannot
// answer differently. `host` is compared without regard to ASCII case; `addresses` are numeric
// IPv4 or IPv6 texts (without brackets).
struct HostPin {
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::string> addresses;
  bool operator==(const HostPin&) const = default;
};

// What a redirect hook lets the next hop do: follow, with these pins for its host (none when the
// hook checked nothing that needs pinning).
struct RedirectFollow {
  std::vector<HostPin> pins;
};

// Asked before each redirect is followed, with the absolute target address and how many redirects
// of this exchange were followed before. A refusal text ends the exchange with a `Refused` error
// carrying that text; nothing is sent to the refused target. Runs on the calling thread.
using RedirectHook =
    std::function<std::expected<RedirectFollow, std::string>(std::string_view target, int followed)>;

// Whether a TLS peer's certificate must be valid for its name (the default), or any certificate
// is accepted (a caller's explicit choice for a self-signed site).
enum class CertificateCheck { Verify, AcceptInvalid };

struct HttpRequest {
  Method method = Method::Get;
  // Absolute http:// or https:// address. Other schemes are refused.
  std::string url;
  // Sent in this order, after the client's own. A header given here with an empty value is sent
  // as "Name:" (curl would otherwise drop it). A name or value holding CR, LF or NUL is refused
  // (`InvalidRequest`) before anything is sent, since it would split the header.
  Headers headers;
  // Whether the HTTP library's own "Accept: */*" goes out when `headers` set no Accept; a peer
  // that must see only the headers given here clears it.
  bool library_accept = true;
  // Sent as the body for every method but GET and HEAD (an empty body is sent as length 0).
  std::string body;
  // Bound on the whole exchange, connecting to the last body byte; the client's default when
  // absent. Zero means no bound.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<StallLimit> stall_limit;
  // A blocking call fails with `TooLarge` once the body grows beyond this; no bound when absent.
  std::optional<std::size_t> max_response_bytes;
  // Redirects followed (http and https only); 0 answers the 3xx response itself.
  int max_redirects = 10;
  // When set, the client follows redirects itself (up to `max_redirects`) and asks the hook before
  // each one. 301, 302 and 303 turn a request with a body into a GET without one (303 any method
  // but HEAD). Without a hook, a request carrying credentials (Authorization, Cookie,
  // Proxy-Authorization, PRIVATE-TOKEN) is followed the same way by the client itself. On both
  // roads those credential headers are dropped when the target's origin differs.
  RedirectHook redirect_hook;
  // Pins for the hosts of this request (the first hop; later hops take the hook's pins). A pinned
  // request never reuses a pooled connection made without the same pins.
  std::vector<HostPin> pinned_addresses;
  CertificateCheck certificate_check = CertificateCheck::Verify;
  // Polled on the calling thread while the exchange waits for the network (at the client's poll
  // interval, 50 ms by default) and between body pieces; returning true ends the exchange with a
  // `Cancelled` error. May be empty.
  std::function<bool()> should_abort;
};

// The final response's status line and headers (interim 1xx and followed redirects left out).
struct ResponseHead {
  int status = 0;
  Headers headers;
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;

  bool is_success() const { return status >= 200 && status <= 299; }
};

}  // namespace zelt::http
