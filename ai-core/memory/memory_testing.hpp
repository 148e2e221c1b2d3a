// Test helpers of the memory library: a data directory of the test's own with a saved
// configuration (the memory settings changed by the caller), so that the backend's opening reads
// it. Header-only; tests only.
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::memory::testing {

class FreshDataDir {
 public:
  using Change = std::function<void(config::AiConfig&)>;
  explicit FreshDataDir(const Change& change = {}) : env_("ZELT_DATA_DIR", dir_.path().string()) { save(change); }
  void save(const Change& change) {
    config::AiConfig config = config::default_ai_config();
    if (change) change(config);
    auto saved = config_store::save_ai_config(config);
    ASSERT_TRUE(saved) << saved.error().message;
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv env_;
};

}  // namespace zelt::memory::testing
