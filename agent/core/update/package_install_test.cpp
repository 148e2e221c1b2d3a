#include "agent/core/update/package_install.hpp"

#include <zip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/update_test_support.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file_text;
using testing::write_file_text;

// Writes a zip archive of (name, content) entries; a name ending in '/' is a folder entry.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(path.parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    if (name.ends_with('/')) {
      ASSERT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8), 0);
      continue;
    }
    char* copy = static_cast<char*>(std::malloc(content.size() + 1));
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

UpdateManifest release(std::string version) {
  UpdateManifest m;
  m.version = std::move(version);
  return m;
}

class PackageInstall : public testing::UpdateTest {
 protected:
  fs::path staging_area = update_state_dir() / "staging";
};

TEST_F(PackageInstall, AZipPackageBecomesTheCurrentVersion) {
  const fs::path bundle = staging_area / "full-package.ZIP";
  write_zip(bundle, {{"bin/", ""}, {"zelt-agent", "program"}, {"../evil.exe", "x"}, {"D:/evil.exe", "x"},
                     {"/abs.txt", "x"}, {"a/../b.txt", "b"}, {"docs/readme.txt", "r"}});
  ASSERT_TRUE(install_full_package(bundle, release("1.0.21")));
  const fs::path dir = versions_dir() / "1.0.21";
  EXPECT_EQ(read_file_text(dir / "zelt-agent"), "program");
  EXPECT_EQ(read_file_text(dir / "b.txt"), "b");
  EXPECT_EQ(read_file_text(dir / "docs" / "readme.txt"), "r");
  EXPECT_TRUE(fs::is_directory(dir / "bin"));
  EXPECT_FALSE(fs::exists(versions_dir() / "evil.exe"));
  EXPECT_FALSE(fs::exists(dir / "D:"));
  EXPECT_FALSE(fs::exists(dir / "abs.txt"));
  EXPECT_EQ(read_current_version(), dir);
  EXPECT_TRUE(fs::exists(bundle));
  EXPECT_FALSE(fs::exists(version_staging_dir("1.0.21")));
}

TEST_F(PackageInstall, ZipDetectionAndSingleFilePackages) {
  write_zip(staging_area / "package", {{"inside", "zipped"}});
  write_file_text(staging_area / "zelt-agent", "a single executable");
  EXPECT_TRUE(is_zip_bundle(staging_area / "package"));
  EXPECT_TRUE(is_zip_bundle(staging_area / "missing.zip"));
  EXPECT_FALSE(is_zip_bundle(staging_area / "zelt-agent"));

  ASSERT_TRUE(install_full_package(staging_area / "package", release("1.0.22")));
  EXPECT_EQ(read_file_text(versions_dir() / "1.0.22" / "inside"), "zipped");
  ASSERT_TRUE(install_full_package(staging_area / "zelt-agent", release("1.0.23")));
  EXPECT_EQ(read_file_text(versions_dir() / "1.0.23" / "zelt-agent"), "a single executable");
  // The same version again replaces the folder.
  write_file_text(staging_area / "zelt-agent", "rebuilt");
  ASSERT_TRUE(install_full_package(staging_area / "zelt-agent", release("1.0.23")));
  EXPECT_EQ(read_file_text(versions_dir() / "1.0.23" / "zelt-agent"), "rebuilt");
  EXPECT_EQ(list_installed_versions(), (std::vector<std::string>{"1.0.22", "1.0.23"}));
}

TEST_F(PackageInstall, TheProgramOfThePackageCanBeStarted) {
  // This test binary's name stands for the program's.
  const struct {
    const char* bundle;
    std::string bytes;
  } cases[] = {{"package.zip", testing::zip_of("zelt_agent_core_tests", "#!/bin/sh\n")},
               {"zelt_agent_core_tests", "#!/bin/sh\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    write_file_text(staging_area / c.bundle, c.bytes);
    ASSERT_TRUE(install_full_package(staging_area / c.bundle, release("1.0.22")));
    const auto mode = fs::status(versions_dir() / "1.0.22" / "zelt_agent_core_tests").permissions();
    EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
  }
}

TEST_F(PackageInstall, FailuresAndWhatTheyLeave) {
  write_file_text(staging_area / "x", "x");
  const auto invalid = install_full_package(staging_area / "x", release("1.2.3+build"));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().text(), "清单解析失败: 非法版本号: \"1.2.3+build\"");
  EXPECT_FALSE(fs::exists(versions_dir()));

  write_file_text(staging_area / "broken.zip", "PK but no archive");
  const auto broken = install_full_package(staging_area / "broken.zip", release("1.0.30"));
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().text(), ::testing::StartsWith("网络错误: zip: "));

  write_file_text(staging_area / "bad.tar", std::string(512, 'x'));
  const auto bad_tar = install_incremental_pack(staging_area / "bad.tar", release("1.0.31"));
  ASSERT_FALSE(bad_tar);
  EXPECT_EQ(bad_tar.error().text(), "清单解析失败: 解包增量 tar: 不是 USTAR 包（或已损坏）");
  EXPECT_FALSE(fs::exists(version_staging_dir("1.0.31")));

  const auto missing = install_incremental_pack(staging_area / "missing.tar", release("1.0.32"));
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().text(), ::testing::StartsWith("清单解析失败: 读取增量 tar: "));
}

}  // namespace
}  // namespace zelt::core
