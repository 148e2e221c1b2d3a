// libFuzzer target of the text road: arbitrary bytes through the generic reader and a record with
// every field kind, and whatever reads must write and read back to the same text. Built by
// `make fuzz` with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::record::fuzz {

enum class Mode { Off, Shadow, On };
constexpr auto record_words(of<Mode>) { return words<Mode>("Mode", "off", "shadow", "on"); }

struct Interval {
  std::uint64_t minutes = 0;
};
constexpr auto record_fields(of<Interval>) { return describe<Interval>("Interval", field("minutes", &Interval::minutes)); }
struct Daily {
  std::uint32_t hour = 0;
  std::optional<std::string> tz;
};
constexpr auto record_fields(of<Daily>) {
  return describe<Daily>("Daily", field("hour", &Daily::hour), field("tz", &Daily::tz, default_value));
}
struct Never {};
struct Schedule : std::variant<Interval, Daily, Never> {
  using variant::variant;
};
constexpr auto record_variants(of<Schedule>) {
  return tagged<Schedule>("Schedule", "kind", alt<Interval>("interval"), alt<Daily>("daily"), alt<Never>("never"));
}
struct Text {
  std::string text;
};
struct Reply : std::variant<Text, Interval, Never> {
  using variant::variant;
};
constexpr auto record_variants(of<Reply>) {
  return external<Reply>("Reply", alt("Text", &Text::text), alt<Interval>("Interval"), alt<Never>("Never"));
}
struct Item {
  std::string id;
  std::vector<Item> children;
};
constexpr auto record_fields(of<Item>) {
  return describe<Item>("Item", defaults, field("id", &Item::id), field("children", &Item::children));
}
struct Group {
  std::uint16_t port = 0;
};
constexpr auto record_fields(of<Group>) { return describe<Group>("Group", defaults, field("port", &Group::port)); }

struct Target {
  std::string text;
  bool flag = false;
  std::uint8_t u8 = 0;
  std::int64_t i64 = 0;
  std::size_t size = 0;
  double f64 = 0;
  float f32 = 0;
  std::optional<std::string> maybe;
  std::vector<std::string> list;
  std::map<std::string, Group> groups;
  Mode mode = Mode::On;
  std::vector<Schedule> schedules;
  std::optional<Reply> reply;
  Item item;
  nlohmann::json any;
};
constexpr auto record_fields(of<Target>) {
  return describe<Target>("Target", defaults, field("text", &Target::text), field("flag", &Target::flag),
                          field("u8", &Target::u8), field("i64", &Target::i64), field("size", &Target::size, usize),
                          field("f64", &Target::f64), field("f32", &Target::f32), field("maybe", &Target::maybe),
                          field("list", &Target::list), field("groups", &Target::groups), field("mode", &Target::mode),
                          field("schedules", &Target::schedules), field("reply", &Target::reply), field("item", &Target::item),
                          field("any", &Target::any));
}

struct Flat {
  bool enabled = false;
  Group group;
  nlohmann::json rest;
};
constexpr auto record_fields(of<Flat>) {
  return describe<Flat>("Flat", defaults, field("enabled", &Flat::enabled), flatten(&Flat::group), rest(&Flat::rest));
}

void check(bool ok) {
  if (!ok) std::abort();
}

// A number beyond the 32-bit range reads as infinity and is written as null, which does not read
// back; such records are left out of the round trip.
template <class T>
bool finite(const T&) {
  return true;
}
bool finite(const Target& t) { return std::isfinite(t.f32); }

template <class T>
void round_trip(const T& v) {
  if (!finite(v)) return;
  const std::string compact = to_text_compact(v);
  auto again = from_text<T>(compact);
  check(again.has_value());
  check(to_text_compact(*again) == compact);
  auto pretty = from_text<T>(to_text_pretty(v));
  check(pretty.has_value());
  check(to_text_compact(*pretty) == compact);
  auto value = from_json<T>(to_json(v));
  check(value.has_value());
  check(to_text_compact(*value) == compact);
}

}  // namespace zelt::record::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelt::record;
  using namespace zelt::record::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = parse_json(text);
  if (value) {
    // Generic values write and read back unchanged.
    auto again = parse_json(to_text_compact(*value));
    check(again.has_value() && *again == *value);
    auto from_value = from_json<Target>(*value);
    if (from_value) round_trip(*from_value);
    auto flat_value = from_json<Flat>(*value);
    if (flat_value) round_trip(*flat_value);
  }
  auto record = from_text<Target>(text);
  if (record) round_trip(*record);
  auto flat = from_text<Flat>(text);
  if (flat) round_trip(*flat);
  auto schedule = from_text<Schedule>(text);
  if (schedule) round_trip(*schedule);
  // Whatever the text road accepts as a record, the generic reader accepts as a value.
  if (record) check(value.has_value());
  return 0;
}
