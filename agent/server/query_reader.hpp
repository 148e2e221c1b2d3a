// The query string of a request, as the routes that take one read it: `key=value` pairs joined
// by '&', each part percent-decoded with '+' as a space and read as UTF-8 (ill-formed sequences
// become U+FFFD). A '+' is decoded before a number is read, so "tail=+20" gives " 20", which is
// refused; the sign must be sent escaped ("tail=%2B20").
//
// `read_query<T>` reads the whole query into a query record declared with the record engine, as
// the framework does before any code of the route runs: keys matched byte for byte, other keys
// skipped, a field given twice refused, text fields taken as decoded, unsigned integers as decimal
// digits with an optional leading '+', booleans as exactly "true" or "false". An unreadable query
// ends the request with the plain-text 400 "Failed to deserialize query string: <reason>".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/server/http_exchange.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::server {

// The value of `key` (the last one when given twice; the empty text for a key without '='), or
// nothing.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

namespace detail {

struct QueryPair {
  std::string key;
  std::string value;
};
// Every pair of the query in order, keys and values decoded; empty parts are dropped.
std::vector<QueryPair> query_pairs(std::string_view query);
// The value readers of the query road; the error is the reason of the refusal.
std::expected<std::uint64_t, std::string> query_u64(std::string_view text);
std::expected<bool, std::string> query_bool(std::string_view text);
Response query_refusal(std::string_view reason);

template <class M>
struct Unwrapped {
  using type = M;
};
template <class M>
struct Unwrapped<std::optional<M>> {
  using type = M;
};

// Puts `text` into `out` as the JSON value the field of type M reads.
template <class M>
std::expected<void, std::string> query_field_value(record::Buffered& out, std::string_view text) {
  using V = typename Unwrapped<M>::type;
  if constexpr (std::is_same_v<V, bool>) {
    auto b = query_bool(text);
    if (!b) return std::unexpected(b.error());
    out = *b;
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
    auto n = query_u64(text);
    if (!n) return std::unexpected(n.error());
    out = *n;
  } else {
    static_assert(std::is_same_v<V, std::string>, "query fields are text, unsigned integers or booleans");
    out = std::string(text);
  }
  return {};
}

}  // namespace detail

// The query read into T, or the reason it is unreadable ("duplicate field `token`").
template <record::Record T>
Result<T> read_query_record(std::string_view query) {
  constexpr auto& fields = record::description_of<T>.fields;
  record::Buffered held = record::Buffered::object();
  std::vector<std::string_view> seen;
  for (const auto& pair : detail::query_pairs(query)) {
    std::optional<std::string> refusal;
    bool stop = false;
    record::apply_list(
        [&](const auto&... f) {
          auto one = [&](const auto& field) {
            using M = typename std::remove_cvref_t<decltype(field)>::member_type;
            if (stop || refusal || field.key != pair.key) return;
            record::Buffered& slot = record::add_held_member(held, pair.key);
            // The second occurrence is refused by the record read, before its value is looked at.
            for (const std::string_view s : seen)
              if (s == field.key) stop = true;
            seen.push_back(field.key);
            if (stop) return;
            if (auto put = detail::query_field_value<M>(slot, pair.value); !put) refusal = put.error();
          };
          (one(f), ...);
        },
        fields);
    if (refusal) return std::unexpected(Error(std::move(*refusal)));
    if (stop) break;
  }
  return record::from_held<T>(held);
}

// read_query_record with the refusal of an unreadable query as the error.
template <record::Record T>
std::expected<T, Response> read_query(std::string_view query) {
  auto read = read_query_record<T>(query);
  if (!read) return std::unexpected(detail::query_refusal(read.error().message));
  return std::move(*read);
}

template <record::Record T>
std::expected<T, Response> read_query(const Request& request) {
  return read_query<T>(request.query);
}

// The framework step of a route whose query is the record T: the refusal of an unreadable query,
// else nothing (for add_web_route).
template <record::Record T>
std::optional<Response> query_extract(const Request& request) {
  auto read = read_query<T>(request);
  if (!read) return std::move(read.error());
  return std::nullopt;
}

}  // namespace zelt::server
