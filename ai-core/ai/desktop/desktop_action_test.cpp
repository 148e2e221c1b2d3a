#include "ai/desktop/desktop_action.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::desktop {
namespace {

namespace o = osworld;
using nlohmann::json;

std::string parse_error(const json& arguments) {
  auto r = parse_computer_action(arguments);
  return r ? "(parsed " + std::string(action_label(*r)) + ")" : r.error().message;
}

std::string validate_error(const OsworldAction& action) {
  auto r = validate_osworld_action(action);
  return r ? "" : r.error().message;
}

TEST(ParseComputerAction, ActionWordsAndTheirRefusals) {
  const struct {
    json arguments;
    std::string expected;  // the label, or the error text
  } cases[] = {
      {{{"action", "Move_To"}, {"x", 1}, {"y", 2}}, "MOVE_TO"},
      {{{"action", "MOVE_TO"}, {"x", 1}, {"y", 2}}, "MOVE_TO"},
      {{{"action", "move_to"}, {"x", 1}, {"y", 2}}, "MOVE_TO"},
      {{{"action", " move_to"}, {"x", 1}, {"y", 2}}, "computer: 未知 action ` move_to`"},
      {{{"action", "Teleport"}}, "computer: 未知 action `teleport`"},
      {{{"action", "type"}, {"text", "hi"}}, "TYPING"},
      {{{"action", "hotkey"}, {"keys", {"ctrl", "v"}}}, "HOTKEY"},
      {{{"action", "wait"}, {"whatever", 1}}, "WAIT"},
      {{{"action", "DONE"}}, "computer: `DONE` 是控制信号；请直接结束回合，不要作为桌面动作调用"},
      {{{"action", "fail"}}, "computer: `fail` 是控制信号；请直接结束回合，不要作为桌面动作调用"},
      {{{"action", "Screenshot"}}, "computer: `Screenshot` 是工具动作，不是 OSWorld 桌面动作"},
      {{{"action", "status"}}, "computer: `status` 是工具动作，不是 OSWorld 桌面动作"},
      {json::object(), "computer: 缺少 action"},
      {{{"action", 5}}, "computer: 缺少 action"},
      {json::array({"click"}), "computer: 缺少 action"},
      // A model-sent action_type is replaced by the action's tag.
      {{{"action", "click"}, {"action_type", "DONE"}}, "CLICK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    auto r = parse_computer_action(c.arguments);
    EXPECT_EQ(r ? std::string(action_label(*r)) : r.error().message, c.expected);
  }
  auto typed = parse_computer_action({{"action", "type"}, {"text", "hello"}});
  ASSERT_TRUE(typed);
  EXPECT_EQ(std::get<o::Typing>(*typed).text, "hello");
}

TEST(ParseComputerAction, ReaderFaultsNameTheTagAndTheField) {
  const struct {
    json arguments;
    std::string expected;
  } cases[] = {
      {{{"action", "scroll"}, {"dx", 0}}, "computer: 动作参数无效（SCROLL）: missing field `dy`"},
      {{{"action", "scroll"}, {"dx", 0}, {"dy", -3.5}},
       "computer: 动作参数无效（SCROLL）: invalid type: floating point `-3.5`, expected i64"},
      {{{"action", "click"}, {"num_clicks", 300}},
       "computer: 动作参数无效（CLICK）: invalid value: integer `300`, expected u8"},
      {{{"action", "click"}, {"button", "Left"}},
       "computer: 动作参数无效（CLICK）: unknown variant `Left`, expected one of `left`, `right`, `middle`"},
      {{{"action", "move_to"}, {"x", 100}}, "computer: 动作参数无效（MOVE_TO）: missing field `y`"},
      {{{"action", "move_to"}}, "computer: 动作参数无效（MOVE_TO）: missing field `x`"},
      {{{"action", "hotkey"}, {"keys", "ctrl"}},
       "computer: 动作参数无效（HOTKEY）: invalid type: string \"ctrl\", expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(parse_error(c.arguments), c.expected);
  }
}

TEST(OsworldActionRecord, TagWordsDefaultsAndAbsentCoordinates) {
  auto unknown = osworld_action_from_value({{"action_type", "move_to"}, {"x", 1}});
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_TRUE(std::holds_alternative<o::Unknown>(*unknown));
  auto type = osworld_action_from_value({{"action_type", "TYPE"}, {"text", "hello"}});
  ASSERT_TRUE(type) << type.error().message;
  EXPECT_EQ(std::get<o::Typing>(*type), o::Typing{"hello"});
  auto click = osworld_action_from_value({{"action_type", "CLICK"}});
  ASSERT_TRUE(click) << click.error().message;
  EXPECT_EQ(std::get<o::Click>(*click), (o::Click{OsworldButton::Left, std::nullopt, std::nullopt, 1}));
  auto half = osworld_action_from_value({{"action_type", "CLICK"}, {"x", 10}, {"y", nullptr}, {"num_clicks", 0}});
  ASSERT_TRUE(half) << half.error().message;
  EXPECT_EQ(std::get<o::Click>(*half), (o::Click{OsworldButton::Left, 10.0, std::nullopt, 0}));
  auto tag = osworld_action_from_value({{"action_type", 5}});
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error().message, "invalid type: integer `5`, expected variant identifier");
}

TEST(OsworldActionRecord, EdgeList) {
  const struct {
    const char* value;
    const char* expected;  // the action as compact text, or the reader's error
  } cases[] = {
      {R"({"action_type":"TYPE","text":"hello"})", R"({"action_type":"TYPING","text":"hello"})"},
      {R"({"action_type":"move_to","x":1,"y":2})", R"({"action_type":"UNKNOWN"})"},
      {R"({"action_type":"CLICK"})", R"({"action_type":"CLICK","button":"left","x":null,"y":null,"num_clicks":1})"},
      {R"({"x":10,"y":null,"action_type":"CLICK"})", R"({"action_type":"CLICK","button":"left","x":10.0,"y":null,"num_clicks":1})"},
      {R"({"action_type":"MOVE_TO","x":100})", "missing field `y`"},
      {R"({"action_type":"MOVE_TO"})", "missing field `x`"},
      {R"({"action_type":"MOVE_TO","x":1,"y":2,"num_clicks":9})", R"({"action_type":"MOVE_TO","x":1.0,"y":2.0})"},
      {R"({"action_type":"SCROLL","dx":0,"dy":-3})", R"({"action_type":"SCROLL","dx":0,"dy":-3})"},
      {R"({"action_type":"SCROLL","dx":0,"dy":-3.5})", "invalid type: floating point `-3.5`, expected i64"},
      {R"({"action_type":"SCROLL","dx":0,"dy":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"action_type":"CLICK","num_clicks":300})", "invalid value: integer `300`, expected u8"},
      {R"({"action_type":"CLICK","num_clicks":0})", R"({"action_type":"CLICK","button":"left","x":null,"y":null,"num_clicks":0})"},
      {R"({"action_type":"CLICK","button":"Left"})", "unknown variant `Left`, expected one of `left`, `right`, `middle`"},
      {R"({"action_type":"MOUSE_UP","button":{"middle":null}})", R"({"action_type":"MOUSE_UP","button":"middle"})"},
      {R"({"action_type":"HOTKEY","keys":"ctrl"})", "invalid type: string \"ctrl\", expected a sequence"},
      {R"({"action_type":"HOTKEY","keys":[]})", R"({"action_type":"HOTKEY","keys":[]})"},
      {R"({"action_type":"PRESS","key":1})", "invalid type: integer `1`, expected a string"},
      {R"({"action_type":"WAIT","x":1})", R"({"action_type":"WAIT"})"},
      {R"({"action_type":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"text":"a"})", "missing field `action_type`"},
      {R"("CLICK")", "invalid type: string \"CLICK\", expected internally tagged enum OsworldAction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto action = osworld_action_from_value(json::parse(c.value));
    EXPECT_EQ(action ? record::to_text_compact(*action) : action.error().message, c.expected);
  }
}

TEST(OsworldActionRecord, ShortestFailingArrayOfEachVariantNamesItsFieldCount) {
  const struct {
    const char* name;
    const char* text;
    const char* expected;  // empty: the array reads
  } rows[] = {
      {"OsworldAction::MoveTo", R"(["MOVE_TO"])",
       "invalid length 0, expected struct variant OsworldAction::MoveTo with 2 elements"},
      // Every key of the click variants has a default (coordinates absent), so no array is short.
      {"OsworldAction::Click", R"(["CLICK"])", ""},
      {"OsworldAction::MouseDown", R"(["MOUSE_DOWN"])", ""},
      {"OsworldAction::MouseUp", R"(["MOUSE_UP"])", ""},
      {"OsworldAction::RightClick", R"(["RIGHT_CLICK"])", ""},
      {"OsworldAction::DoubleClick", R"(["DOUBLE_CLICK"])", ""},
      {"OsworldAction::DragTo", R"(["DRAG_TO"])",
       "invalid length 0, expected struct variant OsworldAction::DragTo with 2 elements"},
      {"OsworldAction::Scroll", R"(["SCROLL"])",
       "invalid length 0, expected struct variant OsworldAction::Scroll with 2 elements"},
      {"OsworldAction::Typing", R"(["TYPING"])",
       "invalid length 0, expected struct variant OsworldAction::Typing with 1 element"},
      {"OsworldAction::Press", R"(["PRESS"])",
       "invalid length 0, expected struct variant OsworldAction::Press with 1 element"},
      {"OsworldAction::KeyDown", R"(["KEY_DOWN"])",
       "invalid length 0, expected struct variant OsworldAction::KeyDown with 1 element"},
      {"OsworldAction::KeyUp", R"(["KEY_UP"])",
       "invalid length 0, expected struct variant OsworldAction::KeyUp with 1 element"},
      {"OsworldAction::Hotkey", R"(["HOTKEY"])",
       "invalid length 0, expected struct variant OsworldAction::Hotkey with 1 element"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto action = record::from_text<OsworldAction>(row.text);
    EXPECT_EQ(action ? std::string() : action.error().message, row.expected);
  }
}

TEST(ValidateOsworldAction, CoordinateRangesAndClickPoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    OsworldAction action;
    std::string expected;
  } cases[] = {
      {o::MoveTo{1920, 1080}, ""},
      {o::MoveTo{-0.0, 0}, ""},
      {o::MoveTo{1920.5, 0}, "MOVE_TO: x=1920.5 超出官方范围 0..=1920"},
      {o::DragTo{-0.5, 0}, "DRAG_TO: x=-0.5 超出官方范围 0..=1920"},
      {o::MoveTo{nan, 0}, "MOVE_TO: x=NaN 超出官方范围 0..=1920"},
      {o::MoveTo{10, 2000}, "MOVE_TO: y=2000 超出官方范围 0..=1080"},
      {o::MoveTo{3000, 2000}, "MOVE_TO: x=3000 超出官方范围 0..=1920"},
      {o::Click{}, ""},
      {o::Click{OsworldButton::Left, 5.0, std::nullopt, 1}, "CLICK: x 与 y 必须同时提供或同时省略（省略=当前光标位置）"},
      {o::RightClick{std::nullopt, 5.0}, "RIGHT_CLICK: x 与 y 必须同时提供或同时省略（省略=当前光标位置）"},
      {o::DoubleClick{12.5, 1080.5}, "DOUBLE_CLICK: y=1080.5 超出官方范围 0..=1080"},
      {o::Click{OsworldButton::Right, 1.0, 2.0, 0}, "CLICK: num_clicks=0 超出官方范围 1..=3"},
      {o::Click{OsworldButton::Right, 1.0, 2.0, 4}, "CLICK: num_clicks=4 超出官方范围 1..=3"},
      {o::Click{OsworldButton::Middle, 1.0, 2.0, 3}, ""},
      {o::Scroll{-1000000, 1000000}, ""},
      {o::Typing{""}, ""},
      {o::Unknown{}, "未知的 OSWorld action_type"},
      {o::Done{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(action_label(c.action)) + " " + c.expected);
    EXPECT_EQ(validate_error(c.action), c.expected);
  }
}

TEST(ValidateOsworldAction, OfficialKeyNames) {
  const struct {
    OsworldAction action;
    std::string expected;
  } cases[] = {
      {o::Press{"Enter"}, "PRESS: 未知的官方键名 \"Enter\""},
      {o::Press{"enter"}, ""},
      {o::KeyDown{"\\"}, ""},
      {o::KeyUp{"`"}, ""},
      {o::Press{"A"}, "PRESS: 未知的官方键名 \"A\""},
      {o::KeyDown{" ctrl"}, "KEY_DOWN: 未知的官方键名 \" ctrl\""},
      {o::Press{"\t"}, ""},
      {o::Hotkey{{"ctrl", "v"}}, ""},
      {o::Hotkey{{}}, "HOTKEY: keys 不能为空"},
      {o::Hotkey{{"ctrl", "Shift", "Q"}}, "HOTKEY: 未知的官方键名 \"Shift\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(validate_error(c.action), c.expected);
  }
}

TEST(OfficialKeyNames, TheListInItsOrder) {
  std::string singles;
  for (std::size_t i = 0; i < 72; ++i) {
    ASSERT_EQ(official_key_names[i].size(), 1u);
    singles += official_key_names[i];
  }
  std::string expected = "\t\n\r ";
  for (char ch = '!'; ch <= '~'; ++ch) {
    if (ch < 'A' || ch > 'Z') expected += ch;
  }
  EXPECT_EQ(singles, expected);
  EXPECT_EQ(official_key_names[72], "accept");
  EXPECT_EQ(official_key_names[192], "optionright");
  // The named keys keep their official (text-sorted, then platform) order: f10 follows f1.
  const auto f1 = std::find(official_key_names.begin(), official_key_names.end(), "f1");
  ASSERT_NE(f1, official_key_names.end());
  EXPECT_EQ(*(f1 + 1), "f10");
  EXPECT_EQ(*(f1 + 11), "f2");
  for (std::size_t i = 0; i < official_key_names.size(); ++i) {
    for (std::size_t j = i + 1; j < official_key_names.size(); ++j) {
      if (official_key_names[i] == official_key_names[j]) ADD_FAILURE() << "twice: " << official_key_names[i];
    }
  }
}

TEST(MapActionToScreen, ScalesClampsAndKeepsAbsentCoordinates) {
  EXPECT_EQ(map_action_to_screen(o::MoveTo{960, 540}, 2560, 1440), OsworldAction(o::MoveTo{1280, 720}));
  EXPECT_EQ(map_action_to_screen(o::DragTo{1920, 1080}, 2560, 1440), OsworldAction(o::DragTo{2559, 1439}));
  EXPECT_EQ(map_action_to_screen(o::MoveTo{0, 0}, 2560, 1440), OsworldAction(o::MoveTo{0, 0}));
  auto click = std::get<o::Click>(map_action_to_screen(o::Click{OsworldButton::Right, 1919.0, 1079.0, 2}, 2560, 1440));
  EXPECT_EQ(click.button, OsworldButton::Right);
  EXPECT_EQ(click.num_clicks, 2);
  EXPECT_EQ(coordinate_text(*click.x), "2558.666666666667");
  EXPECT_EQ(coordinate_text(*click.y), "1438.6666666666667");
  EXPECT_EQ(map_action_to_screen(o::RightClick{}, 2560, 1440), OsworldAction(o::RightClick{}));
  EXPECT_EQ(map_action_to_screen(o::DoubleClick{960.0, 540.0}, 1280, 720), OsworldAction(o::DoubleClick{640.0, 360.0}));
  // An unknown screen size leaves the action as it was; other variants are never touched.
  EXPECT_EQ(map_action_to_screen(o::MoveTo{960, 540}, 0, 1440), OsworldAction(o::MoveTo{960, 540}));
  EXPECT_EQ(map_action_to_screen(o::MoveTo{960, 540}, 2560, 0), OsworldAction(o::MoveTo{960, 540}));
  EXPECT_EQ(map_action_to_screen(o::Scroll{3, -4}, 2560, 1440), OsworldAction(o::Scroll{3, -4}));
}

TEST(ActionLabel, TagWordsInDeclaredOrder) {
  const OsworldAction actions[] = {o::MoveTo{},    o::Click{},  o::MouseDown{}, o::MouseUp{}, o::RightClick{},
                                   o::DoubleClick{}, o::DragTo{}, o::Scroll{},    o::Typing{},  o::Press{},
                                   o::KeyDown{},   o::KeyUp{},  o::Hotkey{},    o::Wait{},    o::Fail{},
                                   o::Done{},      o::Unknown{}};
  std::string labels;
  for (const auto& a : actions) labels += std::string(action_label(a)) + " ";
  EXPECT_EQ(labels,
            "MOVE_TO CLICK MOUSE_DOWN MOUSE_UP RIGHT_CLICK DOUBLE_CLICK DRAG_TO SCROLL TYPING PRESS KEY_DOWN KEY_UP "
            "HOTKEY WAIT FAIL DONE UNKNOWN ");
}

TEST(CoordinateText, ShortestFormWithoutAPointForWholeNumbers) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{1280, "1280"}, {12.5, "12.5"}, {-0.0, "-0"}, {2000, "2000"}, {0.1, "0.1"},
               {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {1e16, "10000000000000000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(coordinate_text(c.value), c.text);
  }
}

}  // namespace
}  // namespace zelt::desktop
