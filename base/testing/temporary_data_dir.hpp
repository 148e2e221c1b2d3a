// Test helper: the whole test binary runs under a temporary data directory, so nothing that a test
// logs or saves reaches the user's own. A test binary includes this header from one of its files
// (test_data_dir_test.cpp); the environment is registered once. Header-only; tests only.
#pragma once

#include <stdlib.h>

#include <memory>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::testing {

class TemporaryDataDirEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<ScopedTempDir>();
    ::setenv("ZELT_DATA_DIR", dir_->path().c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<ScopedTempDir> dir_;
};

inline ::testing::Environment* const kTemporaryDataDir =
    ::testing::AddGlobalTestEnvironment(new TemporaryDataDirEnvironment);

}  // namespace zelt::testing
