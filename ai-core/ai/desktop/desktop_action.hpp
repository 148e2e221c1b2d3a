// The desktop action language that both desktop backends (a virtual machine's endpoint and the
// host's own mouse and keyboard) execute: the `OsworldAction` record the `computer` tool's
// arguments are read into, its validation against the official key names and a fixed canonical
// screen of 1920 x 1080, the mapping of canonical coordinates to the real screen, and the
// upper-case labels result texts use. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::desktop {

inline constexpr std::uint32_t kCanonicalWidth = 1920;
inline constexpr std::uint32_t kCanonicalHeight = 1080;

enum class OsworldButton : std::uint8_t { Left, Right, Middle };
constexpr auto record_words(record::of<OsworldButton>) {
  return record::words<OsworldButton>("OsworldMouseButton", "left", "right", "middle");
}

namespace osworld {

struct MoveTo {
  double x = 0;
  double y = 0;
  bool operator==(const MoveTo&) const = default;
};
struct Click {
  OsworldButton button = OsworldButton::Left;
  std::optional<double> x;
  std::optional<double> y;
  std::uint8_t num_clicks = 1;
  bool operator==(const Click&) const = default;
};
struct MouseDown {
  OsworldButton button = OsworldButton::Left;
  bool operator==(const MouseDown&) const = default;
};
struct MouseUp {
  OsworldButton button = OsworldButton::Left;
  bool operator==(const MouseUp&) const = default;
};
struct RightClick {
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const RightClick&) const = default;
};
struct DoubleClick {
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const DoubleClick&) const = default;
};
struct DragTo {
  double x = 0;
  double y = 0;
  bool operator==(const DragTo&) const = default;
};
struct Scroll {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  bool operator==(const Scroll&) const = default;
};
struct Typing {
  std::string text;
  bool operator==(const Typing&) const = default;
};
struct Press {
  std::string key;
  bool operator==(const Press&) const = default;
};
struct KeyDown {
  std::string key;
  bool operator==(const KeyDown&) const = default;
};
struct KeyUp {
  std::string key;
  bool operator==(const KeyUp&) const = default;
};
struct Hotkey {
  std::vector<std::string> keys;
  bool operator==(const Hotkey&) const = default;
};
struct Wait {
  bool operator==(const Wait&) const = default;
};
struct Fail {
  bool operator==(const Fail&) const = default;
};
struct Done {
  bool operator==(const Done&) const = default;
};
struct Unknown {
  bool operator==(const Unknown&) const = default;
};

constexpr auto record_fields(record::of<MoveTo>) {
  return record::describe<MoveTo>("MoveTo", record::field("x", &MoveTo::x), record::field("y", &MoveTo::y));
}
constexpr auto record_fields(record::of<Click>) {
  return record::describe<Click>("Click", record::defaults, record::field("button", &Click::button),
                                 record::field("x", &Click::x), record::field("y", &Click::y),
                                 record::field("num_clicks", &Click::num_clicks));
}
constexpr auto record_fields(record::of<MouseDown>) {
  return record::describe<MouseDown>("MouseDown", record::field("button", &MouseDown::button, record::default_value));
}
constexpr auto record_fields(record::of<MouseUp>) {
  return record::describe<MouseUp>("MouseUp", record::field("button", &MouseUp::button, record::default_value));
}
constexpr auto record_fields(record::of<RightClick>) {
  return record::describe<RightClick>("RightClick", record::defaults, record::field("x", &RightClick::x),
                                      record::field("y", &RightClick::y));
}
constexpr auto record_fields(record::of<DoubleClick>) {
  return record::describe<DoubleClick>("DoubleClick", record::defaults, record::field("x", &DoubleClick::x),
                                       record::field("y", &DoubleClick::y));
}
constexpr auto record_fields(record::of<DragTo>) {
  return record::describe<DragTo>("DragTo", record::field("x", &DragTo::x), record::field("y", &DragTo::y));
}
constexpr auto record_fields(record::of<Scroll>) {
  return record::describe<Scroll>("Scroll", record::field("dx", &Scroll::dx), record::field("dy", &Scroll::dy));
}
constexpr auto record_fields(record::of<Typing>) {
  return record::describe<Typing>("Typing", record::field("text", &Typing::text));
}
constexpr auto record_fields(record::of<Press>) {
  return record::describe<Press>("Press", record::field("key", &Press::key));
}
constexpr auto record_fields(record::of<KeyDown>) {
  return record::describe<KeyDown>("KeyDown", record::field("key", &KeyDown::key));
}
constexpr auto record_fields(record::of<KeyUp>) {
  return record::describe<KeyUp>("KeyUp", record::field("key", &KeyUp::key));
}
constexpr auto record_fields(record::of<Hotkey>) {
  return record::describe<Hotkey>("Hotkey", record::field("keys", &Hotkey::keys));
}

}  // namespace osworld

// One step of desktop control, kind-tagged by `action_type` (upper-case words; "TYPE" is a
// further spelling of TYPING and every other word reads as UNKNOWN). Only read, never stored.
struct OsworldAction
    : std::variant<osworld::MoveTo, osworld::Click, osworld::MouseDown, osworld::MouseUp, osworld::RightClick,
                   osworld::DoubleClick, osworld::DragTo, osworld::Scroll, osworld::Typing, osworld::Press,
                   osworld::KeyDown, osworld::KeyUp, osworld::Hotkey, osworld::Wait, osworld::Fail, osworld::Done,
                   osworld::Unknown> {
  using variant::variant;
};
constexpr auto record_variants(record::of<OsworldAction>) {
  namespace o = osworld;
  return record::tagged<OsworldAction>(
             "OsworldAction", "action_type", record::alt<o::MoveTo>("MOVE_TO"), record::alt<o::Click>("CLICK"),
             record::alt<o::MouseDown>("MOUSE_DOWN"), record::alt<o::MouseUp>("MOUSE_UP"),
             record::alt<o::RightClick>("RIGHT_CLICK"), record::alt<o::DoubleClick>("DOUBLE_CLICK"),
             record::alt<o::DragTo>("DRAG_TO"), record::alt<o::Scroll>("SCROLL"), record::alt<o::Typing>("TYPING"),
             record::alt<o::Press>("PRESS"), record::alt<o::KeyDown>("KEY_DOWN"), record::alt<o::KeyUp>("KEY_UP"),
             record::alt<o::Hotkey>("HOTKEY"), record::alt<o::Wait>("WAIT"), record::alt<o::Fail>("FAIL"),
             record::alt<o::Done>("DONE"), record::alt<o::Unknown>("UNKNOWN"))
      .also("TYPE", 8)
      .otherwise(16);
}

// Reads a JSON object holding `action_type` as an action (the reader's own error texts).
Result<OsworldAction> osworld_action_from_value(const nlohmann::json& value);

// The key names PRESS, KEY_DOWN, KEY_UP and HOTKEY accept, compared exactly, in their official
// order: tab, line feed, carriage return, space and the printable ASCII characters but the
// upper-case letters, then the named keys.
extern const std::array<std::string_view, 193> official_key_names;
bool is_official_key_name(std::string_view key);

// The tool's arguments read as an action: `action` (ASCII letters lower-cased) names the tag;
// control signals, tool actions and unknown words are refused with their own texts.
Result<OsworldAction> parse_computer_action(const nlohmann::json& arguments);

// The checks made before anything is executed: canonical coordinate ranges, click counts and key
// names. `check_click_point` is the both-or-neither check of the click variants.
Result<void> validate_osworld_action(const OsworldAction& action);
Result<void> check_click_point(std::string_view label, std::optional<double> x, std::optional<double> y);

// What both backends check before running an action: validation, then the control signals FAIL
// and DONE refused as not executable.
Result<void> check_executable(const OsworldAction& action);

// The note of a success text: "screen 1920x1080" on the canonical screen, else that the
// coordinates were mapped to `screen_name` (the VM's or the host's main screen) of that size.
std::string mapping_note(std::uint32_t width, std::uint32_t height, std::string_view screen_name);

// Canonical coordinates scaled to a real screen of width x height, clamped to its last pixel;
// an unchanged copy when either is 0.
OsworldAction map_action_to_screen(const OsworldAction& action, std::uint32_t width, std::uint32_t height);

// The tag word of the action's variant (MOVE_TO ... UNKNOWN).
std::string_view action_label(const OsworldAction& action);

// A coordinate as messages and scripts write it: the shortest decimal form that reads back to
// the same value, whole numbers without a point (1280, 2558.666666666667, NaN, inf).
std::string coordinate_text(double value);

}  // namespace zelt::desktop
