#include "agent/panel/app/shortcut_repair.hpp"

#include <gtest/gtest.h>

#include "agent/core/autostart.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::panel {
namespace {

namespace fs = std::filesystem;
using zelt::testing::read_file;
using zelt::testing::write_file;

// Desktop entries in a temporary applications folder, and install layouts beside it.
class ShortcutRepair : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir dir_;
  fs::path apps() const { return dir_.path() / "applications"; }
  fs::path entry(const std::string& name) const { return apps() / (name + ".desktop"); }
  void write_entry(const std::string& name, const fs::path& program, const std::string& rest = " %U") {
    write_file(entry(name), "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" +
                                core::desktop_exec_value(program, {}) + rest + "\nIcon=old\n\n[Desktop Action x]\nExec=keep\n");
  }
  // The program `Exec=` of the entry starts, and its Path and Icon.
  std::string exec_program(const std::string& name) const { return field(name, "Exec"); }
  std::string field(const std::string& name, const std::string& key) const {
    const std::string text = read_file(entry(name));
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size() + 2;
    const std::string value = text.substr(from, text.find('\n', from) - from);
    if (key != "Exec") return value;
    const auto parsed = core::desktop_exec_program(value);
    return parsed ? parsed->program + "|" + parsed->rest : "?";
  }
  ShortcutPlaces places(const fs::path& executable) const { return {executable, {apps()}, "png"}; }
};

TEST_F(ShortcutRepair, TheInstallLayoutRetargetsTheRootsEntriesOncePerVersion) {
  const fs::path root = dir_.path() / "it's a root";
  write_file(root / "pelora-zelt-launcher", "launcher");
  write_file(root / "install.json", "{}");
  const fs::path exe = root / "versions" / "1.0.21" / "zelt-agent-panel";
  write_file(exe, "program");
  const struct {
    const char* name;
    const char* marker;     // the marker's text, or none
    bool user_launcher;     // present before
    bool blocked_launcher;  // a folder where the user launcher would be copied
    const char* target;     // what the entries start afterwards, or none when untouched
  } cases[] = {
      {"done at this version", "1.0.21\n", true, false, nullptr},
      {"marker at this version, user launcher missing", "1.0.21", false, false, "pelora-zelt"},
      {"an older marker", "1.0.20", true, false, "pelora-zelt"},
      {"no marker, the copy fails", nullptr, false, true, "pelora-zelt-launcher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(apps());
    fs::remove_all(root / "pelora-zelt");
    fs::remove(root / ".shortcut-repair");
    if (c.marker) write_file(root / ".shortcut-repair", c.marker);
    if (c.user_launcher) write_file(root / "pelora-zelt", "user launcher");
    if (c.blocked_launcher) fs::create_directories(root / "pelora-zelt");
    write_entry("old-version", root / "versions" / "1.0.20" / "zelt-agent-panel");
    write_entry("launcher", root / "pelora-zelt-launcher", "");
    write_entry("other", "/usr/bin/other-program");
    const std::string other_before = read_file(entry("other"));

    repair_shortcuts_in(places(exe), "1.0.21");

    EXPECT_EQ(read_file(entry("other")), other_before);
    if (!c.target) {
      EXPECT_EQ(exec_program("old-version"), (root / "versions" / "1.0.20" / "zelt-agent-panel").string() + "| %U");
      EXPECT_EQ(read_file(root / ".shortcut-repair"), c.marker);
      continue;
    }
    const fs::path target = root / c.target;
    EXPECT_EQ(exec_program("old-version"), target.string() + "| %U");
    EXPECT_EQ(exec_program("launcher"), target.string() + "|");
    EXPECT_EQ(field("old-version", "Path"), root.string());
    EXPECT_EQ(field("old-version", "Icon"), (root / "zelt-agent-panel.png").string());
    EXPECT_EQ(read_file(root / "zelt-agent-panel.png"), "png");
    // The action group keeps its own line.
    EXPECT_NE(read_file(entry("old-version")).find("[Desktop Action x]\nExec=keep\n"), std::string::npos);
    EXPECT_EQ(read_file(root / ".shortcut-repair"), "1.0.21");
    if (!c.blocked_launcher) {
      EXPECT_EQ(read_file(root / "pelora-zelt"), c.user_launcher ? "user launcher" : "launcher");
    }
  }
}

TEST_F(ShortcutRepair, TheVersionFolderRetargetsOnlyOlderVersionsOfThisProgram) {
  const fs::path versions = dir_.path() / "data dir" / "update" / "zelt-agent" / "versions";
  const fs::path exe = versions / "1.0.21" / "zelt-agent-panel";
  write_file(exe, "program");
  write_entry("older", versions / "1.0.20" / "zelt-agent-panel");
  write_entry("newer", versions / "1.0.22" / "zelt-agent-panel");
  write_entry("same", exe);
  write_entry("agent", versions / "1.0.20" / "zelt-agent");
  const std::string newer = read_file(entry("newer")), agent = read_file(entry("agent"));

  repair_shortcuts_in(places(exe), "1.0.21");
  EXPECT_EQ(exec_program("older"), exe.string() + "| %U");
  EXPECT_EQ(field("older", "Path"), exe.parent_path().string());
  EXPECT_EQ(field("older", "Icon"), (exe.parent_path() / "zelt-agent-panel.png").string());
  EXPECT_EQ(read_file(entry("newer")), newer);
  EXPECT_EQ(read_file(entry("agent")), agent);
  EXPECT_EQ(read_file(exe.parent_path() / ".shortcut-repair"), "done");

  // The marker makes it run once per folder.
  write_entry("older", versions / "1.0.19" / "zelt-agent-panel");
  repair_shortcuts_in(places(exe), "1.0.21");
  EXPECT_EQ(exec_program("older"), (versions / "1.0.19" / "zelt-agent-panel").string() + "| %U");
}

TEST_F(ShortcutRepair, AProgramOutsideBothLayoutsChangesNothing) {
  const fs::path root = dir_.path() / "root";
  write_file(root / "pelora-zelt-launcher", "launcher");
  write_file(root / "install.json", "{}");
  for (const fs::path& exe : {root / "Versions" / "1.0.21" / "zelt-agent-panel", dir_.path() / "bin" / "zelt-agent-panel"}) {
    SCOPED_TRACE(exe.string());
    write_entry("old", root / "versions" / "1.0.20" / "zelt-agent-panel");
    const std::string before = read_file(entry("old"));
    repair_shortcuts_in(places(exe), "1.0.21");
    EXPECT_EQ(read_file(entry("old")), before);
    EXPECT_FALSE(fs::exists(root / ".shortcut-repair"));
    EXPECT_FALSE(fs::exists(root / "pelora-zelt"));
  }
}

TEST(DesktopExec, TheProgramReadsBackWhatTheQuotingWrote) {
  for (const char* program : {"/opt/zelt/bin/panel", "/home/u/it's \"here\"/a b/$x`y`\\z", "/tmp/100%/p"}) {
    SCOPED_TRACE(program);
    const auto parsed = core::desktop_exec_program(core::desktop_exec_value(program, {"--flag"}) + " %U");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->program, program);
    EXPECT_EQ(parsed->rest, " --flag %U");
  }
  EXPECT_FALSE(core::desktop_exec_program(""));
  EXPECT_FALSE(core::desktop_exec_program("\"/no/end"));
}

}  // namespace
}  // namespace zelt::panel
