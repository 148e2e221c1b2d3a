// The codec of declared records: the object-form and array-form readers on the text road and on
// the value roads, and the writers, all driven by the one declaration of fields.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record/codec.hpp"
#include "base/record/fields.hpp"

namespace zelt::record {

// How the record is named in errors: "struct X", or "struct variant E::X" when read as a variant.
struct Naming {
  std::string_view enumeration;
  std::string_view name;
  std::string expected() const {
    return enumeration.empty() ? struct_expected(name) : struct_variant_expected(enumeration, name);
  }
};

struct KeyEntry {
  std::string_view key;
  std::size_t field = 0;
};

// The field a key selects, or -1 (keys sorted by byte order).
inline int find_key(std::span<const KeyEntry> keys, std::string_view key) {
  auto it = std::lower_bound(keys.begin(), keys.end(), key, [](const KeyEntry& e, std::string_view k) { return e.key < k; });
  if (it != keys.end() && it->key == key) return static_cast<int>(it->field);
  return -1;
}

template <class R>
const R& default_record() {
  static const R instance{};
  return instance;
}

namespace detail {

template <class F>
using field_t = std::remove_cvref_t<F>;

template <class R>
struct Meta {
  static constexpr const auto& d = description_of<R>;
  using Fields = std::remove_cvref_t<decltype(d.fields)>;
  static constexpr std::size_t count = Fields::size;

  static constexpr bool has_gather = apply_list(
      [](const auto&... f) { return ((field_t<decltype(f)>::kind != FieldKind::plain) || ... || false); }, d.fields);
  static constexpr std::size_t rest_count = apply_list(
      [](const auto&... f) { return ((field_t<decltype(f)>::kind == FieldKind::rest ? 1 : 0) + ... + 0); }, d.fields);
  static_assert(rest_count <= 1, "a record has at most one catch-all");
  static constexpr std::size_t positional = apply_list(
      [](const auto&... f) {
        return ((field_t<decltype(f)>::kind == FieldKind::plain && f.options.reads ? 1 : 0) + ... + 0);
      },
      d.fields);
  static constexpr std::size_t key_count = apply_list(
      [](const auto&... f) {
        return ((field_t<decltype(f)>::kind == FieldKind::plain && f.options.reads ? 1 + f.options.alias_count : 0) + ... + 0);
      },
      d.fields);

  static constexpr std::array<std::string_view, count> field_keys =
      apply_list([](const auto&... f) { return std::array<std::string_view, count>{f.key...}; }, d.fields);

  static constexpr std::array<KeyEntry, key_count> keys = [] {
    std::array<KeyEntry, key_count> out{};
    std::size_t k = 0;
    std::size_t i = 0;
    apply_list(
        [&](const auto&... f) {
          (
              [&] {
                if (field_t<decltype(f)>::kind == FieldKind::plain && f.options.reads) {
                  out[k++] = KeyEntry{f.key, i};
                  for (std::size_t a = 0; a < f.options.alias_count; ++a) out[k++] = KeyEntry{f.options.aliases[a], i};
                }
                ++i;
              }(),
              ...);
        },
        d.fields);
    std::sort(out.begin(), out.end(), [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; });
    return out;
  }();
  static_assert(
      [] {
        for (std::size_t i = 1; i < key_count; ++i) {
          if (keys[i - 1].key == keys[i].key) return false;
        }
        return true;
      }(),
      "a key is declared twice");

  static constexpr std::string_view name = d.name;
  static constexpr bool rejects_unknown = d.options.unknown_keys == UnknownKeys::reject;
  static_assert(!(rejects_unknown && has_gather), "a record with flattened parts or a catch-all cannot refuse unknown keys");
};

template <class R, std::size_t I>
constexpr const auto& field_at() {
  return list_get<I>(description_of<R>.fields);
}

// Readers of one field, indexed by field position.
template <class R, std::size_t I>
bool read_field_text(TextReader& r, R& out) {
  constexpr const auto& f = field_at<R, I>();
  using F = field_t<decltype(f)>;
  if constexpr (F::kind != FieldKind::plain) {
    return true;
  } else {
    r.integer_text = f.options.integer_text;
    return Codec<typename F::member_type>::read(r, out.*(f.member));
  }
}

template <class R, class J, std::size_t I>
bool read_field_node(ValueContext& c, const J& v, R& out) {
  constexpr const auto& f = field_at<R, I>();
  using F = field_t<decltype(f)>;
  if constexpr (F::kind != FieldKind::plain) {
    return true;
  } else {
    c.integer_text = f.options.integer_text;
    return Codec<typename F::member_type>::read(c, v, out.*(f.member));
  }
}

template <class R, std::size_t... I>
constexpr auto text_readers(std::index_sequence<I...>) {
  return std::array<bool (*)(TextReader&, R&), sizeof...(I)>{&read_field_text<R, I>...};
}
template <class R, class J, std::size_t... I>
constexpr auto node_readers(std::index_sequence<I...>) {
  return std::array<bool (*)(ValueContext&, const J&, R&), sizeof...(I)>{&read_field_node<R, J, I>...};
}

template <class R>
inline constexpr auto kTextReaders = text_readers<R>(std::make_index_sequence<Meta<R>::count>{});
template <class R, class J>
inline constexpr auto kNodeReaders = node_readers<R, J>(std::make_index_sequence<Meta<R>::count>{});

template <class F>
constexpr Presence presence_of(const F& f, bool all_default) {
  if (f.options.presence == Presence::automatic && all_default) return Presence::default_value;
  return f.options.presence;
}

template <class R, class F>
void apply_default(R& out, const F& f, const ReadContext* context) {
  if (f.make_default != nullptr) out.*(f.member) = f.make_default(context_or_standard(context));
  // Otherwise the member keeps the value of the default instance it was built as.
}

// Settles one field that no key gave, after the object ended.
template <class R, class F, class Fail>
bool settle_field(R& out, const F& f, bool seen, const ReadContext* context, Fail& fail) {
  if constexpr (F::kind != FieldKind::plain) {
    return true;
  } else {
    if (seen) return true;
    using M = typename F::member_type;
    if (!f.options.reads) {
      apply_default(out, f, context);
      return true;
    }
    switch (presence_of(f, Meta<R>::d.options.all_default)) {
      case Presence::default_value: apply_default(out, f, context); return true;
      case Presence::required: return fail(f.key);
      case Presence::automatic:
        if constexpr (is_optional_v<M>) {
          (out.*(f.member)).reset();
          return true;
        } else {
          return fail(f.key);
        }
    }
    return true;
  }
}

template <class R, class Fail>
bool settle(R& out, const std::array<bool, Meta<R>::count>& seen, const ReadContext* context, Fail&& fail) {
  bool ok = true;
  std::size_t i = 0;
  apply_list([&](const auto&... f) { ((ok = ok && settle_field(out, f, seen[i++], context, fail)), ...); }, Meta<R>::d.fields);
  return ok;
}

// Whether a missing element of the array form can be filled.
template <class R, class F>
bool element_has_default(const F& f) {
  return presence_of(f, Meta<R>::d.options.all_default) == Presence::default_value;
}

template <class R>
std::string array_expected(const Naming& n) {
  return with_elements(n.expected(), Meta<R>::positional);
}

// ---- text road -------------------------------------------------------------------------------

template <class R, class J>
bool read_entries(ValueContext& c, std::vector<Entry<J>>& entries, R& out, const Naming& n, bool take);

// Members of an object that no field took, held for flattened records and the catch-all.
struct Gathered {
  std::vector<std::pair<std::string, Held>> items;
  std::vector<Entry<Buffered>> entries() {
    std::vector<Entry<Buffered>> out;
    out.reserve(items.size());
    for (auto& [key, value] : items) out.push_back({key, &value.get(), false});
    return out;
  }
};

void gather_rest(std::vector<Entry<Buffered>>& entries, nlohmann::json& rest);
void gather_rest(std::vector<Entry<nlohmann::json>>& entries, nlohmann::json& rest);

// Reads the flattened records and the catch-all of `out` from the gathered members.
template <class R, class J>
bool read_gathered(ValueContext& c, std::vector<Entry<J>>& entries, R& out) {
  bool ok = true;
  apply_list(
      [&](const auto&... f) {
        (
            [&] {
              using F = field_t<decltype(f)>;
              if (!ok) return;
              if constexpr (F::kind == FieldKind::flatten) {
                using M = typename F::member_type;
                static_assert(Record<M>, "flatten() takes a declared record");
                static_assert(!Meta<M>::rejects_unknown, "a flattened record cannot refuse unknown keys");
                ok = read_entries<M, J>(c, entries, out.*(f.member), Naming{{}, Meta<M>::name}, true);
              }
            }(),
            ...);
        (
            [&] {
              using F = field_t<decltype(f)>;
              if constexpr (F::kind == FieldKind::rest) {
                if (ok) gather_rest(entries, out.*(f.member));
              }
            }(),
            ...);
      },
      Meta<R>::d.fields);
  return ok;
}

template <class R>
bool read_object_text(TextReader& r, R& out, [[maybe_unused]] const Naming& n) {
  using Info = Meta<R>;
  std::array<bool, Info::count> seen{};
  [[maybe_unused]] Gathered gathered;
  bool first = true;
  while (true) {
    const TextReader::Next next = r.next_member(first);
    if (next == TextReader::Next::failed) return false;
    if (next == TextReader::Next::end) break;
    std::string_view key;
    if (!r.parse_string(key)) return false;
    const int i = find_key(Info::keys, key);
    if constexpr (Info::rejects_unknown) {
      if (i < 0) return r.fail_here(unknown_field(key, Info::field_keys));
    }
    if (i >= 0) {
      if (seen[i]) return r.fail_here(duplicate_field(Info::field_keys[i]));
      if (!r.parse_colon()) return false;
      if (!kTextReaders<R>[i](r, out)) return false;
      seen[i] = true;
    } else if constexpr (Info::has_gather) {
      std::string owned(key);
      if (!r.parse_colon()) return false;
      gathered.items.emplace_back(std::move(owned), Held());
      if (!r.parse_held(gathered.items.back().second.get())) return false;
    } else {
      if (!r.parse_colon()) return false;
      if (!r.skip_value()) return false;
    }
  }
  const std::size_t point = Info::d.options.missing_point == MissingPoint::at_close ? r.pos() + 1 : r.pos();
  auto fail_missing = [&](std::string_view key) { return r.fail(missing_field(key), point); };
  if (!settle(out, seen, r.context, fail_missing)) return false;
  if constexpr (Info::has_gather) {
    ValueContext c;
    c.road = Road::held;
    c.context = r.context;
    auto entries = gathered.entries();
    if (!read_gathered(c, entries, out)) return r.fail(std::move(c.error.message), point);
  }
  r.eat();
  return true;
}

template <class R>
bool read_array_text(TextReader& r, R& out, const Naming& n) {
  using Info = Meta<R>;
  bool first = true;
  bool ended = false;
  std::size_t elements = 0;
  std::size_t position = 0;
  bool ok = true;
  std::size_t index = 0;
  auto one = [&](const auto& f) -> bool {
    using F = field_t<decltype(f)>;
    const std::size_t i = index++;
    if constexpr (F::kind != FieldKind::plain) {
      return true;
    } else {
      if (!f.options.reads) {
        apply_default(out, f, r.context);
        return true;
      }
      const std::size_t my_position = position++;
      if (!ended) {
        switch (r.next_element(first)) {
          case TextReader::Next::failed: return false;
          case TextReader::Next::item:
            ++elements;
            return kTextReaders<R>[i](r, out);
          case TextReader::Next::end: ended = true; break;
        }
      }
      if (element_has_default<R>(f)) {
        apply_default(out, f, r.context);
        return true;
      }
      const std::size_t count = Info::d.options.length_count == LengthCount::field_position ? my_position : elements;
      return r.fail(invalid_length(count, array_expected<R>(n)), r.pos() + 1);
    }
  };
  apply_list([&](const auto&... f) { ((ok = ok && one(f)), ...); }, Info::d.fields);
  if (!ok) return false;
  if (ended) {
    r.eat();
    return true;
  }
  return r.end_array();
}

template <class R>
bool read_record_text(TextReader& r, R& out, const Naming& n) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_next(Syntax::eof_value);
  if (c == '{' || (c == '[' && !Meta<R>::has_gather)) {
    if (!r.enter()) return false;
    r.eat();
    out = R{};
    if (!(c == '{' ? read_object_text(r, out, n) : read_array_text(r, out, n))) return false;
    r.leave();
    return true;
  }
  return r.fail_invalid_type(n.expected());
}

// ---- value roads -----------------------------------------------------------------------------

// The object-form member loop over members handed out by `each` (an object's members, or a list
// of entries). `each(fn)` calls fn(key, value, taken) for every member until fn gives false.
template <class R, class J, class Each>
bool read_members(ValueContext& c, R& out, const Naming& n, Each&& each) {
  using Info = Meta<R>;
  std::array<bool, Info::count> seen{};
  [[maybe_unused]] std::vector<Entry<J>> left;
  const bool ok = each([&](std::string_view key, const J& value, bool& taken) {
    const int i = find_key(Info::keys, key);
    if constexpr (Info::rejects_unknown) {
      if (i < 0) return c.fail(unknown_field(key, Info::field_keys));
    }
    if (i >= 0) {
      taken = true;
      if (seen[i]) return c.fail(duplicate_field(Info::field_keys[i]));
      if (!kNodeReaders<R, J>[i](c, value, out)) {
        c.at_key(key);
        return false;
      }
      seen[i] = true;
    } else if constexpr (Info::has_gather) {
      left.push_back({key, &value, false});
    }
    return true;
  });
  if (!ok) return false;
  (void)n;
  if (!settle(out, seen, c.context, [&](std::string_view key) { return c.fail(missing_field(key)); })) return false;
  if constexpr (Info::has_gather) {
    const Road saved = c.road;
    c.road = Road::held;
    const bool gathered = read_gathered(c, left, out);
    c.road = saved;
    if (!gathered) return false;
  }
  return true;
}

// The array form from elements first..size of `v`; surplus elements as `c.surplus` says.
template <class R, class J>
bool read_array_node(ValueContext& c, const J& v, std::size_t first_element, R& out, const Naming& n) {
  using Info = Meta<R>;
  const std::size_t size = node_size(v);
  std::size_t next = first_element;
  std::size_t position = 0;
  bool ok = true;
  std::size_t index = 0;
  auto one = [&](const auto& f) -> bool {
    using F = field_t<decltype(f)>;
    const std::size_t i = index++;
    if constexpr (F::kind != FieldKind::plain) {
      return true;
    } else {
      if (!f.options.reads) {
        apply_default(out, f, c.context);
        return true;
      }
      const std::size_t my_position = position++;
      if (next < size) {
        const std::size_t at = next++;
        if (!kNodeReaders<R, J>[i](c, node_at(v, at), out)) {
          c.at_index(at);
          return false;
        }
        return true;
      }
      if (element_has_default<R>(f)) {
        apply_default(out, f, c.context);
        return true;
      }
      const std::size_t read = next - first_element;
      const std::size_t count = Info::d.options.length_count == LengthCount::field_position ? my_position : read;
      return c.fail(invalid_length(count, array_expected<R>(n)));
    }
  };
  apply_list([&](const auto&... f) { ((ok = ok && one(f)), ...); }, Info::d.fields);
  if (!ok) return false;
  if (next < size && c.surplus == Surplus::refuse) {
    const std::size_t length = size - first_element;
    if (c.road == Road::held) return c.fail(invalid_length(length, elements_in_sequence(next - first_element)));
    return c.fail(invalid_length(length, "fewer elements in array"));
  }
  return true;
}

template <class R, class J>
bool read_record_node(ValueContext& c, const J& v, R& out, const Naming& n) {
  const NodeKind kind = node_kind(v);
  if (kind == NodeKind::object || (kind == NodeKind::array && !Meta<R>::has_gather)) {
    if (!c.enter()) return false;
    out = R{};
    bool ok;
    if (kind == NodeKind::object) {
      ok = read_members<R, J>(c, out, n, [&](auto&& fn) {
        return for_each_member(v, [&](std::string_view key, const J& value) {
          bool taken = false;
          return fn(key, value, taken);
        });
      });
    } else {
      ok = read_array_node(c, v, 0, out, n);
    }
    if (!ok) return false;
    c.leave();
    return true;
  }
  return c.fail(invalid_type(node_found(c, v), n.expected()));
}

template <class R, class J>
bool read_entries(ValueContext& c, std::vector<Entry<J>>& entries, R& out, const Naming& n, bool take) {
  out = R{};
  return read_members<R, J>(c, out, n, [&](auto&& fn) {
    for (Entry<J>& e : entries) {
      if (e.taken) continue;
      bool taken = false;
      if (!fn(e.key, *e.value, taken)) return false;
      if (take && taken) e.taken = true;
    }
    return true;
  });
}

// ---- writers ---------------------------------------------------------------------------------

template <class R, class F>
bool skipped(const F& f, const typename F::member_type& v) {
  using M = typename F::member_type;
  if (f.skip_test != nullptr && f.skip_test(v)) return true;
  switch (f.options.skip) {
    case Skip::never: return false;
    case Skip::if_none:
      if constexpr (is_optional_v<M>) return !v.has_value();
      return false;
    case Skip::if_empty:
      if constexpr (EmptyTestable<M>) return v.empty();
      return false;
    case Skip::if_false:
      if constexpr (std::is_same_v<M, bool>) return !v;
      return false;
    case Skip::if_zero:
      if constexpr (std::is_arithmetic_v<M>) return v == M{};
      return false;
    case Skip::if_default:
      if (f.equal == nullptr) return false;
      if (f.make_default != nullptr) return f.equal(v, f.make_default(ReadContext::standard()));
      return f.equal(v, default_record<R>().*(f.member));
  }
  return false;
}

template <class R>
void write_members_text(TextWriter& w, const R& v);
template <class R, class J>
void write_members_json(J& out, const R& v);
void write_rest_json(nlohmann::json& out, const nlohmann::json& rest);
void write_rest_json(Buffered& out, const nlohmann::json& rest);

template <class R, class F>
void write_member_text(TextWriter& w, const R& v, const F& f) {
  if (!f.options.writes) return;
  using M = typename F::member_type;
  const M& m = v.*(f.member);
  if constexpr (F::kind == FieldKind::flatten) {
    write_members_text(w, m);
  } else if constexpr (F::kind == FieldKind::rest) {
    w.json_members(m);
  } else {
    if (skipped<R>(f, m)) return;
    w.key(f.key);
    const bool saved = w.widen_f32;
    w.widen_f32 = f.options.widen_f32;
    Codec<M>::write(w, m);
    w.widen_f32 = saved;
  }
}

template <class R>
void write_members_text(TextWriter& w, const R& v) {
  apply_list([&](const auto&... f) { (write_member_text(w, v, f), ...); }, Meta<R>::d.fields);
}

template <class R, class J, class F>
void write_member_json(J& out, const R& v, const F& f) {
  if (!f.options.writes) return;
  using M = typename F::member_type;
  const M& m = v.*(f.member);
  if constexpr (F::kind == FieldKind::flatten) {
    write_members_json<M, J>(out, m);
  } else if constexpr (F::kind == FieldKind::rest) {
    write_rest_json(out, m);
  } else {
    if (skipped<R>(f, m)) return;
    Codec<M>::write(add_member(out, f.key), m);
  }
}

template <class R, class J>
void write_members_json(J& out, const R& v) {
  apply_list([&](const auto&... f) { (write_member_json<R, J>(out, v, f), ...); }, Meta<R>::d.fields);
}

// The readers and writers of a declared record, instantiated where they are called.
template <class R>
struct RecordRoads {
  static constexpr Naming naming{{}, Meta<R>::name};
  static bool read(TextReader& r, R& out) { return read_record_text(r, out, naming); }
  template <class J>
  static bool read(ValueContext& c, const J& v, R& out) {
    return read_record_node(c, v, out, naming);
  }
  static void write(TextWriter& w, const R& v) {
    w.begin_object();
    write_members_text(w, v);
    w.end_object();
  }
  template <class J>
  static void write(J& out, const R& v) {
    make_object(out);
    write_members_json<R, J>(out, v);
  }
};

// A record or record with variants whose header says ZELT_RECORD_CODEC_DECLARE (compiled_apart.hpp).
template <class R>
concept CompiledApart = requires { record_compiled_apart(of<R>{}); };

// The codec of a declared record or record with variants, whose readers and writers are `Roads`.
// The text road and the parsed-value road (nlohmann::json) of one compiled apart
// (compiled_apart.hpp) go through the functions its header declares; held values (Buffered) are
// read and written where they are used, as for every other record.
template <class R, class Roads>
struct DeclaredCodec {
  static bool read(TextReader& r, R& out) {
    if constexpr (CompiledApart<R>) {
      return record_apart_read(of<R>{}, r, out);
    } else {
      return Roads::read(r, out);
    }
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, R& out) {
    if constexpr (CompiledApart<R> && std::is_same_v<J, nlohmann::json>) {
      return record_apart_read(of<R>{}, c, v, out);
    } else {
      return Roads::read(c, v, out);
    }
  }
  static void write(TextWriter& w, const R& v) {
    if constexpr (CompiledApart<R>) {
      record_apart_write(of<R>{}, w, v);
    } else {
      Roads::write(w, v);
    }
  }
  template <class J>
  static void write(J& out, const R& v) {
    if constexpr (CompiledApart<R> && std::is_same_v<J, nlohmann::json>) {
      record_apart_write(of<R>{}, out, v);
    } else {
      Roads::write(out, v);
    }
  }
};

}  // namespace detail

template <Record R>
struct Codec<R> : detail::DeclaredCodec<R, detail::RecordRoads<R>> {};

}  // namespace zelt::record
