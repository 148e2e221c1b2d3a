// The fixture of the tests that create, promote and roll back candidates: the test binary's
// temporary data directory with an empty self-evolution store, no skills file, and a stored
// configuration with self-evolution on at gate level l0 (adjust() changes it before it is saved).
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"
#include "ai/evolution/description_artifacts.hpp"
#include "ai/evolution/l1_gate.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution::testing {

class EvolutionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clear();
    config_.self_evolution.enabled = true;
    config_.self_evolution.gate.level = config::GateLevel::L0;
    config_.memory.keep_recent_turns = 4;
    adjust(config_);
    save();
  }
  void TearDown() override {
    install_gate_program({});
    clear();
  }
  virtual void adjust(config::AiConfig&) {}

  void save() { save_config(config_); }
  static void save_config(const config::AiConfig& config) { ASSERT_TRUE(config_store::save_ai_config(config)); }
  static config::AiConfig stored() { return config_store::load_ai_config(); }
  static std::string config_text() { return zelt::testing::read_file(config_store::ai_config_path()); }

  config::AiConfig config_;

 private:
  static void clear() {
    std::filesystem::remove_all(self_evolution::self_evolution_dir());
    std::filesystem::remove(artifact_file_path(ArtifactKind::Skill));
  }
};

}  // namespace zelt::evolution::testing
