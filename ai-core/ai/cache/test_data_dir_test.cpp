// Every test of this binary runs under a temporary data directory, so nothing that a test logs or
// saves reaches the user's own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::cache {
namespace {

class TemporaryDataDir : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<zelt::testing::ScopedTempDir>();
    ::setenv("ZELT_DATA_DIR", dir_->path().c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<zelt::testing::ScopedTempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const kDataDir =
    ::testing::AddGlobalTestEnvironment(new TemporaryDataDir);

}  // namespace
}  // namespace zelt::cache
