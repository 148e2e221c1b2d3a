#include "base/http/transport_error.hpp"

namespace zelt::http {

std::string TransportError::full_text() const {
  if (cause.empty()) return message;
  return message + "; caused by: " + cause;
}

std::string_view transport_error_message(TransportErrorKind kind, bool response_started) {
  switch (kind) {
    case TransportErrorKind::InvalidRequest: return "invalid request";
    case TransportErrorKind::Connect: return "error connecting to the server";
    case TransportErrorKind::Timeout:
      return response_started ? "timed out while reading the response body" : "request timed out";
    case TransportErrorKind::Send: return "error sending request";
    case TransportErrorKind::Receive: return "error receiving the response";
    case TransportErrorKind::Body: return "response body error";
    case TransportErrorKind::UnexpectedEnd: return "response body error: connection closed early";
    case TransportErrorKind::TooLarge: return "response body too large";
    case TransportErrorKind::Cancelled: return "request cancelled";
    case TransportErrorKind::Refused: return "redirect refused";
    case TransportErrorKind::Other: return "HTTP transfer failed";
  }
  return "HTTP transfer failed";
}

}  // namespace zelt::http
