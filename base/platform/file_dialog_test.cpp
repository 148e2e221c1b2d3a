#include "base/platform/file_dialog.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::platform {
namespace {

namespace fs = std::filesystem;

// A `zenity` of the test's own first on PATH: it records its arguments and answers as told.
class FolderPicker : public ::testing::Test {
 protected:
  void script(const std::string& body) {
    const fs::path program = dir_ / "zenity";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir_ / "args").string() << "'\n" << body;
    fs::permissions(program, fs::perms::owner_all);
  }
  std::string args() {
    std::ifstream in(dir_ / "args");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  zelt::testing::ScopedTempDir temp_;
  const fs::path dir_ = temp_.path();
  zelt::testing::ScopedEnv path_{"PATH", dir_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")};
};

TEST_F(FolderPicker, ChosenCancelledAndFailed) {
  script("printf '/home/me/my 项目\\n'\n");
  auto chosen = pick_folder();
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ(*chosen, "/home/me/my 项目");
  EXPECT_EQ(args(), "--file-selection\n--directory\n");

  script("exit 1\n");
  auto cancelled = pick_folder();
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  EXPECT_EQ(*cancelled, std::nullopt);

  script("exit 5\n");
  auto failed = pick_folder();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "无法打开文件夹选择框: exit code 5");
}

TEST_F(FolderPicker, TheFileDialogsAskZenityForAFileOrASavePath) {
  struct Case {
    const char* name;
    std::function<Result<std::optional<std::string>>()> open;
    const char* args;
    const char* failure;
  };
  const Case cases[] = {
      {"open", [] { return pick_open_file(); }, "--file-selection\n", "无法打开文件选择框: exit code 5"},
      {"save", [] { return pick_save_file("vault-backup 1.json"); }, "--file-selection\n--save\n--filename=vault-backup 1.json\n",
       "无法打开文件选择框: exit code 5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script("printf '/home/me/保险箱.json\\n'\n");
    auto chosen = c.open();
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_EQ(*chosen, "/home/me/保险箱.json");
    EXPECT_EQ(args(), c.args);
    script("exit 1\n");
    auto cancelled = c.open();
    ASSERT_TRUE(cancelled) << cancelled.error().message;
    EXPECT_EQ(*cancelled, std::nullopt);
    script("exit 5\n");
    auto failed = c.open();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, c.failure);
  }
}

TEST_F(FolderPicker, NoPickerOnPath) {
  const zelt::testing::ScopedEnv only_ours("PATH", dir_.string());
  auto failed = pick_folder();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "无法打开文件夹选择框: zenity 不在 PATH 中");
}

}  // namespace
}  // namespace zelt::platform
