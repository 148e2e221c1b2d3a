#include "agent/server/query_reader.hpp"

#include "base/unsigned_decimal.hpp"
#include "base/utf8.hpp"

namespace zelt::server {

namespace {

// The form decoding of one name or value: '+' a blank, percent escapes bytes, and the bytes read as
// UTF-8 with each ill-formed sequence replaced by U+FFFD, so a route never sees broken text.
std::string decode(std::string_view text) {
  return base::decode_utf8_lossy(percent_decode(text, PlusSign::Blank));
}

}  // namespace

namespace detail {

std::vector<QueryPair> query_pairs(std::string_view query) {
  std::vector<QueryPair> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      pairs.push_back({decode(pair.substr(0, eq)), eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1))});
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

std::expected<std::uint64_t, std::string> query_u64(std::string_view text) {
  const auto value = base::read_unsigned_decimal(text);
  if (!value) return std::unexpected(std::string(value.error()));
  return *value;
}

std::expected<bool, std::string> query_bool(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::unexpected("provided string was not `true` or `false`");
}

Response query_refusal(std::string_view reason) {
  return Response::plain_text(400, "Failed to deserialize query string: " + std::string(reason));
}

}  // namespace detail

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  std::optional<std::string> found;
  // Of a key given twice, the last value counts, as a map of the query would hold it.
  for (auto& pair : detail::query_pairs(query))
    if (pair.key == key) found = std::move(pair.value);
  return found;
}

}  // namespace zelt::server
