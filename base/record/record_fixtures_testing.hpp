// The small records of the record engine's tests (record_test.cpp, record_array_form_test.cpp):
// one with every field kind, and records for each reading and writing rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::record::record_fixtures {

enum class Mode { Off, Shadow, On };
constexpr auto record_words(of<Mode>) { return words<Mode>("Mode", "off", "shadow", "on"); }

struct Limits {
  std::uint32_t max_rounds = 8;
  std::optional<std::uint64_t> budget;
  bool operator==(const Limits&) const = default;
};
constexpr auto record_fields(of<Limits>) {
  return describe<Limits>("Limits", defaults, field("max_rounds", &Limits::max_rounds), field("budget", &Limits::budget));
}

// Every field type the engine reads and writes.
struct Every {
  std::string text;
  bool flag = false;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::size_t size = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  float f32 = 0;
  std::optional<std::string> maybe;
  std::optional<std::string> left_out;
  std::vector<std::string> list;
  std::vector<Limits> records;
  std::map<std::string, Limits> by_name;
  std::map<std::uint32_t, std::string> by_number;
  Limits nested;
  Mode mode = Mode::On;
  std::optional<Mode> maybe_mode;
  nlohmann::json any;
  std::filesystem::path path;
  std::vector<std::string> empty_list;
  bool operator==(const Every&) const = default;
};
constexpr auto record_fields(of<Every>) {
  return describe<Every>(
      "Every", defaults, field("text", &Every::text), field("flag", &Every::flag), field("u8", &Every::u8),
      field("u16", &Every::u16), field("u32", &Every::u32), field("u64", &Every::u64), field("size", &Every::size, usize),
      field("i32", &Every::i32), field("i64", &Every::i64), field("f64", &Every::f64), field("f32", &Every::f32),
      field("maybe", &Every::maybe), field("left_out", &Every::left_out, skip_if_none), field("list", &Every::list),
      field("records", &Every::records), field("by_name", &Every::by_name), field("by_number", &Every::by_number),
      field("nested", &Every::nested), field("mode", &Every::mode), field("maybe_mode", &Every::maybe_mode),
      field("any", &Every::any), field("path", &Every::path), field("empty_list", &Every::empty_list, skip_if_empty));
}

// Required, defaulted and optional fields side by side, for the error tables.
struct Probe {
  std::string name;
  bool enabled = true;
  std::uint32_t count = 0;
  std::uint8_t small = 0;
  std::int64_t delta = 0;
  std::size_t size = 0;
  double ratio = 0;
  float temperature = 0.7f;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  std::map<std::string, std::string> labels;
  Mode mode = Mode::On;
  Limits limits;
};
constexpr auto record_fields(of<Probe>) {
  return describe<Probe>(
      "Probe", field("name", &Probe::name), field("enabled", &Probe::enabled, default_value),
      field("count", &Probe::count, default_value), field("small", &Probe::small, default_value),
      field("delta", &Probe::delta, default_value), field("size", &Probe::size, default_value, usize),
      field("ratio", &Probe::ratio, default_value), field("temperature", &Probe::temperature, default_value),
      field("note", &Probe::note), field("tags", &Probe::tags, default_value), field("labels", &Probe::labels, default_value),
      field("mode", &Probe::mode, default_value), field("limits", &Probe::limits, default_value));
}

struct Function {
  std::string name;
  std::string arguments;
};
constexpr auto record_fields(of<Function>) {
  return describe<Function>("FunctionCall", field("name", &Function::name), field("arguments", &Function::arguments));
}

struct Call {
  std::string id;
  std::string type;
  Function function;
};
constexpr auto record_fields(of<Call>) {
  return describe<Call>("ToolCall", field("id", &Call::id), field("type", &Call::type), field("function", &Call::function));
}

// Required, defaulted, required: the short array form counts field positions (or, declared so,
// elements read).
struct Gap {
  std::string first;
  std::uint32_t middle = 3;
  std::string last;
  std::optional<std::string> maybe;
};
constexpr auto record_fields(of<Gap>) {
  return describe<Gap>("Gap", field("first", &Gap::first), field("middle", &Gap::middle, default_value),
                       field("last", &Gap::last), field("maybe", &Gap::maybe));
}
struct GapCounted {
  std::string first;
  std::uint32_t middle = 3;
  std::string last;
  std::optional<std::string> maybe;
};
constexpr auto record_fields(of<GapCounted>) {
  return describe<GapCounted>("GapCounted", field("first", &GapCounted::first),
                              field("middle", &GapCounted::middle, default_value), field("last", &GapCounted::last),
                              field("maybe", &GapCounted::maybe))
      .with(LengthCount::elements_read);
}

// A top-level record whose missing keys point just before the closing brace.
struct Top {
  bool enabled = false;
};
constexpr auto record_fields(of<Top>) {
  return describe<Top>("Top", field("enabled", &Top::enabled)).with(MissingPoint::before_close);
}

// Refuses keys it does not declare; its alias is one of its keys.
struct Closed {
  std::string tool;
  std::uint32_t limit = 0;
  std::optional<std::string> note;
};
constexpr auto record_fields(of<Closed>) {
  return describe<Closed>("Closed", field("tool", &Closed::tool, alias("tool_name")),
                          field("limit", &Closed::limit, default_value), field("note", &Closed::note))
      .with(UnknownKeys::reject);
}
struct Holder {
  std::vector<Closed> closed;
};
constexpr auto record_fields(of<Holder>) { return describe<Holder>("Holder", field("closed", &Holder::closed)); }

struct Renamed {
  std::string tool;
  std::string written_only = "w";
  std::optional<std::string> legacy;
};
constexpr auto record_fields(of<Renamed>) {
  return describe<Renamed>("Renamed", field("tool", &Renamed::tool, alias("tool_name")),
                           field("written_only", &Renamed::written_only, never_read),
                           field("legacy", &Renamed::legacy, never_written));
}

struct Split {
  std::string agent_id;
  std::string split;
};
constexpr auto record_fields(of<Split>) {
  return describe<Split>("GateInput", field("agent_id", &Split::agent_id),
                         field("split", &Split::split, default_with([] { return "validation"; })));
}

// A default computed from the read's clock.
struct Stamped {
  std::string id;
  std::int64_t at = 0;
};
constexpr auto record_fields(of<Stamped>) {
  return describe<Stamped>("Stamped", field("id", &Stamped::id),
                           field("at", &Stamped::at, default_with([](const ReadContext& c) {
                             return std::chrono::duration_cast<std::chrono::seconds>(c.now().time_since_epoch()).count();
                           })));
}

struct Skips {
  bool flag = false;
  std::uint32_t zero = 0;
  std::string text;
  std::uint32_t rounds = 8;
  std::vector<int> pair;
  float ratio = 0.72f;
  float widened = 0.72f;
};
constexpr auto record_fields(of<Skips>) {
  return describe<Skips>("Skips", defaults, field("flag", &Skips::flag, skip_if_false), field("zero", &Skips::zero, skip_if_zero),
                         field("text", &Skips::text, skip_if_empty), field("rounds", &Skips::rounds, skip_if_default),
                         field("pair", &Skips::pair, skip_if([](const std::vector<int>& v) { return v.size() < 2; })),
                         field("ratio", &Skips::ratio), field("widened", &Skips::widened, widen_f32));
}

// Items nest: a hostile value must not exhaust the stack.
struct Item {
  std::string id;
  std::vector<Item> children;
};
constexpr auto record_fields(of<Item>) {
  return describe<Item>("TaskItem", defaults, field("id", &Item::id), field("children", &Item::children));
}

// A record of a single field.
struct One {
  std::string id;
};
constexpr auto record_fields(of<One>) { return describe<One>("One", field("id", &One::id)); }

}  // namespace zelt::record::record_fixtures
