#include "base/record/record_codec.hpp"

#include <nlohmann/json.hpp>

#include "base/record/variant.hpp"

namespace zelt::record {
namespace detail {

namespace {

template <class J>
void gather_rest_impl(std::vector<Entry<J>>& entries, nlohmann::json& rest) {
  rest = nlohmann::json::object();
  for (Entry<J>& e : entries) {
    if (e.taken) continue;
    e.taken = true;
    assign_json(rest[std::string(e.key)], *e.value);
  }
}

}  // namespace

void gather_rest(std::vector<Entry<Buffered>>& entries, nlohmann::json& rest) { gather_rest_impl(entries, rest); }
void gather_rest(std::vector<Entry<nlohmann::json>>& entries, nlohmann::json& rest) { gather_rest_impl(entries, rest); }

void write_rest_json(nlohmann::json& out, const nlohmann::json& rest) {
  if (!rest.is_object()) return;
  for (auto it = rest.begin(); it != rest.end(); ++it) out[it.key()] = it.value();
}

void write_rest_json(Buffered& out, const nlohmann::json& rest) {
  if (!rest.is_object()) return;
  for (auto it = rest.begin(); it != rest.end(); ++it) assign_json(out[it.key()], it.value());
}

template <class J>
bool tag_index_node(ValueContext& c, const J& tag, const EnumInfo& info, std::size_t& index) {
  const NodeKind kind = node_kind(tag);
  if (kind == NodeKind::string) {
    const std::string_view word = node_string(tag);
    const int i = find_word(info, word);
    if (i < 0) return c.fail(unknown_variant(word, info.words));
    index = static_cast<std::size_t>(i);
    return true;
  }
  // Held values name a variant by its position too.
  if (kind == NodeKind::unsigned_integer && c.road == Road::held) {
    const std::uint64_t n = node_u64(tag);
    if (n >= info.words.size()) return c.fail(invalid_value(Found::unsigned_integer(n), variant_index_expected(info.words.size())));
    index = static_cast<std::size_t>(n);
    return true;
  }
  return c.fail(invalid_type(node_found(c, tag), "variant identifier"));
}

template bool tag_index_node<nlohmann::json>(ValueContext&, const nlohmann::json&, const EnumInfo&, std::size_t&);
template bool tag_index_node<Buffered>(ValueContext&, const Buffered&, const EnumInfo&, std::size_t&);

namespace {

// The tag value read straight from the text: a string naming a variant.
bool tag_from_text(TextReader& r, const EnumInfo& info, std::size_t& index) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_next(Syntax::eof_value);
  if (c != '"') return r.fail_invalid_type("variant identifier");
  std::string_view word;
  if (!r.parse_string(word)) return false;
  const int i = find_word(info, word);
  if (i < 0) return r.fail_here(unknown_variant(word, info.words));
  index = static_cast<std::size_t>(i);
  return true;
}

}  // namespace

bool collect_tagged_text(TextReader& r, std::string_view tag, const EnumInfo& info, std::size_t& index, Held& held,
                         bool& from_array) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_next(Syntax::eof_value);
  if (c == '{') {
    if (!r.enter()) return false;
    r.eat();
    from_array = false;
    Buffered& object = held.get();
    object = Buffered::object();
    bool have_tag = false;
    bool first = true;
    while (true) {
      const TextReader::Next next = r.next_member(first);
      if (next == TextReader::Next::failed) return false;
      if (next == TextReader::Next::end) break;
      std::string_view key;
      if (!r.parse_string(key)) return false;
      if (key == tag) {
        if (have_tag) return r.fail_here(duplicate_field(tag));
        if (!r.parse_colon()) return false;
        if (!tag_from_text(r, info, index)) return false;
        have_tag = true;
      } else {
        std::string owned(key);
        if (!r.parse_colon()) return false;
        if (!r.parse_held(add_held_member(object, std::move(owned)))) return false;
      }
    }
    r.eat();
    r.leave();
    if (!have_tag) return r.fail_here(missing_field(tag));
    return true;
  }
  if (c == '[') {
    if (!r.enter()) return false;
    r.eat();
    from_array = true;
    Buffered& array = held.get();
    array = Buffered::array();
    array.emplace_back(nullptr);  // the tag's place, so that fields start at element 1
    bool first = true;
    bool have_tag = false;
    while (true) {
      const TextReader::Next next = r.next_element(first);
      if (next == TextReader::Next::failed) return false;
      if (next == TextReader::Next::end) break;
      if (!have_tag) {
        if (!tag_from_text(r, info, index)) return false;
        have_tag = true;
        continue;
      }
      array.emplace_back(nullptr);
      if (!r.parse_held(array.back())) return false;
    }
    r.eat();
    r.leave();
    if (!have_tag) return r.fail_here(missing_field(tag));
    return true;
  }
  return r.fail_invalid_type(internally_tagged_expected(info.name));
}

}  // namespace detail
}  // namespace zelt::record
