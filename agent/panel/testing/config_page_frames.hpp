// Test helper: a configuration page drawn in headless frames over a document of the test's own,
// with the page context's other parts (settings, client, status texts). The client points at
// `port`: a scripted agent's, or a free port where nothing listens. Header only, for the panel's
// unit tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"

namespace zelt::panel::testing {

class ConfigPageFrames : public ::testing::Test {
 protected:
  // Points the client at `port`; the display is `height` points high (a click cannot scroll).
  void connect(std::uint16_t port, float height = 2400) {
    settings_.agent_port = port;
    client_ = agent_client_from_settings(settings_);
    ui_.set_display_size(1280, height);
  }
  // Draws the page under test with `context`.
  virtual void draw_page(ConfigPageContext& context) = 0;

  void draw() {
    ConfigPageContext context{client_, doc_, settings_, status_, selected_, test_result_, true};
    draw_page(context);
  }
  HeadlessUi::Draw drawer() {
    return [this] { draw(); };
  }
  void frame() { ui_.frame(drawer()); }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }
  // Types `text` in place of the field's text and ends the edit with Enter.
  bool type(std::string_view id, std::string_view text) { return ui_.type_into(id, text, drawer()); }
  std::string text(std::string_view key) { return localized_text(true, key); }
  // The item of the last frame with this id (or label); a failure and an empty item when none.
  const DumpItem& item(std::string_view id) {
    static const DumpItem kMissing{"missing"};
    const DumpItem* found = ui_.find(id);
    EXPECT_NE(found, nullptr) << id;
    return found != nullptr ? *found : kMissing;
  }

  HeadlessUi ui_;
  PanelSettings settings_;
  AgentClient client_;
  nlohmann::json doc_ = nlohmann::json::object();
  std::string status_, test_result_;
  std::size_t selected_ = 0;
};

}  // namespace zelt::panel::testing
