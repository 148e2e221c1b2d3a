#include "base/http/url_text.hpp"

#include <optional>
#include <string>

#include "base/http/curl_library.hpp"
#include "base/text_case.hpp"

namespace zelt::http {

namespace {

// The authority of `url` runs from after "://" to the first "/", "?" or "#".
struct Authority {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::optional<Authority> find_authority(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  Authority a;
  a.begin = scheme_end + 3;
  a.end = url.find_first_of("/?#", a.begin);
  if (a.end == std::string_view::npos) a.end = url.size();
  return a;
}

}  // namespace

std::string strip_url_credentials(std::string_view url) {
  const auto authority = find_authority(url);
  if (!authority) return std::string(url);
  const std::string_view part = url.substr(authority->begin, authority->end - authority->begin);
  const auto at = part.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authority->begin));
  out.append(part.substr(at + 1));
  out.append(url.substr(authority->end));
  return out;
}

std::string url_origin_key(std::string_view url) {
  const auto authority = find_authority(url);
  if (!authority) return base::ascii_lower(url);
  const std::string scheme = base::ascii_lower(url.substr(0, authority->begin - 3));
  std::string host_port(url.substr(authority->begin, authority->end - authority->begin));
  if (const auto at = host_port.rfind('@'); at != std::string::npos) host_port.erase(0, at + 1);
  host_port = base::ascii_lower(host_port);
  // A port follows the last ':' unless that colon sits inside an IPv6 literal.
  const auto colon = host_port.rfind(':');
  const auto bracket = host_port.rfind(']');
  const bool has_port =
      colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  if (!has_port) host_port += scheme == "https" ? ":443" : ":80";
  return scheme + "://" + host_port;
}

namespace {

// Unreserved bytes kept, a space as `space` when given, every other byte as "%XX".
std::string percent_encode(std::string_view text, bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else if (c == ' ' && space_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace

std::string form_urlencode(std::string_view text) { return percent_encode(text, true); }

std::string percent_encode_component(std::string_view text) { return percent_encode(text, false); }

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  const auto& library = curl_library();
  if (!library) return std::nullopt;
  const CurlLibrary& curl = **library;
  CURLU* u = curl.url();
  if (u == nullptr) return std::nullopt;
  std::optional<std::string> out;
  const bool based = base.empty() || curl.url_set(u, CURLUPART_URL, std::string(base).c_str(), 0) == CURLUE_OK;
  if (based && curl.url_set(u, CURLUPART_URL, std::string(reference).c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl.url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) out = text;
    curl.free(text);
  }
  curl.url_cleanup(u);
  return out;
}

}  // namespace zelt::http
