#include "ai/ingress/correction_shadow.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/secret_guard/secret_registration.hpp"
#include "base/hash.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::ingress {
namespace {

using zelt::testing::ScopedEnv;

class CorrectionShadowTest : public ::testing::Test {
 protected:
  void set_switches(std::optional<std::string> on, std::optional<std::string> full) {
    on_.emplace(std::string(kCorrectionShadowVariable), std::move(on));
    full_.emplace(std::string(kCorrectionShadowFullVariable), std::move(full));
  }
  std::optional<ScopedEnv> on_, full_;
};

TEST_F(CorrectionShadowTest, TheSwitchesAreReadOnEveryCall) {
  const struct {
    std::optional<std::string> on;
    std::optional<std::string> full;
    bool written;
    bool with_texts;
  } rows[] = {{std::nullopt, std::nullopt, true, false}, {" 0 ", "1", false, false}, {"false", std::nullopt, true, false},
              {"no", std::nullopt, true, false},         {"", std::nullopt, true, false}, {"00", "\t1 ", true, true},
              {std::nullopt, "true", true, false},        {std::nullopt, "", true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.on.value_or("<unset>") + " / " + row.full.value_or("<unset>"));
    set_switches(row.on, row.full);
    const auto message = correction_shadow_message("明天3点开会", "4点", false);
    ASSERT_EQ(message.has_value(), row.written);
    if (!message) continue;
    const auto record = nlohmann::json::parse(*message);
    EXPECT_EQ(record.size(), row.with_texts ? 13u : 9u);
    EXPECT_EQ(record.contains("prev"), row.with_texts);
  }
}

TEST_F(CorrectionShadowTest, WritesTheShortRecordWithKeysInByteOrder) {
  set_switches(std::nullopt, std::nullopt);
  const auto message = correction_shadow_message("明天下午3点提醒我开会", "4点", true);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "{\"band\":\"merge\",\"confidence\":0.75,\"cur_hash\":\"" + text_fingerprint("4点") +
                          "\",\"cur_len\":2,\"prev_hash\":\"" + text_fingerprint("明天下午3点提醒我开会") +
                          "\",\"prev_len\":11,\"reasons\":[\"short_fragment\",\"slot_value_guess\","
                          "\"slot_value_override\",\"previous_pending\"],\"remote\":true,\"target\":\"slot:time\"}");
  EXPECT_EQ(correction_shadow_record("明天下午3点提醒我开会", "4点", true), nlohmann::json::parse(*message));
}

TEST_F(CorrectionShadowTest, TheConfidenceIsTheRoundedSinglePrecisionScore) {
  // 0.35 + 0.4 + 0.1 in single precision, rounded to 0.85 as a 32-bit number and widened.
  const auto record = correction_shadow_record("明天3点提醒我开会", "不是3点， 是4点", false);
  EXPECT_EQ(record["reasons"], nlohmann::json::parse(R"(["replacement_structure","negation_marker","previous_pending"])"));
  EXPECT_EQ(record["confidence"].get<double>(), static_cast<double>(0.85f));
  EXPECT_NE(record.dump().find("\"confidence\":0.8500000238418579"), std::string::npos) << record.dump();
  EXPECT_EQ(record["target"], "slot:time");

  const auto confirmed = correction_shadow_record("删掉这个文件吗", "ok", false);
  EXPECT_EQ(confirmed["reasons"], nlohmann::json::parse(R"(["confirmation_guard"])"));
  EXPECT_EQ(confirmed["band"], "new");
  EXPECT_EQ(confirmed["target"], "unknown");
  EXPECT_NE(confirmed.dump().find("\"confidence\":0.0,"), std::string::npos) << confirmed.dump();
}

TEST_F(CorrectionShadowTest, NoPreviousTextWritesNothing) {
  set_switches(std::nullopt, "1");
  EXPECT_EQ(correction_shadow_message(std::nullopt, "4点", false), std::nullopt);
  EXPECT_EQ(correction_shadow_message(" \u3000", "4点", false), std::nullopt);
}

TEST_F(CorrectionShadowTest, TheFullRecordCutsAndMasksTheTexts) {
  set_switches(std::nullopt, " 1");
  const std::string secret = "Zq7-shadow-known-4Lm8";
  secret_guard::register_known_secret(secret);
  std::string previous;
  for (int i = 0; i < 800; ++i) previous += "字";
  const auto message = correction_shadow_message(previous, "不是3点，是" + secret, false);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->find(secret), std::string::npos) << *message;
  const auto record = nlohmann::json::parse(*message);
  EXPECT_EQ(record["prev"], previous.substr(0, 500 * 3));
  EXPECT_EQ(record["prev_len"], 800);
  EXPECT_EQ(record["old_value"], "3点");
  EXPECT_TRUE(record["new_value"].get<std::string>().starts_with("{{secret:")) << *message;
  EXPECT_TRUE(record["cur"].get<std::string>().starts_with("不是3点，是{{secret:")) << *message;

  const auto without_values = nlohmann::json::parse(*correction_shadow_message("写周报", "另外写个月报吧", false));
  EXPECT_TRUE(without_values["old_value"].is_null());
  EXPECT_TRUE(without_values["new_value"].is_null());
}

TEST_F(CorrectionShadowTest, AnEmptyCurrentTextHashesTheEndByteAlone) {
  const auto record = correction_shadow_record("明天开会", "", false);
  EXPECT_EQ(record["reasons"], nlohmann::json::parse(R"(["empty"])"));
  EXPECT_EQ(record["cur_len"], 0);
  EXPECT_EQ(record["cur_hash"], fmt::format("{:016x}", base::siphash13("\xFF")));
  EXPECT_EQ(text_fingerprint("").size(), 16u);
}

TEST_F(CorrectionShadowTest, LogsOneLineUnderItsTarget) {
  set_switches(std::nullopt, std::nullopt);
  const std::string current = "不是周三，是周四";
  log_correction_shadow("周三开会", current, false);
  std::size_t lines = 0;
  for (const auto& line : log::read_main_log_tail(50))
    if (line.find("[ai.correction.shadow]") != std::string::npos && line.find(text_fingerprint(current)) != std::string::npos)
      ++lines;
  EXPECT_EQ(lines, 1u);
  set_switches("0", std::nullopt);
  log_correction_shadow("周三开会", current, false);
  lines = 0;
  for (const auto& line : log::read_main_log_tail(50))
    if (line.find(text_fingerprint(current)) != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1u);
}

}  // namespace
}  // namespace zelt::ingress
