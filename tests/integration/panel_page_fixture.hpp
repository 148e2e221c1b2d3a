// Test helper: one panel page in headless frames against a real `zelt-agent serve` started with
// the admin token of tokens.env on a free loopback port; the panel's application object points at
// it with that token. Whole-program tests only.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {

// The desktop's opener of files and addresses, for as long as the object lives: an `xdg-open` first
// on PATH that appends each target it gets, one a line, to a file in `folder`.
class RecordingOpener {
 public:
  explicit RecordingOpener(const fs::path& folder)
      : record_(folder / "opened.txt"), path_("PATH", install(folder / "bin", record_) + ":" + std::getenv("PATH")) {}
  // The targets opened so far, each followed by a line break.
  std::string opened() const { return read_all(record_); }

 private:
  static std::string install(const fs::path& bin, const fs::path& record) {
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    return bin.string();
  }
  fs::path record_;
  ScopedEnv path_;
};

class PanelPageTest : public Serve {
 protected:
  // Starts the server and shows `page`; a long page gets a tall display (a click cannot scroll).
  void start_page(panel::PanelPage page) {
    token_ = generated_admin_token();
    port_ = free_loopback_port();
    ASSERT_NO_FATAL_FAILURE(start_server());
    app_.settings.agent_port = port_;
    app_.settings.admin_token = token_;
    app_.client = panel::agent_client_from_settings(app_.settings);
    app_.current_page = page;
    ui_.set_display_size(1280, 6000);
  }
  // (Again) the server on the page's port.
  void start_server() { ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port_)}, base())); }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  panel::testing::HeadlessUi::Draw drawer() {
    return [this] { panel::draw_page(app_); };
  }
  void frame() { ui_.frame(drawer()); }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }
  bool type(std::string_view id, std::string_view text) { return ui_.type_into(id, text, drawer()); }
  std::string text(std::string_view key) { return panel::localized_text(true, key); }
  // A GET of the agent's route with the admin token: the reply's JSON.
  nlohmann::json agent_get(const std::string& path) { return body(get(base() + path, {{"x-auth", token_}})); }
  // The configuration document the agent holds now.
  nlohmann::json agent_config() {
    auto document = panel::api_get_full_config(app_.client);
    EXPECT_TRUE(document) << document.error().message;
    return document ? *document : nlohmann::json();
  }

  std::string token_;
  std::uint16_t port_ = 0;
  panel::PanelApp app_;
  panel::testing::HeadlessUi ui_;
};

}  // namespace zelt::testing
