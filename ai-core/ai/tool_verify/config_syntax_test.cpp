#include "ai/tool_verify/config_syntax.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::verify {
namespace {

namespace fs = std::filesystem;

class ConfigSyntax : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) {
    const auto path = dir_.path() / name;
    std::ofstream(path) << text;
    return path;
  }
  testing::ScopedTempDir dir_;
};

TEST_F(ConfigSyntax, ValidFilesGiveNothing) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"a.json", R"({"a": [1, 2]})"}, {"a.YAML", "a: 1\nb: [x, y]\n"}, {"a.yml", "---\na: 1\n---\nb: 2\n"},
      {"a.toml", "[server]\nport = 8080\n"}, {"a.ini", "{{{ not checked"},  {"a.env", "=== nor this"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_config_syntax(write(c.name, c.text)), std::nullopt);
  }
}

TEST_F(ConfigSyntax, BrokenFilesGiveTheReadersText) {
  const struct {
    const char* name;
    const char* text;
    const char* prefix;
  } cases[] = {
      {"b.json", R"({"a": )", "JSON 语法错误: "},
      {"b.yaml", "a: [1, 2\nb: }", "YAML 语法错误: "},
      {"b.toml", "[server\nport = ", "TOML 语法错误: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = check_config_syntax(write(c.name, c.text));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with(c.prefix)) << *error;
    EXPECT_GT(error->size(), std::string(c.prefix).size());
  }
}

TEST_F(ConfigSyntax, UnreadableFileIsReportedWhateverItsKind) {
  const auto missing = check_config_syntax(dir_.path() / "missing.ini");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->starts_with("读取失败: ")) << *missing;
  fs::create_directory(dir_.path() / "folder.json");
  const auto folder = check_config_syntax(dir_.path() / "folder.json");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->starts_with("读取失败: ")) << *folder;
}

}  // namespace
}  // namespace zelt::verify
