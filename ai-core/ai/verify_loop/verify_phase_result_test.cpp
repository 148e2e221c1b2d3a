#include "ai/verify_loop/verify_phase_result.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/enumeration_words.hpp"

namespace zelt::verify_loop {
namespace {

TEST(VerifyPhaseResult, TheReportsEntryHasEveryKeyWithNullsForWhatIsAbsent) {
  VerifyPhaseResult result;
  result.phase = VerifyPhase::Test;
  result.command = "ctest";
  result.status = VerifyStatus::ConfigError;
  result.duration_ms = 12;
  EXPECT_EQ(record::to_json(result).dump(),
            R"({"artifacts":[],"command":"ctest","duration_ms":12,"exit_code":null,"failing_tests":[],)"
            R"("fingerprint":null,"log_path":null,"note":"","phase":"test","required":false,)"
            R"("status":"config_error","tail":""})");
  EXPECT_EQ(verify_phase_name(VerifyPhase::App), "app");
}

}  // namespace
}  // namespace zelt::verify_loop
