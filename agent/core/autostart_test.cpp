#include "agent/core/autostart.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, QuotesTheExecLineByTheDesktopEntryRules) {
  const struct {
    const char* executable;
    std::vector<std::string> args;
    const char* exec;
  } cases[] = {
      {"/opt/zelt/zelt-agent", {"serve", "--bind", "127.0.0.1:9876"}, "/opt/zelt/zelt-agent serve --bind 127.0.0.1:9876"},
      {"/home/a b/zelt-agent", {"serve"}, "\"/home/a b/zelt-agent\" serve"},
      {"/x/zelt-agent", {"--tls-cert", "/k/my \"cert\".pem"}, "/x/zelt-agent --tls-cert \"/k/my \\\\\"cert\\\\\".pem\""},
      {"/x/zelt-agent", {"100%", "$HOME"}, "/x/zelt-agent 100%% \"\\\\$HOME\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(desktop_exec_value(c.executable, c.args), c.exec);
  }
}

TEST(Autostart, RegistersQueriesAndRemovesTheEntry) {
  zelt::testing::ScopedTempDir config;
  zelt::testing::ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
  const fs::path entry = config / "autostart" / "zelt-agent.desktop";
  EXPECT_EQ(autostart_entry_path(), entry);
  EXPECT_FALSE(query_autostart());
  unregister_autostart();  // no entry: fine

  ASSERT_TRUE(register_autostart("/opt/zelt agent/zelt-agent", {"serve", "--bind", "127.0.0.1:9876"}));
  ASSERT_TRUE(register_autostart("/opt/zelt agent/zelt-agent", {"serve", "--bind", "127.0.0.1:9877"}));
  EXPECT_TRUE(query_autostart());
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[Desktop Entry]\nType=Application\nName=ZeltAgent\nComment=zelt-agent serve\n"
            "Exec=\"/opt/zelt agent/zelt-agent\" serve --bind 127.0.0.1:9877\nTerminal=false\nNoDisplay=true\n"
            "X-GNOME-Autostart-enabled=true\n");
  unregister_autostart();
  EXPECT_FALSE(query_autostart());
  EXPECT_TRUE(refresh_autostart_if_enabled());
  EXPECT_FALSE(query_autostart()) << "no entry: the refresh writes nothing";
}

}  // namespace
}  // namespace zelt::core
