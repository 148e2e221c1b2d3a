#include "ai/terminal_tui/terminal_ui.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <curses.h>
#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/terminal_tui/key_input.hpp"
#include "ai/terminal_tui/tui_worker.hpp"
#include "base/platform/shared_library.hpp"
#include "base/utf8.hpp"

namespace zelt::terminal_tui {

namespace {

constexpr short kGrey = 1;
constexpr short kYellow = 2;

// ncursesw is opened when the interface starts, not linked: only the terminal UI draws with it, and
// every start of the program would load it and the terminfo library under it. <curses.h> gives the
// types and constants; its macros that reach the library's functions or globals are not used.
struct CursesLibrary {
  decltype(&::newterm) newterm = nullptr;
  decltype(&::set_term) set_term = nullptr;
  decltype(&::delscreen) delscreen = nullptr;
  decltype(&::endwin) endwin = nullptr;
  decltype(&::tigetstr) tigetstr = nullptr;
  decltype(&::curs_set) curs_set = nullptr;
  decltype(&::raw) raw = nullptr;
  decltype(&::noecho) noecho = nullptr;
  decltype(&::nonl) nonl = nullptr;
  decltype(&::has_colors) has_colors = nullptr;
  decltype(&::start_color) start_color = nullptr;
  decltype(&::use_default_colors) use_default_colors = nullptr;
  decltype(&::init_pair) init_pair = nullptr;
  decltype(&::werase) werase = nullptr;
  decltype(&::wrefresh) wrefresh = nullptr;
  decltype(&::wmove) wmove = nullptr;
  decltype(&::waddnstr) waddnstr = nullptr;
  decltype(&::waddch) waddch = nullptr;
  decltype(&::whline) whline = nullptr;
  decltype(&::wattr_on) wattr_on = nullptr;
  decltype(&::wattr_off) wattr_off = nullptr;
  WINDOW** stdscr = nullptr;  // the current screen's window
  int* colors = nullptr;      // COLORS
  chtype* acs_map = nullptr;  // the line-drawing characters, by their VT100 letters
};

const Result<const CursesLibrary*>& curses_library() {
  static const Result<const CursesLibrary*> loaded = platform::open_function_table<CursesLibrary>(
      {"libncursesw.so.6", "the terminal interface", "libncursesw6", nullptr}, [](CursesLibrary& lib) {
        // tigetstr, stdscr and acs_map live in libtinfo, which the handle's search reaches.
        return std::vector<platform::SymbolSlot>{
            {lib.newterm, "newterm"},
            {lib.set_term, "set_term"},
            {lib.delscreen, "delscreen"},
            {lib.endwin, "endwin"},
            {lib.tigetstr, "tigetstr"},
            {lib.curs_set, "curs_set"},
            {lib.raw, "raw"},
            {lib.noecho, "noecho"},
            {lib.nonl, "nonl"},
            {lib.has_colors, "has_colors"},
            {lib.start_color, "start_color"},
            {lib.use_default_colors, "use_default_colors"},
            {lib.init_pair, "init_pair"},
            {lib.werase, "werase"},
            {lib.wrefresh, "wrefresh"},
            {lib.wmove, "wmove"},
            {lib.waddnstr, "waddnstr"},
            {lib.waddch, "waddch"},
            {lib.whline, "whline"},
            {lib.wattr_on, "wattr_on"},
            {lib.wattr_off, "wattr_off"},
            {lib.stdscr, "stdscr"},
            {lib.colors, "COLORS"},
            {lib.acs_map, "acs_map"},
        };
      });
  return loaded;
}

// The drawing calls on the current screen's window that the <curses.h> macros (erase, refresh, move,
// attron, mvaddstr, mvaddch, mvhline, ACS_*, getmaxyx) would make.
class Screen {
 public:
  explicit Screen(const CursesLibrary& lib) : lib_(lib), window_(*lib.stdscr) {}

  void clear_window() const { lib_.werase(window_); }
  void show() const { lib_.wrefresh(window_); }
  void place_cursor(int y, int x) const { lib_.wmove(window_, y, x); }
  void style_on(attr_t attrs) const { lib_.wattr_on(window_, attrs, nullptr); }
  void style_off(attr_t attrs) const { lib_.wattr_off(window_, attrs, nullptr); }
  void put_text(int y, int x, const std::string& text) const {
    if (lib_.wmove(window_, y, x) != ERR) lib_.waddnstr(window_, text.c_str(), -1);
  }
  void put_char(int y, int x, chtype ch) const {
    if (lib_.wmove(window_, y, x) != ERR) lib_.waddch(window_, ch);
  }
  void horizontal_line(int y, int x, chtype ch, int n) const {
    if (lib_.wmove(window_, y, x) != ERR) lib_.whline(window_, ch, n);
  }
  // A line-drawing character by its VT100 letter ('q' horizontal, 'x' vertical, 'l' 'k' 'm' 'j'
  // the corners), as the ACS_ macros give it.
  chtype line_char(char letter) const { return lib_.acs_map[static_cast<unsigned char>(letter)]; }
  int rows() const { return getmaxy(window_); }
  int cols() const { return getmaxx(window_); }

 private:
  const CursesLibrary& lib_;
  WINDOW* window_;
};

void write_stdout(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

// Writes `text` at (y, x), at most `width` display columns of it.
void put(const Screen& screen, int y, int x, std::string_view text, int width, attr_t attrs = A_NORMAL) {
  if (width <= 0) return;
  std::string out;
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) n = 4; else if (lead >= 0xE0) n = 3; else if (lead >= 0xC0) n = 2;
    n = std::min(n, text.size() - i);
    const std::string_view ch = text.substr(i, n);
    const std::size_t w = display_width(ch);
    if (used + w > static_cast<std::size_t>(width)) break;
    out.append(ch);
    used += w;
    i += n;
  }
  screen.style_on(attrs);
  screen.put_text(y, x, out);
  screen.style_off(attrs);
}

void draw_block(const Screen& screen, int y, int x, int h, int w, std::string_view title, attr_t attrs = A_NORMAL) {
  if (h < 2 || w < 2) return;
  const chtype horizontal = screen.line_char('q');
  const chtype vertical = screen.line_char('x');
  screen.style_on(attrs);
  screen.put_char(y, x, screen.line_char('l'));
  screen.horizontal_line(y, x + 1, horizontal, w - 2);
  screen.put_char(y, x + w - 1, screen.line_char('k'));
  for (int r = 1; r < h - 1; ++r) {
    screen.put_char(y + r, x, vertical);
    screen.put_char(y + r, x + w - 1, vertical);
  }
  screen.put_char(y + h - 1, x, screen.line_char('m'));
  screen.horizontal_line(y + h - 1, x + 1, horizontal, w - 2);
  screen.put_char(y + h - 1, x + w - 1, screen.line_char('j'));
  screen.style_off(attrs);
  put(screen, y, x + 1, title, w - 2, attrs);
}

attr_t style_of(ChatLineKind kind) {
  switch (kind) {
    case ChatLineKind::Assistant:
      return A_NORMAL;
    case ChatLineKind::Notice:
      return COLOR_PAIR(kGrey);
    case ChatLineKind::Thinking:
      return COLOR_PAIR(kGrey) | A_ITALIC;
  }
  return A_NORMAL;
}

// Splits the bytes of one read into keys: escape sequences (ESC "[" … final byte), a lone ESC,
// control bytes and whole UTF-8 characters.
std::vector<std::string> split_units(std::string_view bytes) {
  std::vector<std::string> units;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t n = 1;
    if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      n = 2;
      while (i + n < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i + n]);
        ++n;
        if (b >= 0x40 && b <= 0x7e) break;
      }
    } else if (c >= 0xF0) {
      n = 4;
    } else if (c >= 0xE0) {
      n = 3;
    } else if (c >= 0xC0) {
      n = 2;
    }
    n = std::min(n, bytes.size() - i);
    units.emplace_back(bytes.substr(i, n));
    i += n;
  }
  return units;
}

// Puts the terminal back however the interface ends.
// The alternate screen is entered with ESC "[?1049h" before ncurses starts (its own enter string
// is then a no-op). Leaving it twice would make the terminal restore the saved cursor a second
// time, so ESC "[?1049l" is written here only when ncurses' terminal description has no exit
// string of its own (for xterm-like terminals that string is ESC "[?1049l").
struct ScreenGuard {
  const CursesLibrary& lib;
  SCREEN* screen = nullptr;
  bool ncurses_leaves_alternate_screen = false;
  ~ScreenGuard() {
    write_stdout(kModifiedKeysOff);
    if (screen) {
      lib.curs_set(1);
      lib.endwin();
      lib.delscreen(screen);
    }
    if (!ncurses_leaves_alternate_screen) write_stdout(kAlternateScreenOff);
  }
};

bool has_exit_ca_mode(const CursesLibrary& lib) {
  char name[] = "rmcup";
  const char* cap = lib.tigetstr(name);
  return cap != nullptr && cap != reinterpret_cast<const char*>(-1) && *cap != '\0';
}

struct WorkerHandle {
  std::shared_ptr<CommandChannel> commands = std::make_shared<CommandChannel>();
  std::shared_ptr<EventChannel> events = std::make_shared<EventChannel>();
  std::thread thread;
  // Stops the worker and waits for it: events closed, Quit sent, commands closed.
  ~WorkerHandle() {
    events->close();
    (void)commands->send(TuiCommand{TuiCommand::Quit{}});
    commands->close();
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

std::size_t transcript_offset(TuiState& state, std::size_t row_count, std::size_t inner_height) {
  const std::size_t height = std::max<std::size_t>(inner_height, 1);
  const std::size_t largest = row_count > height ? row_count - height : 0;
  std::size_t offset;
  if (state.follow) {
    state.scroll = static_cast<std::uint16_t>(std::min<std::size_t>(largest, 65535));
    offset = largest;
  } else {
    offset = std::min<std::size_t>(state.scroll, largest);
  }
  state.follow = false;
  return offset;
}

void render_terminal_ui(TuiState& state, const TextArea& input, int rows, int cols) {
  const auto& library = curses_library();
  if (!library) return;  // no screen can have been started
  const Screen screen(**library);
  screen.clear_window();
  const bool en = state.english;
  const int footer_h = 2;
  const int input_h = 6;
  const int chat_h = std::max(5, rows - input_h - footer_h);

  // Chat.
  const std::string chat_title(state.busy ? tui_text(en, " 对话 · 思考中… ", " Chat · Thinking… ")
                                          : tui_text(en, " 对话 ", " Chat "));
  draw_block(screen, 0, 0, chat_h, cols, chat_title);
  const int inner_w = std::max(1, cols - 2);
  const int inner_h = std::max(1, chat_h - 2);
  const auto rows_of = wrap_rows(transcript_pieces(state.lines), static_cast<std::size_t>(inner_w));
  const std::size_t offset = transcript_offset(state, rows_of.size(), static_cast<std::size_t>(inner_h));
  for (int r = 0; r < inner_h && offset + static_cast<std::size_t>(r) < rows_of.size(); ++r) {
    const auto& row = rows_of[offset + static_cast<std::size_t>(r)];
    put(screen, 1 + r, 1, row.text, inner_w, style_of(row.kind));
  }

  // Input.
  const int input_y = chat_h;
  draw_block(screen, input_y, 0, input_h, cols, tui_text(en, " 输入 ", " Input "));
  const int area_h = input_h - 2;
  const auto& lines = input.lines();
  const int first = std::max(0, static_cast<int>(input.cursor_line()) - area_h + 1);
  if (input.empty()) {
    put(screen, input_y + 1, 1, tui_text(en, "输入消息… Ctrl+Enter 发送", "Type a message… Ctrl+Enter to send"),
        inner_w, COLOR_PAIR(kGrey));
  } else {
    for (int r = 0; r < area_h && first + r < static_cast<int>(lines.size()); ++r)
      put(screen, input_y + 1 + r, 1, lines[static_cast<std::size_t>(first + r)], inner_w);
  }

  // Footer.
  const int footer_y = input_y + input_h;
  const std::string hint(tui_text(en, " Ctrl+Enter 发送 · Ctrl+Q 退出 · PgUp/PgDn 滚动 ",
                                  " Ctrl+Enter send · Ctrl+Q quit · PgUp/PgDn scroll "));
  std::string right = state.status;
  if (state.pending_confirm)
    right = fmt::format("🔧 {} · {}  {}", state.pending_confirm->first, state.pending_confirm->second,
                        tui_text(en, "[y]执行 [n]拒绝 [a]始终允许", "[y]run [n]reject [a]always allow"));
  put(screen, footer_y, 0, hint, cols, COLOR_PAIR(kGrey));
  const int after_hint = static_cast<int>(display_width(hint));
  put(screen, footer_y, after_hint, " | ", cols - after_hint);
  put(screen, footer_y, after_hint + 3, right, cols - after_hint - 3, COLOR_PAIR(kYellow));

  // The confirmation box over everything.
  if (state.pending_confirm) {
    const int top = rows * 46 / 100;
    const int h = std::max(2, rows * 7 / 100);
    const int left = cols * 15 / 100;
    const int w = cols * 70 / 100;
    for (int r = 0; r < h; ++r) screen.horizontal_line(top + r, left, ' ', w);
    draw_block(screen, top, left, h, w, tui_text(en, " 工具确认 ", " Tool confirmation "), COLOR_PAIR(kYellow));
    const std::string body[] = {state.pending_confirm->first, state.pending_confirm->second, "",
                                std::string(tui_text(en, "[y] 执行  [n] 拒绝  [a] 始终允许",
                                                     "[y] Run  [n] Reject  [a] Always allow"))};
    for (int r = 0; r < h - 2 && r < 4; ++r) put(screen, top + 1 + r, left + 1, body[r], w - 2);
  }

  // The cursor in the input area.
  if (!state.pending_confirm) {
    const auto& line = lines[input.cursor_line()];
    const int cy = input_y + 1 + static_cast<int>(input.cursor_line()) - first;
    const int cx = 1 + static_cast<int>(display_width(std::string_view(line).substr(0, input.cursor_byte())));
    screen.place_cursor(cy, std::min(cx, cols - 2));
  }
  screen.show();
}

Result<void> run_terminal_ui(session::Session& session, const std::optional<std::string>& instructions,
                             const terminal::TerminalChatOptions& options, terminal::TerminalServices services) {
  std::setlocale(LC_ALL, "");
  const bool english = session.config.prompt_language == config::PromptLanguage::En;
  const auto& library = curses_library();
  if (!library) return std::unexpected(library.error());
  const CursesLibrary& curses = **library;
  TuiState state;
  state.english = english;
  TextArea input;

  auto worker = std::make_unique<WorkerHandle>();
  worker->thread = std::thread([&worker_ref = *worker, moved = std::move(session), instructions, options, english,
                                services]() mutable {
    run_tui_worker(std::move(moved), instructions, options, english, *worker_ref.commands, *worker_ref.events,
                   services);
    // The interface leaves when the worker has ended (an exit line).
    worker_ref.events->close();
  });

  Result<void> outcome;
  {
    ScreenGuard guard{curses};
    write_stdout(kAlternateScreenOn);
    write_stdout(kModifiedKeysOn);
    guard.screen = curses.newterm(nullptr, stdout, stdin);
    if (!guard.screen) {
      worker.reset();
      return std::unexpected(Error(english ? "cannot open the terminal" : "无法打开终端"));
    }
    curses.set_term(guard.screen);
    guard.ncurses_leaves_alternate_screen = has_exit_ca_mode(curses);
    curses.raw();
    curses.noecho();
    curses.nonl();
    if (curses.has_colors()) {
      curses.start_color();
      curses.use_default_colors();
      curses.init_pair(kGrey, *curses.colors >= 16 ? 8 : COLOR_BLACK, -1);
      curses.init_pair(kYellow, COLOR_YELLOW, -1);
    }
    auto& events = *worker->events;
    const auto& commands = worker->commands;
    bool running = true;
    while (running) {
      const Screen screen(curses);
      render_terminal_ui(state, input, screen.rows(), screen.cols());
      bool worker_gone = false;
      while (true) {
        auto event = events.try_receive();
        if (!event) {
          worker_gone = event.error() == base::ReceiveError::Closed;
          break;
        }
        apply_tui_event(state, std::move(*event));
      }
      if (worker_gone) break;
      pollfd fd{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&fd, 1, 50);
      if (ready < 0) {
        outcome = std::unexpected(Error(english ? "reading the terminal failed" : "读取终端失败"));
        break;
      }
      if (ready == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        outcome = std::unexpected(Error(english ? "reading the terminal failed" : "读取终端失败"));
        break;
      }
      for (const auto& unit : split_units(std::string_view(buf, static_cast<std::size_t>(n)))) {
        const Key key = decode_key(unit);
        if (key.kind == Key::Kind::CtrlQ) {
          running = false;
          break;
        }
        if (state.pending_confirm) {
          std::optional<ConfirmChoice> choice;
          if (key.text == "y" || key.text == "Y") choice = ConfirmChoice::Run;
          if (key.text == "n" || key.text == "N" || key.kind == Key::Kind::Escape) choice = ConfirmChoice::Reject;
          if (key.text == "a" || key.text == "A") choice = ConfirmChoice::AlwaysAllow;
          if (choice) {
            (void)commands->send(TuiCommand{TuiCommand::Confirm{*choice}});
            state.pending_confirm.reset();
          }
          continue;
        }
        if (state.busy) continue;
        switch (key.kind) {
          case Key::Kind::PageUp:
            if (state.scroll > 0) --state.scroll;
            state.follow = false;
            break;
          case Key::Kind::PageDown:
            if (state.scroll < 65535) ++state.scroll;
            state.follow = false;
            break;
          case Key::Kind::CtrlEnter: {
            const std::string text(base::trim_unicode_space(input.text()));
            if (!text.empty()) {
              input.clear();
              (void)commands->send(TuiCommand{TuiCommand::Message{text}});
            }
            break;
          }
          case Key::Kind::Enter:
            input.new_line();
            break;
          case Key::Kind::Backspace:
            input.backspace();
            break;
          case Key::Kind::Left:
            input.move_left();
            break;
          case Key::Kind::Right:
            input.move_right();
            break;
          case Key::Kind::Char:
            input.insert(key.text);
            break;
          default:
            break;
        }
      }
    }
    // The worker is stopped while the screen is still ours, then the guard gives the terminal back.
    worker.reset();
  }
  return outcome;
}

terminal::TerminalContext terminal_context_with_tui() {
  terminal::TerminalContext context;
  context.services.run_tui = [](session::Session& session, const std::optional<std::string>& instructions,
                                const terminal::TerminalChatOptions& options) {
    return run_terminal_ui(session, instructions, options);
  };
  return context;
}

}  // namespace zelt::terminal_tui
