// The request and response values of the shared HTTP client: plain aggregates that the caller
// fills and owns. Header names keep the case they were given; lookups ignore ASCII case.
#pragma once

#include <chrono>
#include <cstddef>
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

// The value of the first header called `name` (ASCII case ignored), or nothing.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// A stall guard: the exchange fails with a time-out when fewer than `bytes_per_second` bytes
// arrive per second for `period`.
struct StallLimit {
  std::size_t bytes_per_second = 1;
  std::chrono::milliseconds period{0};
};

struct HttpRequest {
  Method method = Method::Get;
  // Absolute http:// or https:// address. Other schemes are refused.
  std::string url;
  // Sent in this order, after the client's own. A header given here with an empty value is sent
  // as "Name:" (curl would otherwise drop it).
  Headers headers;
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
