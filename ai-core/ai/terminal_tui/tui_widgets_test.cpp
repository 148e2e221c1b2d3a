#include <clocale>

#include <gtest/gtest.h>

#include "ai/terminal_tui/key_input.hpp"
#include "ai/terminal_tui/terminal_ui.hpp"
#include "ai/terminal_tui/text_area.hpp"
#include "ai/terminal_tui/tui_state.hpp"

namespace zelt::terminal_tui {
namespace {

struct Utf8Locale : ::testing::Test {
  void SetUp() override { std::setlocale(LC_ALL, "C.UTF-8"); }
};

TEST(TuiState, EventsBuildTheTranscriptAndTheStatus) {
  TuiState s;
  apply_tui_event(s, {TuiEvent::Busy{true}});
  EXPECT_EQ(s.status, "思考中…");
  apply_tui_event(s, {TuiEvent::ReasoningDelta{"想"}});
  apply_tui_event(s, {TuiEvent::TextDelta{"你"}});
  apply_tui_event(s, {TuiEvent::TextDelta{"好"}});
  apply_tui_event(s, {TuiEvent::ReasoningDelta{"再想"}});
  apply_tui_event(s, {TuiEvent::Error{"坏"}});
  apply_tui_event(s, {TuiEvent::ConfirmRequest{"write_file", "a.txt"}});
  EXPECT_EQ(s.status, "等待工具确认…");
  ASSERT_TRUE(s.pending_confirm);
  apply_tui_event(s, {TuiEvent::Done{}});
  EXPECT_FALSE(s.pending_confirm);
  EXPECT_EQ(s.status, "就绪");
  // After Done the next delta opens a new line.
  apply_tui_event(s, {TuiEvent::TextDelta{"新"}});
  const std::vector<ChatLine> expected = {{"想", ChatLineKind::Thinking},
                                          {"你好", ChatLineKind::Assistant},
                                          {"再想", ChatLineKind::Thinking},
                                          {"错误: 坏", ChatLineKind::Notice},
                                          {"新", ChatLineKind::Assistant}};
  EXPECT_EQ(s.lines, expected);
}

TEST(TuiState, EnglishTexts) {
  TuiState s;
  s.english = true;
  apply_tui_event(s, {TuiEvent::Busy{true}});
  EXPECT_EQ(s.status, "Thinking…");
  apply_tui_event(s, {TuiEvent::TurnError{"x"}});
  EXPECT_EQ(s.lines.back().text, "Error: x");
  apply_tui_event(s, {TuiEvent::ConfirmRequest{"t", "s"}});
  EXPECT_EQ(s.status, "Awaiting tool confirmation…");
  apply_tui_event(s, {TuiEvent::Busy{false}});
  EXPECT_EQ(s.status, "Ready");
}

TEST(TuiScroll, FollowPinsTheEndAndPageUpStartsFromThere) {
  TuiState s;
  EXPECT_EQ(transcript_offset(s, 30, 10), 20u);
  EXPECT_EQ(s.scroll, 20);
  EXPECT_FALSE(s.follow);
  --s.scroll;  // Page Up right after new text
  EXPECT_EQ(transcript_offset(s, 30, 10), 19u);
  s.scroll = 500;  // beyond the end: drawn at the end, kept as it is
  EXPECT_EQ(transcript_offset(s, 30, 10), 20u);
  EXPECT_EQ(s.scroll, 500);
  EXPECT_EQ(transcript_offset(s, 3, 0), 2u);  // an inner height below 1 counts as 1
}

TEST_F(Utf8Locale, TranscriptPiecesCarryPrefixesAndWrapByDisplayWidth) {
  const std::vector<ChatLine> lines = {{"一\r\n二\n", ChatLineKind::Assistant}, {"", ChatLineKind::Notice},
                                       {"x", ChatLineKind::Thinking}};
  const std::vector<TranscriptRow> pieces = {{"AI: 一", ChatLineKind::Assistant},
                                             {"   二", ChatLineKind::Assistant},
                                             {"· ", ChatLineKind::Notice},
                                             {"💭 x", ChatLineKind::Thinking}};
  EXPECT_EQ(transcript_pieces(lines), pieces);
  const auto rows = wrap_rows({{"  ab你好c", ChatLineKind::Assistant}}, 5);
  const std::vector<TranscriptRow> wrapped = {{"  ab", ChatLineKind::Assistant}, {"你好c", ChatLineKind::Assistant}};
  EXPECT_EQ(rows, wrapped);
}

TEST(TextArea, EditsLinesAndJoinsThem) {
  TextArea area;
  EXPECT_TRUE(area.empty());
  area.insert("你");
  area.insert("好");
  area.new_line();
  area.insert("x");
  EXPECT_EQ(area.text(), "你好\nx");
  area.backspace();
  area.backspace();  // joins the lines
  EXPECT_EQ(area.text(), "你好");
  area.move_left();
  area.backspace();
  EXPECT_EQ(area.text(), "好");
  area.clear();
  EXPECT_TRUE(area.empty());
}

TEST(KeyInput, ModifiedEnterIsCtrlEnterAndPlainCrIsANewLine) {
  const struct {
    const char* unit;
    Key::Kind kind;
  } cases[] = {
      {"\x1b[27;5;13~", Key::Kind::CtrlEnter}, {"\x1b[13;5u", Key::Kind::CtrlEnter}, {"\r", Key::Kind::Enter},
      {"\x1b[13u", Key::Kind::Enter},          {"\x11", Key::Kind::CtrlQ},         {"\x1b[113;5u", Key::Kind::CtrlQ},
      {"\x1b[27;5;113~", Key::Kind::CtrlQ},    {"\x1b[5~", Key::Kind::PageUp},      {"\x1b[6~", Key::Kind::PageDown},
      {"\x1b", Key::Kind::Escape},             {"\x7f", Key::Kind::Backspace},      {"\x1b[A", Key::Kind::Other},
      {"y", Key::Kind::Char},                  {"字", Key::Kind::Char},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(decode_key(c.unit).kind, c.kind);
  }
}

}  // namespace
}  // namespace zelt::terminal_tui
