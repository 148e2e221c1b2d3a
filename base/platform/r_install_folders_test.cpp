#include "base/platform/r_install_folders.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::platform {
namespace {

namespace fs = std::filesystem;

TEST(RInstallFoldersTest, DistributionFoldersThenVersionsNewestFirst) {
  testing::ScopedTempDir root;
  for (const char* p : {"usr/lib/R", "opt/R/4.2.0", "opt/R/4.3.1"}) fs::create_directories(root / p);
  fs::create_directories(root / "opt");
  std::ofstream(root / "opt/R/README");  // a file among the versions is no version

  EXPECT_EQ(r_install_folders(root.path()),
            (std::vector<fs::path>{root / "usr/lib/R", root / "opt/R/4.3.1", root / "opt/R/4.2.0"}));
}

TEST(RInstallFoldersTest, NothingInstalledGivesNothing) {
  testing::ScopedTempDir root;
  EXPECT_TRUE(r_install_folders(root.path()).empty());
}

}  // namespace
}  // namespace zelt::platform
