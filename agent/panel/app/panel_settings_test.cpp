#include "agent/panel/app/panel_settings.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "base/record/state_file.hpp"

namespace zelt::panel {
namespace {

namespace fs = std::filesystem;

fs::path file() { return base::data_path("panel.json"); }

void write(const std::string& text) {
  fs::create_directories(file().parent_path());
  std::ofstream(file(), std::ios::binary) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PanelSettings, MissingFileGivesDefaultsAndCreatesNothing) {
  fs::remove(file());
  const PanelSettings s = load_panel_settings();
  EXPECT_EQ(s, PanelSettings{});
  EXPECT_EQ(s.agent_host, "127.0.0.1");
  EXPECT_EQ(s.agent_port, 9876);
  EXPECT_EQ(s.gui_close_mode, GuiCloseMode::Ask);
  EXPECT_FALSE(fs::exists(file()));
}

// One fault anywhere rejects the whole text: the valid keys beside it are not kept, and the file
// is copied aside before a later save could replace it.
TEST(PanelSettings, AnyFaultGivesAllDefaultsAndKeepsACopy) {
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"port too large", R"({"agent_host":"h","agent_port":70000})"},
      {"negative port", R"({"agent_host":"h","agent_port":-1})"},
      {"fractional port", R"({"agent_host":"h","agent_port":9876.5})"},
      {"close mode capitalised", R"({"agent_host":"h","gui_close_mode":"Ask"})"},
      {"close mode in capitals", R"({"agent_host":"h","gui_close_mode":"GUI_ONLY"})"},
      {"null text", R"({"agent_host":null})"},
      {"duplicate key", R"({"agent_host":"h","agent_host":"i"})"},
      {"text after the object", R"({"agent_host":"h"} {})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"agent_host\":\"h\"}"},
      {"nested 128 levels", R"({"agent_host":"h","x":)" + deep + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record::corrupt_backup_path(file()));
    write(c.text);
    EXPECT_EQ(load_panel_settings(), PanelSettings{});
    EXPECT_EQ(read(record::corrupt_backup_path(file())), c.text);
  }
}

TEST(PanelSettings, AcceptsEmptyObjectUnknownKeysAndShallowNesting) {
  write("{}");
  EXPECT_EQ(load_panel_settings(), PanelSettings{});
  write(R"({"agent_port":8080,"extra":{"a":[1,2,{"b":null}]},"gui_close_mode":"stop_daemon"})");
  const PanelSettings s = load_panel_settings();
  EXPECT_EQ(s.agent_port, 8080);
  EXPECT_EQ(s.gui_close_mode, GuiCloseMode::StopDaemon);
  ASSERT_TRUE(save_panel_settings(s));
  EXPECT_EQ(read(file()).find("extra"), std::string::npos);
}

TEST(PanelSettings, SavesTheFixedLayoutWithOwnerOnlyMode) {
  ASSERT_TRUE(save_panel_settings(PanelSettings{}));
  EXPECT_EQ(read(file()),
            "{\n"
            "  \"agent_host\": \"127.0.0.1\",\n"
            "  \"agent_port\": 9876,\n"
            "  \"agent_use_tls\": false,\n"
            "  \"api_token\": \"\",\n"
            "  \"admin_token\": \"\",\n"
            "  \"tls_client_cert\": \"\",\n"
            "  \"tls_client_key\": \"\",\n"
            "  \"gui_close_mode\": \"ask\",\n"
            "  \"vault_window_pinned\": false\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PanelSettings, RoundTripsEveryField) {
  PanelSettings s;
  s.agent_host = "host \"quoted\" \\ back";
  s.agent_port = 65535;
  s.agent_use_tls = true;
  s.api_token = "line\nbreak\ttab";
  s.admin_token = "令牌-ü";
  s.tls_client_cert = "/c.pem";
  s.tls_client_key = "/k.pem";
  s.gui_close_mode = GuiCloseMode::GuiOnly;
  s.vault_window_pinned = true;
  ASSERT_TRUE(save_panel_settings(s));
  EXPECT_EQ(load_panel_settings(), s);
  EXPECT_NE(read(file()).find("令牌-ü"), std::string::npos);
}

TEST(PanelSettings, BindAddressTrimsTheHost) {
  PanelSettings s;
  s.agent_host = "  127.0.0.1 ";
  s.agent_port = 1234;
  EXPECT_EQ(settings_bind_address(s), "127.0.0.1:1234");
}

}  // namespace
}  // namespace zelt::panel
