#include "ai/ingress/corrected_path.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::ingress {
namespace {

TEST(ResolvePathCorrection, OffersTheWorkspaceFileATokenMeans) {
  zelt::testing::ScopedTempDir dir;
  std::filesystem::create_directories(dir.path() / "src");
  std::ofstream(dir.path() / "src" / "main.rs") << "fn main() {}";

  EXPECT_EQ(resolve_path_correction(dir.path(), "src/mainn.rs"), (CorrectedPath{"src/mainn.rs", "src/main.rs"}));
  EXPECT_EQ(resolve_path_correction(std::nullopt, "src/mainn.rs"), std::nullopt);
  EXPECT_EQ(resolve_path_correction(dir.path(), "docs/guide.md"), std::nullopt);
  // The file named exactly is no correction.
  EXPECT_EQ(resolve_path_correction(dir.path(), "src/main.rs"), std::nullopt);
}

}  // namespace
}  // namespace zelt::ingress
