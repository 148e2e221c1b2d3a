#include "ai/terminal_tui/terminal_ui.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include <curses.h>
#include <gtest/gtest.h>

namespace zelt::terminal_tui {
namespace {

// Draws on an ncurses screen that writes to /dev/null and reads what it holds back, row by row.
struct OffscreenTerminal : ::testing::Test {
  std::FILE* out = nullptr;
  std::FILE* in = nullptr;
  SCREEN* screen = nullptr;
  static constexpr int kRows = 30;
  static constexpr int kCols = 100;

  void SetUp() override {
    std::setlocale(LC_ALL, "C.UTF-8");
    out = std::fopen("/dev/null", "w");
    in = std::fopen("/dev/null", "r");
    screen = newterm("xterm", out, in);
    ASSERT_NE(screen, nullptr);
    set_term(screen);
    resizeterm(kRows, kCols);
  }
  void TearDown() override {
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
  }
  // Row `y` as text: line-drawing cells (stored as their alternate-set letters) as box characters,
  // wide characters once, trailing blanks dropped.
  std::string row(int y) {
    cchar_t cells[kCols + 1] = {};
    mvin_wchnstr(y, 0, cells, kCols);
    std::wstring wide;
    for (int x = 0; x < kCols; ++x) {
      wchar_t chars[CCHARW_MAX + 1] = {};
      attr_t attrs = 0;
      short pair = 0;
      getcchar(&cells[x], chars, &attrs, &pair, nullptr);
      if (chars[0] == 0) continue;  // the second cell of a wide character
      if (attrs & A_ALTCHARSET) {
        switch (chars[0]) {
          case 'l': chars[0] = L'┌'; break;
          case 'k': chars[0] = L'┐'; break;
          case 'm': chars[0] = L'└'; break;
          case 'j': chars[0] = L'┘'; break;
          case 'q': chars[0] = L'─'; break;
          case 'x': chars[0] = L'│'; break;
          default: break;
        }
      }
      wide += chars;
    }
    char bytes[kCols * 8 + 1] = {};
    std::wcstombs(bytes, wide.c_str(), sizeof bytes - 1);
    std::string text(bytes);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::string all_rows() {
    std::string text;
    for (int y = 0; y < kRows; ++y) text += row(y) + "\n";
    return text;
  }
};

TEST_F(OffscreenTerminal, ThreeRowsWithTitlesPlaceholderAndFooter) {
  TuiState state;
  state.status = "就绪";
  state.lines = {{"你好\n第二行", ChatLineKind::Assistant}, {"提示", ChatLineKind::Notice}};
  TextArea input;
  render_terminal_ui(state, input, kRows, kCols);
  EXPECT_TRUE(row(0).starts_with("┌ 对话 ─")) << row(0);
  EXPECT_EQ(row(1), "│AI: 你好" + std::string(kCols - 10, ' ') + "│");
  EXPECT_TRUE(row(2).starts_with("│   第二行"));
  EXPECT_TRUE(row(3).starts_with("│· 提示"));
  EXPECT_TRUE(row(kRows - 8).starts_with("┌ 输入 ─")) << all_rows();
  EXPECT_TRUE(row(kRows - 7).starts_with("│输入消息… Ctrl+Enter 发送"));
  EXPECT_EQ(row(kRows - 2), " Ctrl+Enter 发送 · Ctrl+Q 退出 · PgUp/PgDn 滚动  | 就绪");
}

TEST_F(OffscreenTerminal, APendingConfirmationDrawsTheBoxAndTheFooterPrompt) {
  TuiState state;
  state.busy = true;
  state.pending_confirm = std::pair(std::string("write_file"), std::string("写入 a.txt"));
  TextArea input;
  render_terminal_ui(state, input, kRows, kCols);
  EXPECT_TRUE(row(0).starts_with("┌ 对话 · 思考中… ─"));
  // 46 % of 30 rows down, 15 % of 100 columns in, 70 columns wide.
  const std::string top = row(kRows * 46 / 100);
  EXPECT_EQ(top.substr(0, top.find("┌")), "│" + std::string(14, ' ')) << all_rows();
  EXPECT_NE(top.find("┌ 工具确认 ─"), std::string::npos) << top;
  // One line, cut at the screen's width.
  EXPECT_NE(row(kRows - 2).find("| 🔧 write_file · 写入 a.txt  [y]执行 [n]拒绝"), std::string::npos)
      << row(kRows - 2);
}

TEST_F(OffscreenTerminal, EnglishTexts) {
  TuiState state;
  state.english = true;
  state.pending_confirm = std::pair(std::string("t"), std::string("s"));
  TextArea input;
  render_terminal_ui(state, input, kRows, kCols);
  const std::string screen = all_rows();
  for (const char* text : {"┌ Chat ─", "┌ Input ─", "Type a message… Ctrl+Enter to send",
                           " Ctrl+Enter send · Ctrl+Q quit · PgUp/PgDn scroll  | 🔧 t · s  [y]run [n]reject [a]always allow",
                           "┌ Tool confirmation ─"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(screen.find(text), std::string::npos) << screen;
  }
}

}  // namespace
}  // namespace zelt::terminal_tui
