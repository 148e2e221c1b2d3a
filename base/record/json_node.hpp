// A narrow view of parsed JSON values for the record readers and writers, so that their templates
// need only <nlohmann/json_fwd.hpp>. Two value types are served:
// - nlohmann::json, the parsed value of the value road: objects hand out their members in
//   ascending byte order of the key and hold each key once;
// - Buffered (nlohmann::ordered_json), held values: members in the order they were met, a key
//   met twice kept twice. Kind-tagged and flattened records are read from held values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/record/read_error.hpp"

namespace zelt::record {

using Buffered = nlohmann::ordered_json;

// `empty` is the empty plain scalar of YAML (a key followed by nothing); it reads as an empty
// list, as absent, and as null otherwise.
enum class NodeKind : std::uint8_t { null, boolean, unsigned_integer, negative_integer, floating, string, array, object, empty };

// Reading. J is nlohmann::json or Buffered. A non-negative integer is always unsigned_integer,
// whichever way the value was built.
template <class J> NodeKind node_kind(const J& v);
template <class J> bool node_bool(const J& v);
template <class J> std::uint64_t node_u64(const J& v);  // unsigned_integer
template <class J> std::int64_t node_i64(const J& v);   // negative_integer
template <class J> double node_f64(const J& v);         // any number
template <class J> const std::string& node_string(const J& v);
template <class J> std::size_t node_size(const J& v);   // arrays and objects
template <class J> const J& node_at(const J& v, std::size_t i);  // array element
// The description of `v` for invalid-type messages.
template <class J> Found node_found(const J& v);
// Calls fn(ctx, key, value) for each member in the object's order; stops at the first false.
template <class J>
using MemberFn = bool (*)(void* ctx, std::string_view key, const J& value);
template <class J> bool node_for_each_member(const J& object, void* ctx, MemberFn<J> fn);
// True when no path in `v` enters more than `budget` arrays and objects (iterative).
template <class J> bool node_depth_within(const J& v, int budget);

template <class J, class F>
bool for_each_member(const J& object, F&& fn) {
  return node_for_each_member<J>(object, &fn, [](void* ctx, std::string_view key, const J& value) {
    return (*static_cast<std::remove_reference_t<F>*>(ctx))(key, value);
  });
}

// Building.
template <class J> void set_null(J& out);
template <class J> void set_bool(J& out, bool v);
template <class J> void set_u64(J& out, std::uint64_t v);
template <class J> void set_i64(J& out, std::int64_t v);
template <class J> void set_f64(J& out, double v);  // not finite: null
template <class J> void set_string(J& out, std::string_view v);
template <class J> void make_object(J& out);
template <class J> J& add_member(J& object, std::string_view key);  // replaces an existing key
template <class J> void make_array(J& out, std::size_t reserve);
template <class J> J& push_element(J& array);
// Copies a value of either type into a nlohmann::json (generic fields hold that type).
void assign_json(nlohmann::json& out, const nlohmann::json& in);
void assign_json(nlohmann::json& out, const Buffered& in);
void assign_json(Buffered& out, const nlohmann::json& in);
void assign_json(Buffered& out, const Buffered& in);
// Adds a member to a held object even when its key is already there (held values keep both).
Buffered& add_held_member(Buffered& object, std::string key);

// Owns one held value whose type is incomplete in headers.
class Held {
 public:
  Held();
  ~Held();
  Held(Held&&) noexcept;
  Held& operator=(Held&&) noexcept;
  Buffered& get() { return *value_; }
  const Buffered& get() const { return *value_; }

 private:
  std::unique_ptr<Buffered> value_;
};

// One member of an object read from held or parsed values, for flattened records and the members
// of a kind-tagged object; `taken` marks members that a flattened record claimed.
template <class J>
struct Entry {
  std::string_view key;
  const J* value = nullptr;
  bool taken = false;
};

// The members of a held object in the order met, repeated keys included.
std::vector<Entry<Buffered>> held_entries(const Buffered& object);

}  // namespace zelt::record
