#include "agent/panel/app/panel_app.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/paths.hpp"

namespace zelt::panel {
namespace {

// The window as the exit procedure sees it: whether the user asked to close, and what it was told.
class RecordedWindow final : public WindowControl {
 public:
  bool close_requested() override { return requested; }
  void cancel_close() override {
    requested = false;
    ++cancels;
  }
  void close() override { ++closes; }
  bool requested = false;
  int cancels = 0;
  int closes = 0;
};

PanelApp app_with(GuiCloseMode mode, Result<void> stop_outcome, int* stops) {
  PanelApp app;
  app.settings.gui_close_mode = mode;
  app.stop_agent = [stop_outcome, stops](const std::string&) {
    ++*stops;
    return stop_outcome;
  };
  return app;
}

TEST(PanelExit, TheCloseButtonGoesByTheCloseMode) {
  const struct {
    GuiCloseMode mode;
    bool stop_fails;
    bool dialog;
    int closes;
    int stops;
  } cases[] = {
      {GuiCloseMode::Ask, false, true, 0, 0},
      {GuiCloseMode::GuiOnly, false, false, 1, 0},
      {GuiCloseMode::StopDaemon, false, false, 1, 1},
      {GuiCloseMode::StopDaemon, true, true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.stop_fails);
    int stops = 0;
    PanelApp app = app_with(c.mode, c.stop_fails ? Result<void>(std::unexpected(Error("still running"))) : Result<void>{},
                            &stops);
    RecordedWindow window;
    window.requested = true;
    handle_close_button(app, window);
    EXPECT_EQ(app.close_dialog_open, c.dialog);
    EXPECT_EQ(window.closes, c.closes);
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(app.close_error, c.stop_fails ? "still running" : "");
    // A failed stop leaves the panel able to try again.
    EXPECT_EQ(app.closing, c.closes == 1);
  }
}

TEST(PanelExit, TheQuitCommandNeverAsksAndASecondExitDoesNothing) {
  int stops = 0;
  PanelApp app = app_with(GuiCloseMode::Ask, {}, &stops);
  RecordedWindow window;
  handle_quit_command(app, window);
  EXPECT_FALSE(app.close_dialog_open);
  EXPECT_EQ(window.closes, 1);
  EXPECT_EQ(stops, 0);
  handle_quit_command(app, window);
  request_exit(app, window, true, true);
  EXPECT_EQ(window.closes, 1);
  EXPECT_EQ(stops, 0);
}

TEST(PanelExit, ARememberedChoiceIsSavedEvenWhenTheStopFails) {
  std::filesystem::remove(base::data_path("panel.json"));
  int stops = 0;
  PanelApp app = app_with(GuiCloseMode::Ask, std::unexpected(Error("busy")), &stops);
  RecordedWindow window;
  request_exit(app, window, true, true);
  EXPECT_TRUE(app.close_dialog_open);
  EXPECT_EQ(load_panel_settings().gui_close_mode, GuiCloseMode::StopDaemon);
  // Unticked, closing the window only leaves the file alone.
  PanelApp other = app_with(GuiCloseMode::Ask, {}, &stops);
  request_exit(other, window, false, false);
  EXPECT_EQ(load_panel_settings().gui_close_mode, GuiCloseMode::StopDaemon);
  EXPECT_EQ(window.closes, 1);
}

// The language stored in app.json comes back after a restart, Chinese included.
TEST(PanelLocale, StoredTagWinsElseTheWordIsMapped) {
  const struct {
    const char* app_json;
    const char* tag;
  } cases[] = {
      {nullptr, "en-US"},
      {R"({"locale":"zh-cn"})", "zh-CN"},
      {R"({"locale":"en-us"})", "en-US"},
      {R"({"locale":"en-us","locale_tag":"zh-CN"})", "zh-CN"},
      {R"({"locale":"zh-cn","locale_tag":null})", "zh-CN"},
      {R"({"locale":"fr"})", "en-US"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_json ? c.app_json : "(no file)");
    const auto path = base::data_path("app.json");
    std::filesystem::remove(path);
    if (c.app_json != nullptr) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << c.app_json;
    }
    EXPECT_EQ(stored_locale_tag(), c.tag);
  }
}

TEST(PanelLanguage, TheCurrentLanguageAndTagChangeNothingAndSaveNothing) {
  // The data folder is the test binary's: an earlier test may have left a file there.
  std::filesystem::remove(base::data_path("app.json"));
  PanelApp app;
  app.is_english = true;
  app.locale = "en-US";
  app.chat_notice = "before";
  // The binary's tests share a data directory: a file of this test's own, which must stay as it is.
  const std::string stored = R"({"locale":"zh-cn","auto_start":true})";
  { std::ofstream(base::data_path("app.json"), std::ios::binary | std::ios::trunc) << stored; }
  set_ui_locale(app, "en-US");
  std::ifstream file(base::data_path("app.json"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), stored);
  EXPECT_EQ(app.chat_notice, "before");
}

}  // namespace
}  // namespace zelt::panel
