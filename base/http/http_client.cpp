#include "base/http/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/http/curl_library.hpp"
#include "base/http/url_text.hpp"
#include "base/text_case.hpp"

namespace zelt::http {

namespace {

// One reusable exchange context. Each easy handle runs in its own multi handle so that the
// calling thread can wait in short slices (and poll `should_abort`) instead of blocking inside
// curl; the multi handle holds the connection cache, limited to the one connection it serves.
class Connection {
 public:
  explicit Connection(const CurlLibrary& curl)
      : curl_(curl), multi_(curl.multi_init()), easy_(curl.easy_init()) {
    if (multi_ != nullptr) curl_.multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 1L);
  }
  ~Connection() {
    if (easy_ != nullptr) curl_.easy_cleanup(easy_);
    if (multi_ != nullptr) curl_.multi_cleanup(multi_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool valid() const { return multi_ != nullptr && easy_ != nullptr; }
  CURLM* multi() const { return multi_; }
  CURL* easy() const { return easy_; }

 private:
  const CurlLibrary& curl_;
  CURLM* multi_;
  CURL* easy_;
};

struct CurlList {
  const CurlLibrary& curl;
  curl_slist* head = nullptr;
  ~CurlList() { curl.slist_free_all(head); }
  void add(const std::string& line) {
    if (curl_slist* next = curl.slist_append(head, line.c_str())) head = next;
  }
};

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one exchange, shared with curl's callbacks.
struct Exchange {
  const HttpRequest* request = nullptr;
  StreamReceiver* receiver = nullptr;  // streamed calls
  HttpResponse* response = nullptr;    // blocking calls
  int redirects_left = 0;
  // Set when the client follows redirects itself: a redirect head ends the hop, its Location kept.
  bool manual_redirects = false;
  std::optional<std::string> redirect_location;

  int current_status = 0;
  Headers current_headers;
  bool head_delivered = false;
  bool stopped_by_receiver = false;
  // Since when the receiver has wanted no more of the body (it returned Finish); the rest is read
  // and dropped.
  std::optional<std::chrono::steady_clock::time_point> finishing;
  bool cancelled = false;
  bool too_large = false;

  bool deliver_head(int status, Headers headers) {
    head_delivered = true;
    if (response != nullptr) {
      response->status = status;
      response->headers = std::move(headers);
      return true;
    }
    const ResponseHead head{status, std::move(headers)};
    return take_control(receiver->on_head(head));
  }

  bool take_control(StreamControl control) {
    switch (control) {
      case StreamControl::Continue:
        return true;
      case StreamControl::Stop:
        stopped_by_receiver = true;
        return false;
      case StreamControl::Finish:
        finishing = std::chrono::steady_clock::now();
        return true;
    }
    return true;
  }

  bool deliver_body(std::string_view piece) {
    if (request->should_abort && request->should_abort()) {
      cancelled = true;
      return false;
    }
    if (response != nullptr) {
      if (request->max_response_bytes &&
          response->body.size() + piece.size() > *request->max_response_bytes) {
        too_large = true;
        return false;
      }
      response->body.append(piece);
      return true;
    }
    if (finishing) return true;
    return take_control(receiver->on_body(piece));
  }
};

std::size_t on_header_line(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  const std::string_view line = trim_line_end(std::string_view(buffer, n));
  if (line.starts_with("HTTP/")) {
    // A new response head (an interim 1xx, a redirect, or the final one).
    x.current_headers.clear();
    x.current_status = 0;
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      int status = 0;
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        status = status * 10 + (line[i] - '0');
      x.current_status = status;
    }
    return n;
  }
  if (line.empty()) {
    if (x.current_status >= 100 && x.current_status <= 199) return n;
    if (x.manual_redirects) {
      if (x.request->max_redirects > 0 && is_followed_redirect(x.current_status)) {
        if (const auto location = find_header(x.current_headers, "Location")) {
          // Ends the hop before any of the redirect's body is read.
          x.redirect_location = std::string(*location);
          return 0;
        }
      }
    } else if (x.request->max_redirects > 0 && x.redirects_left > 0 &&
        is_followed_redirect(x.current_status) && find_header(x.current_headers, "Location")) {
      --x.redirects_left;  // curl follows it; the next head is the one that counts
      return n;
    }
    if (x.head_delivered) return n;  // trailers
    return x.deliver_head(x.current_status, std::move(x.current_headers)) ? n : 0;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !x.current_headers.empty()) {
    // An obsolete folded continuation of the previous header.
    x.current_headers.back().value.append(" ").append(trim_spaces(line));
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  x.current_headers.push_back(Header{std::string(trim_spaces(line.substr(0, colon))),
                                     std::string(trim_spaces(line.substr(colon + 1)))});
  return n;
}

std::size_t on_body_piece(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (!x.head_delivered) {
    // A response without a recognisable head: deliver what was read of it.
    if (!x.deliver_head(x.current_status, std::move(x.current_headers))) return 0;
  }
  return x.deliver_body(std::string_view(buffer, n)) ? n : 0;
}

TransportErrorKind classify_curl_failure(CURLcode code, bool response_started) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
      return TransportErrorKind::InvalidRequest;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_PROXY:
      return TransportErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportErrorKind::Timeout;
    case CURLE_SEND_ERROR:
      return response_started ? TransportErrorKind::Body : TransportErrorKind::Send;
    case CURLE_PARTIAL_FILE:
      return response_started ? TransportErrorKind::UnexpectedEnd : TransportErrorKind::Receive;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_READ_ERROR:
    case CURLE_WRITE_ERROR:
      return response_started ? TransportErrorKind::Body : TransportErrorKind::Receive;
    case CURLE_FILESIZE_EXCEEDED:
      return TransportErrorKind::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return TransportErrorKind::Cancelled;
    default:
      return TransportErrorKind::Other;
  }
}

TransportError make_error(TransportErrorKind kind, bool response_started, std::string cause) {
  TransportError e;
  e.kind = kind;
  e.response_started = response_started;
  e.message = std::string(transport_error_message(kind, response_started));
  e.cause = std::move(cause);
  return e;
}

// One request of an exchange: the first, or the next after a redirect the client follows itself.
struct Hop {
  std::string url;
  Method method = Method::Get;
  std::string body;
  Headers headers;
  std::vector<HostPin> pins;
};

bool same_header_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char l, unsigned char r) {
    return std::tolower(l) == std::tolower(r);
  });
}

// Headers that carry credentials: never sent on to another origin by a redirect.
bool is_credential_header(const Header& h) {
  return same_header_name(h.name, "Authorization") || same_header_name(h.name, "Cookie") ||
         same_header_name(h.name, "Proxy-Authorization") || same_header_name(h.name, "PRIVATE-TOKEN");
}

// A CR or LF would end the header line early and let the rest pass as a header of its own; curl
// writes the text as given.
bool splits_header_line(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// curl's resolve-list line "host:port:address,address" (IPv6 addresses in brackets).
std::string resolve_line(const HostPin& pin) {
  std::string line = base::ascii_lower(pin.host) + ":" + std::to_string(pin.port) + ":";
  for (std::size_t i = 0; i < pin.addresses.size(); ++i) {
    if (i > 0) line += ',';
    const std::string& a = pin.addresses[i];
    line += a.find(':') != std::string::npos ? "[" + a + "]" : a;
  }
  return line;
}

// The pool key: connections are shared only between requests of one origin made with the same
// pins and the same certificate check.
std::string pool_key(const Hop& hop, CertificateCheck check) {
  std::string key = url_origin_key(hop.url);
  for (const HostPin& pin : hop.pins) key += "|pin=" + resolve_line(pin);
  if (check == CertificateCheck::AcceptInvalid) key += "|insecure";
  return key;
}

}  // namespace

struct HttpClient::Impl {
  HttpClientOptions options;

  mutable std::mutex pool_mu;
  mutable std::map<std::string, std::vector<std::unique_ptr<Connection>>> idle;  // guarded by pool_mu

  std::unique_ptr<Connection> acquire(const CurlLibrary& curl, const std::string& key) const {
    {
      std::lock_guard lock(pool_mu);
      if (auto it = idle.find(key); it != idle.end() && !it->second.empty()) {
        auto c = std::move(it->second.back());
        it->second.pop_back();
        if (it->second.empty()) idle.erase(it);
        return c;
      }
    }
    return std::make_unique<Connection>(curl);
  }

  void release(const std::string& key, std::unique_ptr<Connection> c) const {
    std::lock_guard lock(pool_mu);
    auto& slot = idle[key];
    if (slot.size() < options.max_idle_per_host) slot.push_back(std::move(c));
    if (slot.empty()) idle.erase(key);
  }

  std::expected<void, TransportError> run(Exchange& x) const;
  std::expected<void, TransportError> run_hop(Exchange& x, const Hop& hop,
                                              std::chrono::milliseconds timeout) const;
};

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

HttpClient::~HttpClient() = default;

const HttpClientOptions& HttpClient::options() const { return impl_->options; }

std::size_t HttpClient::idle_connection_count() const {
  std::lock_guard lock(impl_->pool_mu);
  std::size_t n = 0;
  for (const auto& [key, list] : impl_->idle) n += list.size();
  return n;
}

std::expected<void, TransportError> HttpClient::Impl::run(Exchange& x) const {
  const HttpRequest& request = *x.request;
  Hop hop{request.url, request.method, request.body, request.headers, request.pinned_addresses};
  const auto timeout = request.timeout.value_or(options.timeout);
  if (std::ranges::any_of(request.headers, [](const Header& h) {
        return splits_header_line(h.name) || splits_header_line(h.value);
      }))
    return std::unexpected(make_error(TransportErrorKind::InvalidRequest, false,
                                      "a header name or value holds a line break or NUL"));
  // curl itself would carry custom credential headers to whatever host a redirect names.
  const bool follow_ourselves =
      request.redirect_hook || (request.max_redirects > 0 && std::ranges::any_of(request.headers, is_credential_header));
  if (!follow_ourselves) {
    x.redirects_left = request.max_redirects;
    return run_hop(x, hop, timeout);
  }

  // The client follows redirects itself so that the hook sees every target before a byte is
  // sent to it; the time-out bounds the whole chain.
  x.manual_redirects = true;
  const auto started = std::chrono::steady_clock::now();
  for (int followed = 0;; ++followed) {
    auto remaining = timeout;
    if (timeout.count() > 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      remaining = std::max(std::chrono::milliseconds(1), timeout - spent);
    }
    x.redirect_location.reset();
    x.current_status = 0;
    x.current_headers.clear();
    if (auto done = run_hop(x, hop, remaining); !done) return done;
    if (!x.redirect_location) return {};

    const int status = x.current_status;
    const auto target = resolve_url(hop.url, *x.redirect_location);
    if (!target)
      return std::unexpected(
          make_error(TransportErrorKind::InvalidRequest, false, "redirect to an unreadable address"));
    if (followed >= request.max_redirects)
      return std::unexpected(make_error(TransportErrorKind::Other, false,
                                        "more than " + std::to_string(request.max_redirects) +
                                            " redirects"));
    auto verdict = request.redirect_hook ? request.redirect_hook(*target, followed)
                                         : std::expected<RedirectFollow, std::string>(RedirectFollow{});
    if (!verdict) {
      TransportError refused = make_error(TransportErrorKind::Refused, false, "");
      refused.message = std::move(verdict).error();
      return std::unexpected(std::move(refused));
    }

    const bool to_get = (status == 303 && hop.method != Method::Head) ||
                        ((status == 301 || status == 302) && hop.method == Method::Post);
    if (to_get) {
      hop.method = Method::Get;
      hop.body.clear();
      std::erase_if(hop.headers, [](const Header& h) {
        return same_header_name(h.name, "Content-Type") || same_header_name(h.name, "Content-Length");
      });
    }
    if (url_origin_key(*target) != url_origin_key(hop.url)) std::erase_if(hop.headers, is_credential_header);
    hop.url = *target;
    hop.pins = std::move(verdict->pins);
  }
}

std::expected<void, TransportError> HttpClient::Impl::run_hop(
    Exchange& x, const Hop& hop, std::chrono::milliseconds timeout) const {
  const HttpRequest& request = *x.request;
  if (!hop.url.starts_with("http://") && !hop.url.starts_with("https://") &&
      !hop.url.starts_with("HTTP://") && !hop.url.starts_with("HTTPS://"))
    return std::unexpected(
        make_error(TransportErrorKind::InvalidRequest, false, "only http and https addresses"));

  const auto& library = curl_library();
  if (!library) {
    TransportError unavailable = make_error(TransportErrorKind::Other, false, "");
    unavailable.message = library.error().message;
    return std::unexpected(std::move(unavailable));
  }
  const CurlLibrary& curl = **library;
  const std::string key = pool_key(hop, request.certificate_check);
  std::unique_ptr<Connection> connection = acquire(curl, key);
  if (!connection->valid())
    return std::unexpected(make_error(TransportErrorKind::Other, false, "curl handle unavailable"));
  CURL* easy = connection->easy();
  CURLM* multi = connection->multi();
  curl.easy_reset(easy);  // keeps the live connection, drops the previous exchange's options

  char error_text[CURL_ERROR_SIZE] = {0};
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl.easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  if (request.max_redirects > 0 && !x.manual_redirects) {
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  }

  switch (hop.method) {
    case Method::Get:
      curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
      break;
    case Method::Post:
    case Method::Put:
    case Method::Patch:
    case Method::Delete:
      curl.easy_setopt(easy, CURLOPT_POST, 1L);
      curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(hop.body.size()));
      curl.easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body.data());
      if (hop.method != Method::Post)
        curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, std::string(method_word(hop.method)).c_str());
      break;
  }

  CurlList headers{curl};
  headers.add("Expect:");  // no 100-continue round trip for large bodies
  if (!request.library_accept && !find_header(hop.headers, "Accept")) headers.add("Accept:");  // "Name:" removes it
  for (const Header& h : hop.headers)
    headers.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers.head);
  CurlList resolve{curl};
  for (const HostPin& pin : hop.pins) resolve.add(resolve_line(pin));
  if (resolve.head != nullptr) curl.easy_setopt(easy, CURLOPT_RESOLVE, resolve.head);
  if (!options.user_agent.empty() && !find_header(hop.headers, "User-Agent"))
    curl.easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());

  curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  const auto connect_timeout = request.connect_timeout.value_or(options.connect_timeout);
  curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  if (request.stall_limit && request.stall_limit->period.count() > 0) {
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(std::max<std::size_t>(request.stall_limit->bytes_per_second, 1)));
    const auto secs = std::max<long>(
        1, static_cast<long>((request.stall_limit->period.count() + 999) / 1000));
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, secs);
  }

  switch (options.proxy.mode) {
    case ProxyMode::FromEnvironment:
      break;
    case ProxyMode::None:
      curl.easy_setopt(easy, CURLOPT_PROXY, "");  // also overrides the environment
      break;
    case ProxyMode::Explicit:
      curl.easy_setopt(easy, CURLOPT_PROXY, options.proxy.url.c_str());
      break;
  }
  if (options.proxy.mode != ProxyMode::None && !options.proxy.no_proxy.empty())
    curl.easy_setopt(easy, CURLOPT_NOPROXY, options.proxy.no_proxy.c_str());

  const std::string ca_file = options.tls.ca_file ? options.tls.ca_file->string() : std::string();
  const std::string cert = options.tls.client_certificate ? options.tls.client_certificate->string()
                                                          : std::string();
  const std::string key_file = options.tls.client_key ? options.tls.client_key->string() : std::string();
  if (!ca_file.empty()) curl.easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
  if (!cert.empty()) {
    curl.easy_setopt(easy, CURLOPT_SSLCERT, cert.c_str());
    curl.easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
  }
  if (!key_file.empty()) curl.easy_setopt(easy, CURLOPT_SSLKEY, key_file.c_str());
  if (request.certificate_check == CertificateCheck::AcceptInvalid) {
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  }

  curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl.easy_setopt(easy, CURLOPT_HEADERDATA, &x);
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body_piece);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, &x);

  if (curl.multi_add_handle(multi, easy) != CURLM_OK)
    return std::unexpected(make_error(TransportErrorKind::Other, false, "curl multi handle refused"));

  CURLcode result = CURLE_OK;
  bool finished = false;
  const int poll_ms = static_cast<int>(std::max<long long>(1, options.poll_interval.count()));
  while (true) {
    int running = 0;
    if (curl.multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl.multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        finished = true;
      }
    }
    if (finished || running == 0 || x.stopped_by_receiver || x.cancelled || x.too_large) {
      finished = true;
      break;
    }
    if (request.should_abort && request.should_abort()) {
      x.cancelled = true;
      break;
    }
    int wait_ms = poll_ms;
    if (x.finishing) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(kFinishGrace -
                                                                     (std::chrono::steady_clock::now() - *x.finishing));
      if (left.count() <= 0) {
        x.stopped_by_receiver = true;  // the body did not end: the connection goes with the exchange
        finished = true;
        break;
      }
      wait_ms = std::min<int>(wait_ms, static_cast<int>(left.count()));
    }
    curl.multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }
  curl.multi_remove_handle(multi, easy);
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  if (x.redirect_location) return {};     // the hop ended at a redirect head; the connection is dropped
  if (x.stopped_by_receiver) return {};  // the connection was dropped with the exchange
  if (x.cancelled)
    return std::unexpected(make_error(TransportErrorKind::Cancelled, x.head_delivered, ""));
  if (x.too_large)
    return std::unexpected(make_error(TransportErrorKind::TooLarge, x.head_delivered, ""));
  if (finished && result == CURLE_OK) {
    if (!x.head_delivered) {
      long code = 0;
      curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      if (!x.deliver_head(static_cast<int>(code), std::move(x.current_headers))) return {};
    }
    release(key, std::move(connection));
    return {};
  }
  std::string cause = error_text[0] != '\0' ? std::string(error_text)
                                            : std::string(curl.easy_strerror(result));
  TransportError failed = make_error(classify_curl_failure(result, x.head_delivered), x.head_delivered, std::move(cause));
  long os_errno = 0;
  if (curl.easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK && os_errno != 0)
    failed.os_error = std::error_code(static_cast<int>(os_errno), std::generic_category()).message();
  return std::unexpected(std::move(failed));
}

std::expected<HttpResponse, TransportError> HttpClient::send(const HttpRequest& request) const {
  HttpResponse response;
  Exchange x;
  x.request = &request;
  x.response = &response;
  if (auto done = impl_->run(x); !done) return std::unexpected(std::move(done).error());
  return response;
}

std::expected<StreamEnd, TransportError> HttpClient::stream(const HttpRequest& request,
                                                            StreamReceiver& receiver) const {
  Exchange x;
  x.request = &request;
  x.receiver = &receiver;
  if (auto done = impl_->run(x); !done) return std::unexpected(std::move(done).error());
  return x.stopped_by_receiver ? StreamEnd::Stopped : StreamEnd::Completed;
}

}  // namespace zelt::http
