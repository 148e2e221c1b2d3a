// Why an HTTP exchange produced no (complete) response: the kind a caller decides on, a short
// text of ours and the library's detail. Texts never carry the request address's credentials.
#pragma once

#include <string>
#include <string_view>

namespace zelt::http {

enum class TransportErrorKind {
  InvalidRequest,  // the address or the options were refused before anything was sent
  Connect,         // name lookup, TCP connection, proxy or TLS handshake failed
  Timeout,         // the time-out or the stall limit ran out
  Send,            // the request could not be written
  Receive,         // no complete response head arrived
  Body,            // the connection failed while the body was read
  UnexpectedEnd,   // the body ended before its announced end (a connection closed mid-body)
  TooLarge,        // the body grew beyond `max_response_bytes`
  Cancelled,       // `should_abort` asked to stop
  Refused,         // a redirect hook refused the next address; `message` is the hook's text
  Other,           // also when the HTTP library cannot be opened; `message` then names its package
};

struct TransportError {
  TransportErrorKind kind = TransportErrorKind::Other;
  // Our text for the kind, e.g. "request timed out" or "response body error".
  std::string message;
  // The library's own detail, e.g. "Operation timed out after 300000 milliseconds ..."; may be
  // empty.
  std::string cause;
  // The operating system's text of the failed call under the library's (e.g. "Connection
  // refused"), when the library reported one; the library's own detail often leaves it out.
  std::string os_error;
  // True when the final response head had arrived before the failure.
  bool response_started = false;

  bool is_timeout() const { return kind == TransportErrorKind::Timeout; }
  // `message`, then "; caused by: " and `cause` when there is one.
  std::string full_text() const;
};

// Our text for a kind. Body failures say "body error", which callers use to recognise a stream
// broken in the middle.
std::string_view transport_error_message(TransportErrorKind kind, bool response_started);

}  // namespace zelt::http
