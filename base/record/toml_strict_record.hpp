// Records that refuse keys they do not declare, as the project permission file's records do: in
// the object (table) form a key that is none of the record's keys ends the read with
// "unknown field `x`, expected `a`" ("`a` or `b`", "one of `a`, `b`, `c`" for more keys, in field
// order). Everything else (array form, missing keys, duplicates, writers) is the declared record's
// ordinary behaviour, on every road: JSON text, parsed JSON values, held values and TOML.
//
// Opt a declared record in right after its declaration, in namespace zelt::record:
//
//   template <>
//   struct Codec<permissions::RawAuto> : StrictRecordCodec<permissions::RawAuto> {};
//
// Records with flattened parts or a catch-all cannot refuse keys (they claim the rest).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/record/record.hpp"

namespace zelt::record {

// "unknown field `key`, expected ..." with `keys` in field order.
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);

template <Record R>
struct StrictRecordCodec {
  using Info = detail::Meta<R>;
  static_assert(!Info::has_gather, "a record with flattened parts or a catch-all cannot refuse unknown keys");
  static constexpr Naming naming{{}, Info::name};

  static std::string unknown(std::string_view key) { return unknown_field(key, Info::field_keys); }

  static bool read(TextReader& r, R& out) {
    if (r.peek_ws() != '{') return detail::read_record_text(r, out, naming);
    if (!r.enter()) return false;
    r.eat();
    out = R{};
    std::array<bool, Info::count> seen{};
    bool first = true;
    while (true) {
      const TextReader::Next next = r.next_member(first);
      if (next == TextReader::Next::failed) return false;
      if (next == TextReader::Next::end) break;
      std::string_view key;
      if (!r.parse_string(key)) return false;
      const int i = find_key(Info::keys, key);
      if (i < 0) return r.fail_here(unknown(key));
      if (seen[i]) return r.fail_here(duplicate_field(Info::field_keys[i]));
      if (!r.parse_colon()) return false;
      if (!detail::kTextReaders<R>[i](r, out)) return false;
      seen[i] = true;
    }
    const std::size_t point = Info::d.options.missing_point == MissingPoint::at_close ? r.pos() + 1 : r.pos();
    if (!detail::settle(out, seen, [&](std::string_view key) { return r.fail(missing_field(key), point); })) return false;
    r.eat();
    r.leave();
    return true;
  }

  template <class J>
  static bool read(ValueContext& c, const J& v, R& out) {
    if (node_kind(v) != NodeKind::object) return detail::read_record_node(c, v, out, naming);
    if (!c.enter()) return false;
    out = R{};
    const bool ok = detail::read_members<R, J>(c, out, naming, [&](auto&& fn) {
      return for_each_member(v, [&](std::string_view key, const J& value) {
        if (find_key(Info::keys, key) < 0) return c.fail(unknown(key));
        bool taken = false;
        return fn(key, value, taken);
      });
    });
    if (!ok) return false;
    c.leave();
    return true;
  }

  static void write(TextWriter& w, const R& v) {
    w.begin_object();
    detail::write_members_text(w, v);
    w.end_object();
  }
  template <class J>
  static void write(J& out, const R& v) {
    make_object(out);
    detail::write_members_json<R, J>(out, v);
  }
};

}  // namespace zelt::record
