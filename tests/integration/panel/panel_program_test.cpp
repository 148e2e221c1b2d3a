// The built `zelt-agent-panel` under a virtual X server: it starts the agent's server when none
// answers, is driven by pointer clicks and typing through the X test-input extension, saves through
// the agent, keeps to one instance on its fixed port and ends by the agent's `quit-gui`. The tests
// share the fixed single-instance port, so CTest runs them one at a time.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/core/update/update_test_support.hpp"
#include "agent/core/update/update_worker.hpp"
#include "base/hash.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/platform/desktop_input.hpp"
#include "base/record/record.hpp"
#include "base/platform/screen_capture.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "tests/integration/serve_fixture.hpp"
// Last: the X11 headers under it define macros (None, Status) that the others' names meet.
#include "ai/desktop/virtual_display_testing.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

fs::path panel_binary() { return fs::path(ZELT_AGENT_BINARY).parent_path() / "zelt-agent-panel"; }

class PanelProgram : public Serve {
 protected:
  void SetUp() override {
    if (xvfb_.display().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
    display_env_.emplace("DISPLAY", xvfb_.display());
    port_ = free_loopback_port();
    write_settings(json{{"agent_port", port_}});
    dump_ = data_dir() / "ui-dump.json";
    extra_env_["DISPLAY"] = xvfb_.display();
    extra_env_["ZELT_PANEL_UI_DUMP"] = dump_.string();
  }
  void TearDown() override {
    if (panel_ && !panel_->has_exited()) (void)run({"quit-gui"});
    if (panel_) (void)panel_->wait(20s);
    Serve::TearDown();
  }

  void write_settings(const json& settings) { write_file(data_dir() / "panel.json", settings.dump()); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void start_panel() {
    panel_output_ = data_dir().parent_path() / (data_dir().filename().string() + ".panel.out");
    panel_ = launch_program(panel_binary(), {"zelt-agent-panel"}, panel_output_);
    ASSERT_TRUE(panel_);
  }
  std::string panel_text() const { return read_all(panel_output_); }

  json dump() const {
    const json d = json::parse(read_all(dump_), nullptr, false);
    return d.is_discarded() ? json::object() : d;
  }
  // The first item of the dump with `id`; null when the last written frame has none.
  json item(const std::string& id) const {
    const json d = dump();
    for (const json& i : d.value("items", json::array()))
      if (i.value("id", "") == id) return i;
    return nullptr;
  }
  bool shows(const std::string& id) const {
    return eventually([&] { return !item(id).is_null(); });
  }
  // A pointer click at the centre of the widget, in screen coordinates, once the widget has come
  // to rest (a window that sizes itself moves in its first frames).
  void click(const std::string& id, platform::MouseButton button = platform::MouseButton::Left) {
    ASSERT_TRUE(shows(id)) << "no widget " << id << " in " << dump().dump();
    // A widget below the window's bottom edge (720) is scrolled into view with the wheel.
    for (int i = 0; i < 40 && where(id)[1].get<int>() > 690; ++i) {
      ASSERT_TRUE(input().move_to(wheel_at_.first, wheel_at_.second));
      ASSERT_TRUE(input().scroll(-2, platform::ScrollAxis::Vertical));
      ::poll(nullptr, 0, 150);
    }
    json at = where(id);
    ASSERT_TRUE(eventually([&] {
      ::poll(nullptr, 0, 100);
      const json now = where(id);
      const bool settled = now == at;
      at = now;
      return settled && !now.is_null();
    })) << dump().dump();
    ASSERT_TRUE(input().move_to(at[0].get<int>(), at[1].get<int>()));
    // The toolkit reads the hover in one frame and the button in the next.
    ::poll(nullptr, 0, 150);
    ASSERT_TRUE(input().click(button));
  }
  // The id of the first item of the dump showing `label`; empty when there is none.
  std::string id_of_label(const std::string& label) const {
    for (const json& i : dump().value("items", json::array()))
      if (i.value("label", "") == label) return i.value("id", "");
    return {};
  }
  // How many pixels of the item's rectangle on the screen have a colour `fits` takes (red, green,
  // blue); 0 when the screen cannot be read.
  int pixels_of(const json& item, const std::function<bool(int, int, int)>& fits) {
    auto capture = platform::ScreenCapture::open();
    EXPECT_TRUE(capture) << capture.error().message;
    if (!capture) return 0;
    auto monitors = capture->monitors();
    EXPECT_TRUE(monitors && !monitors->empty());
    if (!monitors || monitors->empty()) return 0;
    auto shot = capture->capture_monitor(monitors->front());
    EXPECT_TRUE(shot) << shot.error().message;
    if (!shot) return 0;
    const int left = dump()["window"][0].get<int>() + static_cast<int>(item["rect"][0].get<float>());
    const int top = dump()["window"][1].get<int>() + static_cast<int>(item["rect"][1].get<float>());
    int count = 0;
    for (int y = top; y < top + static_cast<int>(item["rect"][3].get<float>()); ++y)
      for (int x = left; x < left + static_cast<int>(item["rect"][2].get<float>()); ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * shot->width + static_cast<std::size_t>(x)) * 4;
        if (fits(shot->rgba[at], shot->rgba[at + 1], shot->rgba[at + 2])) ++count;
      }
    return count;
  }
  // Pixels near the strong text's white (its glyphs' edges are blended with the background).
  int bright_pixels_of(const json& item) {
    return pixels_of(item, [](int r, int g, int b) { return r >= 180 && g >= 180 && b >= 180; });
  }
  // The screen position of the widget's centre, or null.
  json where(const std::string& id) const {
    const json d = dump();
    for (const json& i : d.value("items", json::array()))
      if (i.value("id", "") == id)
        return json::array({d["window"][0].get<int>() + static_cast<int>(i["rect"][0].get<float>() + i["rect"][2].get<float>() / 2),
                            d["window"][1].get<int>() + static_cast<int>(i["rect"][1].get<float>() + i["rect"][3].get<float>() / 2)});
    return nullptr;
  }
  // The pointer off the window, so no widget is drawn hovered.
  void pointer_away() {
    ASSERT_TRUE(input().move_to(1270, 790));
    ::poll(nullptr, 0, 300);
  }
  // Return (with Shift when asked), each key held across frames: the toolkit reads the keys' state
  // once a frame, so a press and release between two frames would not be seen.
  void press_return(bool shift) {
    if (shift) {
      ASSERT_TRUE(input().key_press(platform::NamedKey::Shift));
    }
    ::poll(nullptr, 0, 150);
    ASSERT_TRUE(input().key_press(platform::NamedKey::Return));
    ::poll(nullptr, 0, 150);
    ASSERT_TRUE(input().key_release(platform::NamedKey::Return));
    ::poll(nullptr, 0, 150);
    if (shift) {
      ASSERT_TRUE(input().key_release(platform::NamedKey::Shift));
    }
  }
  platform::DesktopInput& input() {
    if (!input_) {
      auto opened = platform::DesktopInput::open();
      EXPECT_TRUE(opened) << opened.error().message;
      input_.emplace(std::move(*opened));
    }
    return *input_;
  }
  std::optional<int> panel_exit() {
    auto ended = panel_->wait(30s);
    if (!ended || !*ended || !(*ended)->code) return std::nullopt;
    return *(*ended)->code;
  }
  // Starts the panel and waits for its ready line and its first frame.
  void start_and_wait_ready() {
    start_panel();
    ASSERT_TRUE(eventually([&] { return panel_text().find("/admin") != std::string::npos; }, 2400)) << panel_text();
    EXPECT_NE(panel_text().find("zelt-agent serve 已就绪: " + base() + "/admin\n"), std::string::npos) << panel_text();
    ASSERT_TRUE(shows("tab_Models")) << panel_text();
  }

  desktop::testing::Xvfb xvfb_{"1280x800"};
  // Where the pointer stands while the wheel scrolls the page (a page's own scroll area below it
  // would take the wheel instead).
  std::pair<int, int> wheel_at_{500, 400};
  std::optional<ScopedEnv> display_env_;
  std::uint16_t port_ = 0;
  fs::path dump_, panel_output_;
  std::optional<platform::ChildProcess> panel_;
  std::optional<platform::DesktopInput> input_;
};

TEST_F(PanelProgram, StartsTheServerSavesAProfileAndKeepsOneInstance) {
  start_and_wait_ready();
  EXPECT_EQ(dump()["page"], "Chat");

  click("tab_Models");
  ASSERT_TRUE(eventually([&] { return dump()["page"] == "Models" && !item("add_api_profile").is_null(); }))
      << dump().dump();
  // The selected tab is drawn in the selection colour #E94560.
  pointer_away();
  const int brand = pixels_of(item("tab_Models"), [](int r, int g, int b) { return r == 0xE9 && g == 0x45 && b == 0x60; });
  EXPECT_GT(brand, 100);

  click("add_api_profile");
  // The agent's own first profile is there already; the new one is numbered after it.
  ASSERT_TRUE(eventually([&] { return item("f_name")["value"].get<std::string>().starts_with("API "); }))
      << dump().dump();
  click("f_model");
  ASSERT_TRUE(eventually([&] { return item("f_model")["state"] == "active"; })) << dump().dump();
  ASSERT_TRUE(input().type_text("gpt-xvfb"));
  ASSERT_TRUE(eventually([&] { return item("f_model")["value"] == "gpt-xvfb"; })) << dump().dump();
  click("save_config");
  ASSERT_TRUE(eventually([&] {
    const RunResult got = run({"config", "get", "api_profiles"});
    return got.out.find("gpt-xvfb") != std::string::npos;
  })) << run({"config", "get", "api_profiles"}).out;

  const RunResult second =
      run_program(panel_binary(), {}, {{"ZELT_DATA_DIR", data_dir().string()}, {"DISPLAY", xvfb_.display()}});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.err, "Zelt Agent Panel 已在运行（单实例端口 19878）。\n");

  EXPECT_EQ(run({"quit-gui"}).exit_code, 0);
  EXPECT_EQ(panel_exit(), 0);
  // The close mode "ask" is not asked by the control port's quit; the server keeps running.
  EXPECT_TRUE(answers(base()));
}

TEST_F(PanelProgram, StopDaemonModeStopsTheServerWithThePanel) {
  write_settings(json{{"agent_port", port_}, {"gui_close_mode", "stop_daemon"}});
  start_and_wait_ready();
  EXPECT_EQ(run({"quit-gui"}).exit_code, 0);
  EXPECT_EQ(panel_exit(), 0);
  EXPECT_FALSE(get(base() + "/health"));
  const RunResult status = run({"status"});
  EXPECT_NE(status.out.find("service: stopped"), std::string::npos) << status.out;
}

TEST_F(PanelProgram, TheQuitButtonAsksAndCancelKeepsThePanel) {
  start_and_wait_ready();
  click("quit");
  ASSERT_TRUE(shows("close_cancel")) << dump().dump();
  EXPECT_FALSE(item("close_and_stop").is_null());
  click("close_cancel");
  ASSERT_TRUE(eventually([&] { return item("close_cancel").is_null(); })) << dump().dump();
  EXPECT_FALSE(panel_->has_exited());
  // "Close the window only" ends the panel and leaves the server.
  click("quit");
  click("close_window_only");
  EXPECT_EQ(panel_exit(), 0);
  EXPECT_TRUE(answers(base()));
}

TEST_F(PanelProgram, WithoutADisplayItFailsWithItsError) {
  extra_env_["DISPLAY"] = "";
  start_panel();
  EXPECT_EQ(panel_exit(), 1);
  EXPECT_NE(panel_text().find("Error: "), std::string::npos) << panel_text();
}

TEST_F(PanelProgram, TheAgentsPanelCommandStartsIt) {
  // A server the agent recorded, so `panel` finds it running.
  ASSERT_EQ(run({"serve", "--detach", "--bind", "127.0.0.1:" + std::to_string(port_)}).exit_code, 0);
  const fs::path output = data_dir().parent_path() / (data_dir().filename().string() + ".command.out");
  auto command = launch_program(agent_binary(), {"zelt-agent", "panel"}, output);
  ASSERT_TRUE(command);
  ASSERT_TRUE(shows("tab_Models")) << read_all(output);
  EXPECT_EQ(run({"quit-gui"}).exit_code, 0);
  auto ended = command->wait(30s);
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ((*ended)->code, 0) << read_all(output);
}

TEST_F(PanelProgram, TheFieldMenuPastesAndCopiesThroughTheSystemClipboard) {
  if (::access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
  start_and_wait_ready();
  click("tab_Models");
  ASSERT_TRUE(shows("f_model")) << dump().dump();
  const std::map<std::string, std::string> display = {{"DISPLAY", xvfb_.display()}};
  // xclip stays behind to serve the selection; its output goes nowhere, so the run ends.
  ASSERT_EQ(run_program_with_input("/bin/sh", {"-c", "/usr/bin/xclip -selection clipboard >/dev/null 2>&1"}, display, {},
                                   "粘贴-model")
                .exit_code,
            0);

  click("f_model", platform::MouseButton::Right);
  click("menu_paste");
  ASSERT_TRUE(eventually([&] { return item("f_model")["value"].get<std::string>().find("粘贴-model") != std::string::npos; }))
      << dump().dump();
  const std::string text = item("f_model")["value"];

  click("f_model", platform::MouseButton::Right);
  click("menu_select_all");
  ASSERT_TRUE(eventually([&] { return item("menu_select_all").is_null(); }));
  click("f_model", platform::MouseButton::Right);
  click("menu_copy");
  ASSERT_TRUE(eventually([&] {
    return run_program("/usr/bin/xclip", {"-selection", "clipboard", "-o"}, display).out == text;
  })) << run_program("/usr/bin/xclip", {"-selection", "clipboard", "-o"}, display).out;
}

TEST_F(PanelProgram, TheSearchProviderIsPickedAndSavedByClicks) {
  start_and_wait_ready();
  click("tab_Search");
  click("search_provider");
  click("search_provider_1");
  ASSERT_TRUE(eventually([&] { return item("search_provider")["label"] == "Brave"; })) << dump().dump();
  click("save_config");
  ASSERT_TRUE(eventually([&] {
    return run({"config", "get", "web_search.default_provider"}).out.find("brave") != std::string::npos;
  })) << run({"config", "get", "web_search.default_provider"}).out;
}

TEST_F(PanelProgram, TheWorkPagesOpenByTheirTabsGenerateKeysAndSaveAFile) {
  const fs::path project = data_dir().parent_path() / (data_dir().filename().string() + "-project");
  fs::create_directories(project);
  write_file(project / "notes.txt", "first line\n");
  ASSERT_EQ(run({"config", "set", "project_root", project.string()}).exit_code, 0);
  start_and_wait_ready();

  // Each tab shows its page: its first control, and the title drawn on the screen in the strong
  // text's bright white (the Keys and Files pages have none).
  struct Tab {
    const char* page;
    const char* control;
    const char* title;
  };
  for (const Tab& tab : {Tab{"Keys", "generate_keys", nullptr}, Tab{"Board", "board_refresh", "Task board"},
                         Tab{"Tasks", "tasks_refresh", "Tasks"}, Tab{"Knowledge", "knowledge_refresh", "Knowledge"},
                         Tab{"Files", "files_browse", nullptr}}) {
    SCOPED_TRACE(tab.page);
    click(std::string("tab_") + tab.page);
    ASSERT_TRUE(eventually([&] { return dump()["page"] == tab.page && !item(tab.control).is_null(); })) << dump().dump();
    if (tab.title == nullptr) continue;
    pointer_away();
    json title;
    for (const json& i : dump().value("items", json::array()))
      if (i.value("kind", "") == "heading" && i.value("label", "") == tab.title) title = i;
    ASSERT_FALSE(title.is_null()) << dump().dump();
    EXPECT_GT(bright_pixels_of(title), 20) << title.dump();
  }

  // Keys generated by a click, into the data directory's keys folder, and shown.
  click("tab_Keys");
  click("generate_keys");
  ASSERT_TRUE(eventually([&] { return !item("key_result").is_null(); })) << dump().dump();
  EXPECT_NE(item("key_result")["value"].get<std::string>().find("ZELT_AGENT_TOKEN="), std::string::npos);
  EXPECT_TRUE(fs::exists(data_dir() / "keys" / "tokens.env"));

  // A file listed, opened by its row, edited by typing and saved through the agent.
  click("tab_Files");
  click("files_browse");
  ASSERT_TRUE(eventually([&] { return !id_of_label("📄 notes.txt").empty(); })) << dump().dump();
  click(id_of_label("📄 notes.txt"));
  ASSERT_TRUE(eventually([&] { return item("file_content")["value"] == "first line\n"; })) << dump().dump();
  click("file_content");
  ASSERT_TRUE(eventually([&] { return item("file_content")["state"] == "active"; })) << dump().dump();
  ASSERT_TRUE(input().type_text("typed"));
  ASSERT_TRUE(eventually([&] {
    return item("file_content")["value"].get<std::string>().find("typed") != std::string::npos;
  })) << dump().dump();
  const std::string edited = item("file_content")["value"];
  click("files_save");
  ASSERT_TRUE(eventually([&] { return read_all(project / "notes.txt") == edited; })) << read_all(project / "notes.txt");
  EXPECT_NE(edited.find("first line"), std::string::npos) << edited;
}

TEST_F(PanelProgram, ACustomAgentAddedRenamedAndSavedReachesTheAgentsConfiguration) {
  start_and_wait_ready();
  click("tab_Souls");
  click("add_agent");
  ASSERT_TRUE(eventually([&] { return !item("f_name").is_null(); })) << dump().dump();
  const std::string first_name = item("f_name")["value"];
  click("f_name");
  ASSERT_TRUE(eventually([&] { return item("f_name")["state"] == "active"; })) << dump().dump();
  // The default name selected with Ctrl+A, each key held over a frame or more (the toolkit reads
  // the keys held at a frame's start), then the new one typed over it.
  ASSERT_TRUE(input().key_press(platform::NamedKey::Control));
  ::poll(nullptr, 0, 150);
  ASSERT_TRUE(input().key_press(U'a'));
  ::poll(nullptr, 0, 150);
  ASSERT_TRUE(input().key_release(U'a'));
  ASSERT_TRUE(input().key_release(platform::NamedKey::Control));
  ::poll(nullptr, 0, 150);
  ASSERT_TRUE(input().type_text("Xvfb Reviewer"));
  ASSERT_TRUE(eventually([&] { return item("f_name")["value"] == "Xvfb Reviewer"; })) << dump().dump();
  click("save_config");
  ASSERT_TRUE(eventually([&] {
    return run({"config", "get", "custom_agents"}).out.find("Xvfb Reviewer") != std::string::npos;
  })) << run({"config", "get", "custom_agents"}).out;
  EXPECT_EQ(run({"config", "get", "custom_agents"}).out.find(first_name), std::string::npos);
}

TEST_F(PanelProgram, AMemorySliderMovedAndSavedChangesTheSetting) {
  start_and_wait_ready();
  const std::string before = run({"config", "get", "memory.keep_recent_turns"}).out;
  click("tab_Memory");
  ASSERT_TRUE(shows("keep_recent_turns")) << dump().dump();
  const std::string shown = item("keep_recent_turns")["value"];
  click("keep_recent_turns");
  ASSERT_TRUE(eventually([&] { return item("keep_recent_turns")["value"] != shown; })) << dump().dump();
  pointer_away();
  const std::string moved = item("keep_recent_turns")["value"];
  click("save_config");
  ASSERT_TRUE(eventually([&] {
    const std::string got = run({"config", "get", "memory.keep_recent_turns"}).out;
    return got.find(moved) != std::string::npos && got != before;
  })) << run({"config", "get", "memory.keep_recent_turns"}).out << " moved to " << moved;
}

// The panel's own updates: manifests signed by the test's release key from a scripted update
// server on loopback, the check button, the prompts answered by pointer clicks, the install that
// stops the local server and ends the panel, and the restart that starts the new version's program.
class PanelUpdates : public PanelProgram {
 protected:
  fs::path state_dir() const { return data_dir() / "update" / "zelt-agent"; }
  fs::path started_file() const { return data_dir().parent_path() / (data_dir().filename().string() + ".started"); }
  json update_settings() const {
    const json s = json::parse(read_all(data_dir() / "zelt-agent-update.json"), nullptr, false);
    return s.is_discarded() ? json::object() : s;
  }
  core::UpdateManifest release(const std::string& version, const std::string& package) {
    core::UpdateManifest m;
    m.version = version;
    m.channel = "stable";
    m.platform = "linux";
    m.release_notes = "修复若干问题\nFaster start";
    m.full = core::FullPackage{updates_.url("/zelt-agent-panel-" + version + ".zip"), base::sha256_hex_full(package),
                               package.size()};
    return m;
  }
  // The server runs before the update variables are set, so its own update loop has no address.
  void start_server_then_set_update_environment(bool check_on_startup) {
    ASSERT_EQ(run({"serve", "--detach", "--bind", "127.0.0.1:" + std::to_string(port_)}).exit_code, 0);
    ASSERT_TRUE(answers(base()));
    write_file(data_dir() / "zelt-agent-update.json", json{{"check_on_startup", check_on_startup}}.dump());
    extra_env_["PELORA_UPDATE_PUBLIC_KEY"] = key_.public_hex();
    extra_env_["PELORA_UPDATE_MANIFEST_URL"] = updates_.url("/manifest.json");
    extra_env_["PELORA_INSTALL_ROOT"] = (data_dir() / "install-root").string();
    extra_env_["XDG_DATA_HOME"] = (data_dir() / "data-home").string();
    extra_env_["PELORA_TELEMETRY_DISABLED"] = "1";
    extra_env_["STARTED"] = started_file().string();
  }
  // The prompt is drawn at its final size, so its buttons stay where a click finds them.
  bool prompt(const std::string& id) const {
    return eventually([&] {
      const json shown = item(id);
      return shown.is_object() && shown.value("state", "") == "settled";
    });
  }
  bool no_prompt(const std::string& id) const {
    return eventually([&] { return item(id).is_null(); });
  }

  core::testing::TestReleaseKey key_;
  http::testing::ScriptedHttpServer updates_;
};

TEST_F(PanelUpdates, TheCheckButtonOffersAVersionThatIsDismissedOrDownloadedAndInstalled) {
  ASSERT_NO_FATAL_FAILURE(start_server_then_set_update_environment(false));
  // The new version's program notes how it was started.
  const std::string program = "#!/bin/sh\n{ for a in \"$@\"; do echo \"[$a]\"; done; echo started; } >> \"$STARTED\"\n";
  const std::string package = core::testing::zip_of("zelt-agent-panel", program);
  for (const char* version : {"900.0.1", "900.0.2", "900.0.3"})
    updates_.push(http::testing::ScriptedResponse::json(200, record::to_text_compact(key_.signed_copy(release(version, package)))));
  updates_.push(http::testing::ScriptedResponse::text(200, package, "application/zip"));
  start_and_wait_ready();
  click("tab_Connect");

  // "Later" and the title bar's close button each dismiss the offered version.
  for (const auto& [version, answer] : {std::pair{"900.0.1", "update_later"}, {"900.0.2", "update_offer_close"}}) {
    SCOPED_TRACE(answer);
    click("check_online_update");
    ASSERT_TRUE(prompt("update_offer")) << dump().dump();
    EXPECT_EQ(item("update_offer")["label"], std::string("New version ") + version);
    EXPECT_EQ(item("update_notes")["label"], "修复若干问题\nFaster start");
    click(answer);
    ASSERT_TRUE(no_prompt("update_offer")) << dump().dump();
    EXPECT_EQ(update_settings()["dismissed_version"], version);
  }

  // Download: no window while it runs, then the ready prompt; install ends the panel and the server.
  click("check_online_update");
  ASSERT_TRUE(prompt("update_offer")) << dump().dump();
  click("update_download");
  ASSERT_TRUE(prompt("update_ready")) << dump().dump();
  EXPECT_EQ(item("update_ready")["label"], "准备安装 900.0.3");
  click("update_install");
  EXPECT_EQ(panel_exit(), 0) << panel_text();
  EXPECT_FALSE(get(base() + "/health"));
  EXPECT_NE(read_all(state_dir() / "pending.json").find("\"version\":\"900.0.3\""), std::string::npos);
  EXPECT_EQ(read_all(state_dir() / "versions" / "900.0.3" / "zelt-agent-panel"), program);
  // The restart waits for the panel to end, then starts the new version's program.
  EXPECT_TRUE(eventually([&] { return read_all(started_file()).ends_with("started\n"); }, 2400)) << panel_text();
  ASSERT_EQ(updates_.requests().size(), 4u);
  EXPECT_EQ(updates_.requests()[3].target, "/zelt-agent-panel-900.0.3.zip");
}

TEST_F(PanelUpdates, AStagedUpdateIsOfferedOnTheFirstFrameAndAFailedInstallClosesToIdle) {
  ASSERT_NO_FATAL_FAILURE(start_server_then_set_update_environment(true));
  // A staged package without this program in it: installed, but nothing can be restarted.
  const fs::path bundle = state_dir() / "staging" / "full-package.zip";
  write_file(bundle, core::testing::zip_of("notes.txt", "no program"));
  write_file(state_dir() / "ready.json",
             record::to_text_pretty(core::ReadyUpdate{release("900.0.1", "zip"), bundle, false}));
  start_and_wait_ready();
  ASSERT_TRUE(prompt("update_ready")) << dump().dump();
  EXPECT_EQ(item("update_ready")["label"], "准备安装 900.0.1");
  click("update_install");
  ASSERT_TRUE(prompt("update_failure")) << dump().dump();
  const std::string failure = "更新暂存完成但重启失败: 清单解析失败: 已暂存更新包，但其中未找到可执行文件，无法完成更新（未修改当前运行版本）";
  // The message in the prompt and in the notice line.
  json d = dump();
  std::size_t shown = 0;
  for (const json& i : d["items"]) shown += i.value("label", "") == failure;
  EXPECT_EQ(shown, 2u) << d.dump();
  click("update_close");
  ASSERT_TRUE(no_prompt("update_failure")) << dump().dump();
  EXPECT_FALSE(panel_->has_exited());
  EXPECT_TRUE(answers(base()));
  // A staged package is offered instead of a check.
  EXPECT_TRUE(updates_.requests().empty());
}

// The interface language through the top row's menu: app.json, the agent's prompt language in the
// configuration and in the document the agent receives, and the language after a restart.
TEST_F(PanelProgram, TheLanguageMenuSwitchesAndTheChoiceSurvivesARestart) {
  write_file(data_dir() / "app.json", R"({"locale":"zh-cn","locale_tag":null,"auto_start":true})");
  start_and_wait_ready();
  EXPECT_EQ(item("tab_Models")["label"], "模型");
  // A configuration page loads the document, so the switch sends it to the agent as well.
  click("tab_Models");
  ASSERT_TRUE(shows("add_api_profile")) << dump().dump();

  const struct {
    const char* tag;
    const char* word;
    const char* models;
    const char* prompt_language;
  } steps[] = {{"en-US", "en-us", "Models", "en"}, {"zh-CN", "zh-cn", "模型", "zh"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.tag);
    click("language_menu");
    ASSERT_TRUE(shows(std::string("locale_") + step.tag)) << dump().dump();
    EXPECT_FALSE(item("locale_zh-CN").is_null());
    EXPECT_FALSE(item("locale_en-US").is_null());
    click(std::string("locale_") + step.tag);
    ASSERT_TRUE(eventually([&] { return item("tab_Models")["label"] == step.models; })) << dump().dump();
    EXPECT_TRUE(item(std::string("locale_") + step.tag).is_null());  // the menu closed
    EXPECT_EQ(json::parse(read_all(data_dir() / "app.json"), nullptr, false),
              (json{{"locale", step.word}, {"locale_tag", step.tag}, {"auto_start", true}}));
    EXPECT_NE(run({"config", "get", "prompt_language"}).out.find(step.prompt_language), std::string::npos)
        << run({"config", "get", "prompt_language"}).out;

    EXPECT_EQ(run({"quit-gui"}).exit_code, 0);
    EXPECT_EQ(panel_exit(), 0);
    start_and_wait_ready();
    EXPECT_EQ(item("tab_Models")["label"], step.models);
    // The pointer still rests where the last panel had the menu: a move makes the new one see it.
    pointer_away();
    click("language_menu");
    ASSERT_TRUE(shows(std::string("locale_") + step.tag)) << dump().dump();
    EXPECT_EQ(item(std::string("locale_") + step.tag)["state"], "selected");
    click("language_menu");  // closes it
    ASSERT_TRUE(eventually([&] { return item(std::string("locale_") + step.tag).is_null(); })) << dump().dump();
    click("tab_Models");
    ASSERT_TRUE(shows("add_api_profile")) << dump().dump();
  }
}

TEST_F(PanelProgram, WithoutCataloguesTheLanguageMenuOffersTheTwoFixedRows) {
  const ScopedTempDir empty;
  extra_env_["PELORA_I18N_DIR"] = empty.path().string();
  start_and_wait_ready();
  click("language_menu");
  ASSERT_TRUE(shows("locale_en_us")) << dump().dump();
  EXPECT_EQ(item("locale_en_us")["label"], "common-locale-en-us");
  EXPECT_EQ(item("locale_en_us")["state"], "selected");
  EXPECT_EQ(item("locale_zh_cn")["state"], "");
  click("locale_zh_cn");
  ASSERT_TRUE(eventually([&] { return item("locale_zh_cn").is_null(); })) << dump().dump();
  EXPECT_EQ(json::parse(read_all(data_dir() / "app.json"), nullptr, false),
            (json{{"locale", "zh-cn"}, {"locale_tag", "zh-CN"}, {"auto_start", false}}));
}

// The vault page's files (backup, restore, merge, a file that is not text, the password export) go
// through real zenity dialogs, driven by the test-input extension, and
// the reference button reaches the X clipboard.
class PanelVaultProgram : public PanelProgram {
 protected:
  json vault_entries() const {
    const json reply = body(get(base() + "/api/vault"));
    return reply.is_object() ? reply.value("entries", json::array()) : json::array();
  }
  // The mapped zenity dialog on the display, or 0.
  static Window zenity_dialog(Display* x) {
    Window dialog = 0, root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && dialog == 0; ++i) {
      XClassHint hint{};
      XWindowAttributes attributes{};
      if (XGetClassHint(x, children[i], &hint) && hint.res_class != nullptr &&
          std::string_view(hint.res_class) == "Zenity" && XGetWindowAttributes(x, children[i], &attributes) &&
          attributes.map_state == IsViewable && attributes.width > 300)
        dialog = children[i];
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
    return dialog;
  }
  // Waits for a zenity dialog, gives it the keyboard (no window manager runs to do so; the
  // panel's window keeps the focus it took), then types Ctrl+`shortcut`, the path and Return, and
  // waits for the dialog to go, so the next one asked for is not mistaken for it.
  void answer_zenity(platform::InputKey shortcut, const std::string& path) {
    const std::unique_ptr<Display, int (*)(Display*)> x(XOpenDisplay(xvfb_.display().c_str()), XCloseDisplay);
    ASSERT_NE(x, nullptr);
    Window dialog = 0;
    ASSERT_TRUE(eventually([&] { return (dialog = zenity_dialog(x.get())) != 0; })) << "no zenity dialog";
    // The dialog draws its widgets after it maps.
    ::poll(nullptr, 0, 1500);
    XSetInputFocus(x.get(), dialog, RevertToPointerRoot, CurrentTime);
    XSync(x.get(), False);
    ::poll(nullptr, 0, 300);
    ASSERT_TRUE(input().key_press(platform::NamedKey::Control));
    ASSERT_TRUE(input().key_click(shortcut));
    ASSERT_TRUE(input().key_release(platform::NamedKey::Control));
    ::poll(nullptr, 0, 500);
    ASSERT_TRUE(input().type_text(path));
    ::poll(nullptr, 0, 300);
    ASSERT_TRUE(input().key_click(platform::NamedKey::Return));
    ASSERT_TRUE(eventually([&] { return zenity_dialog(x.get()) != dialog; })) << "the zenity dialog stayed after Return";
  }
};

TEST_F(PanelVaultProgram, BackupRestoreMergeAndExportThroughZenityAndTheReferenceOnTheXClipboard) {
  if (::access("/usr/bin/zenity", X_OK) != 0 || ::access("/usr/bin/xclip", X_OK) != 0)
    GTEST_SKIP() << "zenity or xclip is not installed (scripts/setup installs them)";
  start_and_wait_ready();
  click("tab_Vault");
  ASSERT_TRUE(shows("vault_form_password")) << dump().dump();
  click("vault_form_password");
  ASSERT_TRUE(eventually([&] { return item("vault_form_password")["state"] == "active"; })) << dump().dump();
  ASSERT_TRUE(input().type_text("xvfb-secret-1"));
  ASSERT_TRUE(eventually([&] { return item("vault_form_password")["value"] == "xvfb-secret-1"; })) << dump().dump();
  click("vault_form_save");
  ASSERT_TRUE(eventually([&] { return vault_entries().size() == 1; })) << vault_entries().dump();
  const std::string id = vault_entries()[0]["id"];
  click("vault_reload");
  ASSERT_TRUE(shows("vault_copy_ref_0")) << dump().dump();

  const std::map<std::string, std::string> display = {{"DISPLAY", xvfb_.display()}};
  click("vault_copy_ref_0");
  ASSERT_TRUE(eventually([&] {
    return run_program("/usr/bin/xclip", {"-selection", "clipboard", "-o"}, display).out == "{{secret:" + id + "}}";
  })) << run_program("/usr/bin/xclip", {"-selection", "clipboard", "-o"}, display).out;

  // The backup goes to the path typed into zenity's save dialog, owner-only.
  const fs::path backup = data_dir().parent_path() / (data_dir().filename().string() + "-files") / "vault-backup.json";
  fs::create_directories(backup.parent_path());
  click("vault_backup_section");
  ASSERT_TRUE(shows("vault_backup")) << dump().dump();
  click("vault_backup");
  // The save dialog's name field has the keyboard: select its text and type the path.
  answer_zenity(U'a', backup.string());
  ASSERT_TRUE(eventually([&] { return fs::exists(backup) && fs::file_size(backup) > 0; })) << backup;
  struct stat info {};
  ASSERT_EQ(::stat(backup.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Delete the entry, then restore it on the second press through zenity's open dialog.
  click("vault_delete_0");
  ASSERT_TRUE(shows("vault_cancel_0")) << dump().dump();
  click("vault_delete_0");
  ASSERT_TRUE(eventually([&] { return vault_entries().empty(); })) << vault_entries().dump();
  click("vault_restore");
  ASSERT_TRUE(eventually([&] { return item("vault_restore")["label"] != "Restore"; })) << dump().dump();
  ASSERT_TRUE(vault_entries().empty());
  click("vault_restore");
  // The open dialog's location field.
  answer_zenity(U'l', backup.string());
  ASSERT_TRUE(eventually([&] { return vault_entries().size() == 1; })) << vault_entries().dump();
  click("vault_reload");
  ASSERT_TRUE(shows("vault_copy_ref_0")) << dump().dump();

  // The page's outcome line is read in the generator section.
  click("vault_generator_section");
  auto status_shows = [&](const std::function<bool(const std::string&)>& fits) {
    return eventually([&] {
      for (const json& i : dump().value("items", json::array()))
        if (i.value("kind", "") == "label" && fits(i.value("label", ""))) return true;
      return false;
    });
  };
  // A merge of the same backup adds nothing; a file that is not UTF-8 is refused before a request.
  click("vault_merge");
  answer_zenity(U'l', backup.string());
  ASSERT_TRUE(status_shows([](const std::string& l) { return l == "✅ 合并完成：新并入 0 条"; })) << dump().dump();
  const fs::path binary = backup.parent_path() / "not-text.json";
  write_file(binary, std::string("\xff\xfe\x00z", 4));
  click("vault_merge");
  answer_zenity(U'l', binary.string());
  ASSERT_TRUE(status_shows([](const std::string& l) { return l.starts_with("❌ 读取失败: "); })) << dump().dump();

  // The password export, typed twice, to the path typed into the save dialog.
  // Each field is typed into once it has the keyboard: keys that arrive in the frame of the click
  // that focuses it are lost, and the masked fields do not show what they got.
  for (const char* field : {"vault_export_password", "vault_export_confirm"}) {
    click(field);
    ASSERT_TRUE(eventually([&] { return item(field).value("state", "") == "masked active"; })) << dump().dump();
    ASSERT_TRUE(input().type_text("abcd1234"));
  }
  const fs::path exported = backup.parent_path() / "vault-export.json";
  click("vault_export");
  answer_zenity(U'a', exported.string());
  ASSERT_TRUE(status_shows([&](const std::string& l) { return l == "✅ 已导出到 " + exported.string(); }))
      << dump().dump();
  ASSERT_EQ(::stat(exported.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PanelProgram, TheVaultWindowIsASecondWindowWithItsTitle) {
  extra_env_["ZELT_PANEL_VAULT_WINDOW"] = "1";
  start_and_wait_ready();
  auto capture = platform::ScreenCapture::open();
  ASSERT_TRUE(capture) << capture.error().message;
  std::optional<platform::WindowHandle> vault;
  ASSERT_TRUE(eventually([&] {
    auto windows = capture->windows();
    if (!windows) return false;
    for (const auto& w : *windows)
      if (auto title = capture->window_title(w); title && *title == "Zelt Agent Vault") vault = w;
    return vault.has_value();
  })) << "no vault window";
  auto size = capture->window_size(*vault);
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(*size, (std::pair<std::uint32_t, std::uint32_t>{640, 620}));
  // The main window is still there and answers.
  click("tab_Vault");
  ASSERT_TRUE(eventually([&] { return dump()["page"] == "Vault"; })) << dump().dump();
}

// The Chat page through the real programs: text typed into the input, Shift+Enter a line break,
// and Enter sends it; the reply of the scripted model shows in the widget dump and on the screen.
TEST_F(PanelProgram, AMessageTypedAndSentWithEnterShowsItsReply) {
  http::testing::ScriptedHttpServer model;
  ASSERT_EQ(run({"config", "init"}).exit_code, 0);
  configure_scripted_model(data_dir(), model.url("/v1"), "en");
  model.push(http::testing::text_reply("Hello from the model"));
  start_and_wait_ready();
  ASSERT_EQ(dump()["page"], "Chat");
  click("chat_input");
  ASSERT_TRUE(eventually([&] { return item("chat_input")["state"] == "active"; })) << dump().dump();
  ASSERT_TRUE(input().type_text("first line"));
  press_return(true);
  ASSERT_TRUE(input().type_text("second"));
  ASSERT_TRUE(eventually([&] { return item("chat_input")["value"] == "first line\nsecond"; })) << dump().dump();
  EXPECT_TRUE(model.requests().empty());
  press_return(false);

  // The reply in the dump: its label comes after the user's line, and the field is empty again.
  const auto reply_item = [&] {
    for (const json& i : dump().value("items", json::array()))
      if (i.value("kind", "") == "label" && i.value("label", "").find("Hello from the model") != std::string::npos) return i;
    return json();
  };
  ASSERT_TRUE(eventually([&] { return !reply_item().is_null(); }, 2400)) << dump().dump();
  EXPECT_EQ(item("chat_input")["value"], "");
  ASSERT_EQ(model.requests().size(), 1u);
  const json request = json::parse(model.requests()[0].body);
  EXPECT_NE(request["messages"].back()["content"].dump().find("first line\\nsecond"), std::string::npos)
      << request["messages"].back();

  // On the screen: the reply's rectangle holds light text pixels on the dark background.
  pointer_away();
  const int light = pixels_of(reply_item(), [](int r, int g, int b) { return r > 180 && g > 180 && b > 180; });
  EXPECT_GT(light, 30);
}

TEST_F(PanelProgram, FramesAboveTheBlockThresholdAreReportedOnStandardError) {
  extra_env_["PELORA_UI_BLOCK_MS"] = "1";
  start_and_wait_ready();
  ASSERT_TRUE(eventually([&] { return panel_text().find("[ui-block] 整帧耗时 ") != std::string::npos; })) << panel_text();
  EXPECT_NE(panel_text().find("（阈值 1ms）；期间另有 "), std::string::npos) << panel_text();
}

// The Tools and Permissions pages by clicks: what they edit reaches the agent's configuration
// through their save rows.
class PanelConfigPagesProgram : public PanelProgram {
 protected:
  void open_tab(const std::string& page, const std::string& control) {
    click("tab_" + page);
    ASSERT_TRUE(eventually([&] { return dump()["page"] == page && !item(control).is_null(); })) << dump().dump();
  }
  // The screen position of the centre of the page's title.
  std::pair<int, int> heading_at(const std::string& title) const {
    const json d = dump();
    for (const json& i : d.value("items", json::array()))
      if (i.value("kind", "") == "heading" && i.value("label", "") == title)
        return {d["window"][0].get<int>() + static_cast<int>(i["rect"][0].get<float>() + i["rect"][2].get<float>() / 2),
                d["window"][1].get<int>() + static_cast<int>(i["rect"][1].get<float>() + i["rect"][3].get<float>() / 2)};
    return {500, 400};
  }
  // Clicks a text field and types into it.
  void type_into(const std::string& id, const std::string& text) {
    click(id);
    ASSERT_TRUE(eventually([&] { return item(id)["state"] == "active"; })) << dump().dump();
    ASSERT_TRUE(input().type_text(text));
    ASSERT_TRUE(eventually([&] { return item(id)["value"] == text; })) << dump().dump();
  }
  std::string config_get(const std::string& key) { return run({"config", "get", key}).out; }
};

TEST_F(PanelConfigPagesProgram, AnOverrideAddedByClicksIsSaved) {
  start_and_wait_ready();
  open_tab("Tools", "new_tool_override");
  // The wheel scrolls the page over its title, not the catalogue's own scroll area below it.
  wheel_at_ = heading_at("Tools");
  type_into("new_tool_override", "xvfb_tool");
  click("add_tool_override");
  ASSERT_TRUE(eventually([&] { return item("new_tool_override")["value"] == ""; })) << dump().dump();
  click("save_config");
  ASSERT_TRUE(eventually([&] {
    const std::string got = config_get("permissions.tool_overrides");
    return got.find("xvfb_tool") != std::string::npos && got.find("Confirm") != std::string::npos;
  })) << config_get("permissions.tool_overrides");
}

TEST_F(PanelConfigPagesProgram, TheReadonlyPresetIsSaved) {
  start_and_wait_ready();
  open_tab("Perms", "preset_readonly");
  click("preset_readonly");
  click("save_config");
  ASSERT_TRUE(eventually([&] { return config_get("permissions.file.write").find("false") != std::string::npos; }))
      << config_get("permissions.file.write");
  EXPECT_NE(config_get("permissions.system.shell").find("false"), std::string::npos);
}

// The tray under the virtual X server: a private session bus of its own and, when the test asks,
// trayer as the X system tray that shows the indicator's fallback icon. No window manager runs, so
// the window's close button is the close request a window manager sends (WM_DELETE_WINDOW).
class PanelTrayProgram : public PanelProgram {
 protected:
  void SetUp() override {
    PanelProgram::SetUp();
    if (IsSkipped()) return;
    const fs::path bus_out = data_dir().parent_path() / (data_dir().filename().string() + ".bus.out");
    bus_ = launch_program("/usr/bin/dbus-daemon", {"dbus-daemon", "--session", "--nofork", "--print-address=1"}, bus_out);
    ASSERT_TRUE(bus_);
    ASSERT_TRUE(eventually([&] { return read_all(bus_out).find('\n') != std::string::npos; }));
    const std::string address = read_all(bus_out);
    extra_env_["DBUS_SESSION_BUS_ADDRESS"] = address.substr(0, address.find('\n'));
  }
  void TearDown() override {
    PanelProgram::TearDown();
    for (auto* helper : {&tray_host_, &bus_})
      if (*helper) {
        (void)(*helper)->send_signal(SIGTERM);
        (void)(*helper)->wait(20s);
      }
  }
  // trayer along the bottom edge, below the panel's window, its first icon at its left end.
  void start_tray_host() {
    if (::access("/usr/bin/trayer", X_OK) != 0) GTEST_SKIP() << "trayer is not installed (scripts/setup installs it)";
    const fs::path out = data_dir().parent_path() / (data_dir().filename().string() + ".trayer.out");
    tray_host_ = launch_program("/usr/bin/trayer", {"trayer", "--edge", "bottom", "--align", "left", "--widthtype",
                                                    "request", "--height", "32", "--SetDockType", "false"},
                                out);
    ASSERT_TRUE(tray_host_);
    ASSERT_TRUE(eventually([&] { return owner("_NET_SYSTEM_TRAY_S0") != 0; })) << read_all(out);
  }
  Window owner(const char* selection) {
    Display* x = XOpenDisplay(xvfb_.display().c_str());
    if (x == nullptr) return 0;
    const Window w = XGetSelectionOwner(x, XInternAtom(x, selection, False));
    XCloseDisplay(x);
    return w;
  }
  std::string log_text() const { return read_all(data_dir() / "logs" / "zelt-agent.log"); }
  bool notice(const std::string& text) const {
    return eventually([&] {
      for (const json& i : dump().value("items", json::array()))
        if (i.value("label", "") == text) return true;
      return false;
    });
  }
  // The panel's main window among the screen's windows (0 when it is not listed).
  std::uint64_t listed_main_window() {
    auto capture = platform::ScreenCapture::open();
    if (!capture) return 0;
    auto windows = capture->windows();
    if (!windows) return 0;
    for (const auto& w : *windows) {
      auto title = capture->window_title(w);
      auto size = capture->window_size(w);
      if (title && *title == "Zelt Agent" && size && size->first >= 640) return w.id;
    }
    return 0;
  }
  // What a window manager sends for the title bar's close button.
  void press_close_button(std::uint64_t window) {
    Display* x = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(x, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XSync(x, False);
    XCloseDisplay(x);
  }
  bool skips_taskbar(std::uint64_t window) {
    Display* x = XOpenDisplay(xvfb_.display().c_str());
    if (x == nullptr) return false;
    const bool skip = desktop::testing::has_atom_in(x, window, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR");
    XCloseDisplay(x);
    return skip;
  }
  // A popup menu is mapped on the screen (GTK marks its window with the window type).
  bool menu_shown() {
    Display* x = XOpenDisplay(xvfb_.display().c_str());
    if (x == nullptr) return false;
    bool shown = false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) && children != nullptr) {
      for (unsigned i = 0; i < count && !shown; ++i) {
        XWindowAttributes attributes{};
        shown = XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
                desktop::testing::has_atom_in(x, children[i], "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU");
      }
      XFree(children);
    }
    XCloseDisplay(x);
    return shown;
  }
  // A left click on the tray icon opens its menu; the keyboard then picks the `index`th item.
  void choose_tray_item(int index) {
    ASSERT_TRUE(input().move_to(17, 800 - 16));
    ::poll(nullptr, 0, 300);
    ASSERT_TRUE(input().click(platform::MouseButton::Left));
    ASSERT_TRUE(eventually([&] { return menu_shown(); })) << "the tray's menu did not open";
    ::poll(nullptr, 0, 300);
    for (int i = 0; i <= index; ++i) {
      ASSERT_TRUE(input().key_click(platform::NamedKey::Down));
      ::poll(nullptr, 0, 200);
    }
    ASSERT_TRUE(input().key_click(platform::NamedKey::Return));
  }

  std::optional<platform::ChildProcess> bus_, tray_host_;
};

TEST_F(PanelTrayProgram, HidesToTheTrayAndComesBackThroughItsMenu) {
  write_settings(json{{"agent_port", port_}, {"gui_close_mode", "gui_only"}});
  start_tray_host();
  start_and_wait_ready();
  ASSERT_TRUE(notice("系统托盘已就绪（关闭窗口将最小化到托盘）")) << log_text();
  EXPECT_NE(log_text().find("[tray] 图标已加载"), std::string::npos) << log_text();

  std::uint64_t window = 0;
  ASSERT_TRUE(eventually([&] { return (window = listed_main_window()) != 0; }));
  press_close_button(window);
  ASSERT_TRUE(notice("Zelt Agent 已最小化到系统托盘（后台服务继续运行）")) << dump().dump();
  EXPECT_TRUE(eventually([&] { return listed_main_window() == 0; }));
  EXPECT_TRUE(skips_taskbar(window));
  EXPECT_FALSE(panel_->has_exited());

  choose_tray_item(0);  // "显示 Zelt Agent"
  ASSERT_TRUE(notice("Zelt Agent 已恢复")) << log_text();
  EXPECT_TRUE(eventually([&] { return listed_main_window() == window; }));
  EXPECT_FALSE(skips_taskbar(window));
  EXPECT_NE(log_text().find("[platform.win32] 恢复窗口：移到 (0, 0) is_visible=1"), std::string::npos) << log_text();

  choose_tray_item(1);  // "🔑 保险箱"
  // The interface is English here (no language chosen).
  ASSERT_TRUE(notice("Vault window opened")) << dump().dump();

  // "退出" in the close mode "gui_only" closes the window and leaves the server running.
  choose_tray_item(2);
  EXPECT_EQ(panel_exit(), 0);
  EXPECT_TRUE(answers(base()));
}

TEST_F(PanelTrayProgram, WithoutATrayHostTheCloseButtonFollowsTheCloseModes) {
  start_and_wait_ready();
  EXPECT_TRUE(eventually([&] { return log_text().find("[tray] 托盘创建失败(无菜单): 没有显示托盘的宿主") != std::string::npos; }))
      << log_text();
  std::uint64_t window = 0;
  ASSERT_TRUE(eventually([&] { return (window = listed_main_window()) != 0; }));
  // "ask": the close dialog, and the window stays.
  press_close_button(window);
  ASSERT_TRUE(shows("close_cancel")) << dump().dump();
  EXPECT_EQ(listed_main_window(), window);
  EXPECT_FALSE(skips_taskbar(window));
  EXPECT_FALSE(panel_->has_exited());
}

}  // namespace
}  // namespace zelt::testing
