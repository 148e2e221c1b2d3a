#include "base/record/json_node.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelt::record {

template <class J>
NodeKind node_kind(const J& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::null: return NodeKind::null;
    case nlohmann::detail::value_t::boolean: return NodeKind::boolean;
    case nlohmann::detail::value_t::number_unsigned: return NodeKind::unsigned_integer;
    case nlohmann::detail::value_t::number_integer:
      return v.template get<std::int64_t>() >= 0 ? NodeKind::unsigned_integer : NodeKind::negative_integer;
    case nlohmann::detail::value_t::number_float: return NodeKind::floating;
    case nlohmann::detail::value_t::string: return NodeKind::string;
    case nlohmann::detail::value_t::array: return NodeKind::array;
    case nlohmann::detail::value_t::object: return NodeKind::object;
    case nlohmann::detail::value_t::discarded: return NodeKind::empty;
    case nlohmann::detail::value_t::binary: return NodeKind::array;
  }
  return NodeKind::null;
}

template <class J>
bool node_bool(const J& v) {
  return v.template get<bool>();
}

template <class J>
std::uint64_t node_u64(const J& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return static_cast<std::uint64_t>(v.template get<std::int64_t>());
  return v.template get<std::uint64_t>();
}

template <class J>
std::int64_t node_i64(const J& v) {
  return v.template get<std::int64_t>();
}

template <class J>
double node_f64(const J& v) {
  if (v.is_number_unsigned()) return static_cast<double>(v.template get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.template get<std::int64_t>());
  return v.template get<double>();
}

template <class J>
const std::string& node_string(const J& v) {
  return v.template get_ref<const std::string&>();
}

template <class J>
std::size_t node_size(const J& v) {
  return v.size();
}

template <class J>
const J& node_at(const J& v, std::size_t i) {
  return v[i];
}

template <class J>
Found node_found(const J& v) {
  switch (node_kind(v)) {
    case NodeKind::null:
    case NodeKind::empty: return Found::null();
    case NodeKind::boolean: return Found::boolean(node_bool(v));
    case NodeKind::unsigned_integer: return Found::unsigned_integer(node_u64(v));
    case NodeKind::negative_integer: return Found::signed_integer(node_i64(v));
    case NodeKind::floating: return Found::floating(node_f64(v));
    case NodeKind::string: return Found::string(node_string(v));
    case NodeKind::array: return Found::sequence();
    case NodeKind::object: return Found::map();
  }
  return Found::null();
}

template <class J>
bool node_for_each_member(const J& object, void* ctx, MemberFn<J> fn) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!fn(ctx, it.key(), it.value())) return false;
  }
  return true;
}

template <class J>
bool node_depth_within(const J& v, int budget) {
  // Iterative walk: a hostile value must not exhaust the stack here either.
  std::vector<std::pair<const J*, int>> stack;
  stack.emplace_back(&v, 0);
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (node->is_array() || node->is_object()) {
      if (depth + 1 > budget) return false;
      for (const auto& child : *node) stack.emplace_back(&child, depth + 1);
    }
  }
  return true;
}

template <class J>
void set_null(J& out) {
  out = nullptr;
}
template <class J>
void set_bool(J& out, bool v) {
  out = v;
}
template <class J>
void set_u64(J& out, std::uint64_t v) {
  out = v;
}
template <class J>
void set_i64(J& out, std::int64_t v) {
  if (v >= 0) {
    out = static_cast<std::uint64_t>(v);
  } else {
    out = v;
  }
}
template <class J>
void set_f64(J& out, double v) {
  if (std::isfinite(v)) {
    out = v;
  } else {
    out = nullptr;
  }
}
template <class J>
void set_string(J& out, std::string_view v) {
  out = std::string(v);
}
template <class J>
void make_object(J& out) {
  out = J::object();
}
template <class J>
J& add_member(J& object, std::string_view key) {
  J& slot = object[std::string(key)];
  slot = nullptr;
  return slot;
}
template <class J>
void make_array(J& out, std::size_t reserve) {
  out = J::array();
  out.template get_ref<typename J::array_t&>().reserve(reserve);
}
template <class J>
J& push_element(J& array) {
  array.emplace_back(nullptr);
  return array.back();
}

#define ZELT_RECORD_NODE_INSTANCES(J)                                                    \
  template NodeKind node_kind<J>(const J&);                                              \
  template bool node_bool<J>(const J&);                                                  \
  template std::uint64_t node_u64<J>(const J&);                                          \
  template std::int64_t node_i64<J>(const J&);                                           \
  template double node_f64<J>(const J&);                                                 \
  template const std::string& node_string<J>(const J&);                                  \
  template std::size_t node_size<J>(const J&);                                           \
  template const J& node_at<J>(const J&, std::size_t);                                   \
  template Found node_found<J>(const J&);                                                \
  template bool node_for_each_member<J>(const J&, void*, MemberFn<J>);                   \
  template bool node_depth_within<J>(const J&, int);                                     \
  template void set_null<J>(J&);                                                         \
  template void set_bool<J>(J&, bool);                                                   \
  template void set_u64<J>(J&, std::uint64_t);                                           \
  template void set_i64<J>(J&, std::int64_t);                                            \
  template void set_f64<J>(J&, double);                                                  \
  template void set_string<J>(J&, std::string_view);                                     \
  template void make_object<J>(J&);                                                      \
  template J& add_member<J>(J&, std::string_view);                                       \
  template void make_array<J>(J&, std::size_t);                                          \
  template J& push_element<J>(J&);

ZELT_RECORD_NODE_INSTANCES(nlohmann::json)
ZELT_RECORD_NODE_INSTANCES(Buffered)
#undef ZELT_RECORD_NODE_INSTANCES

namespace {

// Converts between the two value types without recursion, so deep values are safe.
template <class To, class From>
void convert(To& out, const From& in) {
  std::vector<std::pair<To*, const From*>> stack;
  stack.emplace_back(&out, &in);
  while (!stack.empty()) {
    auto [dst, src] = stack.back();
    stack.pop_back();
    if (src->is_object()) {
      *dst = To::object();
      auto& members = dst->template get_ref<typename To::object_t&>();
      // A vector-backed object must not grow while slots are held.
      if constexpr (requires { members.reserve(std::size_t{}); }) members.reserve(src->size());
      // Children are taken in reverse so that they are converted in document order and the later
      // of two equal keys (possible in held values) wins.
      const std::size_t base = stack.size();
      for (auto it = src->begin(); it != src->end(); ++it) {
        To& slot = (*dst)[it.key()];
        stack.emplace_back(&slot, &it.value());
      }
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
    } else if (src->is_array()) {
      *dst = To::array();
      auto& elements = dst->template get_ref<typename To::array_t&>();
      elements.resize(src->size());
      std::size_t i = 0;
      for (const auto& child : *src) stack.emplace_back(&elements[i++], &child);
    } else if (src->is_string()) {
      *dst = src->template get_ref<const std::string&>();
    } else if (src->is_boolean()) {
      *dst = src->template get<bool>();
    } else if (src->is_number_unsigned()) {
      *dst = src->template get<std::uint64_t>();
    } else if (src->is_number_integer()) {
      *dst = src->template get<std::int64_t>();
    } else if (src->is_number_float()) {
      // A parsed JSON value has no infinities or NaN: from held values they become null, as the
      // writers write them.
      const double v = src->template get<double>();
      if (std::is_same_v<From, Buffered> && !std::isfinite(v)) {
        *dst = nullptr;
      } else {
        *dst = v;
      }
    } else {
      *dst = nullptr;
    }
  }
}

}  // namespace

void assign_json(nlohmann::json& out, const nlohmann::json& in) { out = in; }
void assign_json(nlohmann::json& out, const Buffered& in) { convert(out, in); }
void assign_json(Buffered& out, const nlohmann::json& in) { convert(out, in); }
void assign_json(Buffered& out, const Buffered& in) { out = in; }

Buffered& add_held_member(Buffered& object, std::string key) {
  if (!object.is_object()) object = Buffered::object();
  // The ordered map is a vector of pairs; appending directly keeps a repeated key.
  auto& members = object.get_ref<Buffered::object_t&>();
  using Base = std::vector<std::pair<const std::string, Buffered>>;
  static_cast<Base&>(members).emplace_back(std::move(key), nullptr);
  return static_cast<Base&>(members).back().second;
}

std::vector<Entry<Buffered>> held_entries(const Buffered& object) {
  std::vector<Entry<Buffered>> out;
  if (!object.is_object()) return out;
  out.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back({it.key(), &it.value(), false});
  return out;
}

Held::Held() : value_(std::make_unique<Buffered>()) {}
Held::~Held() = default;
Held::Held(Held&&) noexcept = default;
Held& Held::operator=(Held&&) noexcept = default;

}  // namespace zelt::record
