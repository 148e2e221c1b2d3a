// The report settings: the record default with reports off against a present object that
// switches them on, the placeholder recipient, the optional endpoint and the channel words.
#include "ai/config/report_settings.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(ReportSettings, RecordDefaultIsOffWhileAPresentObjectOrArrayIsOn) {
  const ReportSettings record_default = default_report_settings();
  EXPECT_FALSE(record_default.enabled);
  EXPECT_EQ(record_default.recipient, default_report_recipient());
  EXPECT_FALSE(record_default.endpoint.has_value());

  ReportSettings present = record_default;
  present.enabled = true;
  for (const char* text : {"{}", "[]", R"({"Enabled": false})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_both<ReportSettings>(text), present);
  }
  // A short array settles the rest the same way, the placeholder recipient included.
  const ReportSettings short_array = read_both<ReportSettings>(R"([false, "email"])");
  EXPECT_FALSE(short_array.enabled);
  EXPECT_EQ(short_array.channel, ReportChannel::Email);
  EXPECT_EQ(short_array.recipient, default_report_recipient());
  EXPECT_EQ(short_array.log_lines, 500u);
}

TEST(ReportSettings, WritesEveryKeyWithAnAbsentEndpointAsNull) {
  const std::string compact = record::to_text_compact(default_report_settings());
  EXPECT_EQ(compact, R"({"enabled":false,"channel":"auto","recipient":")" + default_report_recipient() +
                         R"(","endpoint":null,"include_logs":true,"log_lines":500,"attach_log_file":true,)"
                         R"("include_config":true,"auto_submit_panic":false,"ai_can_report":true,)"
                         R"("max_attachment_bytes":5242880})");
  // Written and read back, the record default stays off: `enabled` is written.
  EXPECT_EQ(read_both<ReportSettings>(compact), default_report_settings());
  expect_round_trips(default_report_settings());

  ReportSettings r;
  r.enabled = true;
  r.channel = ReportChannel::Endpoint;
  r.recipient = "ops@example.test";
  r.endpoint = "https://reports.example.test/v1/submit";
  r.log_lines = 4294967295u;
  r.auto_submit_panic = true;
  r.max_attachment_bytes = 18446744073709551615ull;
  expect_round_trips(r);
  ReportSettings empty_endpoint = r;
  empty_endpoint.endpoint = "";
  expect_round_trips(empty_endpoint);
}

TEST(ReportSettings, ValuesThatRead) {
  struct Case {
    const char* text;
    void (*check)(const ReportSettings&);
  };
  const Case cases[] = {
      {R"({"endpoint": null})", [](const ReportSettings& r) { EXPECT_FALSE(r.endpoint.has_value()); }},
      {R"({"endpoint": "https://r.test"})", [](const ReportSettings& r) { EXPECT_EQ(r.endpoint, "https://r.test"); }},
      {R"({"channel": "endpoint"})", [](const ReportSettings& r) { EXPECT_EQ(r.channel, ReportChannel::Endpoint); }},
      {R"({"channel": {"local": null}})", [](const ReportSettings& r) { EXPECT_EQ(r.channel, ReportChannel::Local); }},
      {R"({"max_attachment_bytes": 18446744073709551615})",
       [](const ReportSettings& r) { EXPECT_EQ(r.max_attachment_bytes, 18446744073709551615ull); }},
      {R"({"recipient": ""})", [](const ReportSettings& r) { EXPECT_EQ(r.recipient, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(read_both<ReportSettings>(c.text));
  }
}

TEST(ReportSettings, ValuesThatFail) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"channel": "Email"})", "unknown variant `Email`, expected one of `auto`, `email`, `endpoint`, `local`"},
      {R"({"channel": "webhook"})", "unknown variant `webhook`, expected one of `auto`, `email`, `endpoint`, `local`"},
      {R"({"log_lines": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"log_lines": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"max_attachment_bytes": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"recipient": null})", "invalid type: null, expected a string"},
      {R"({"endpoint": 5})", "invalid type: integer `5`, expected a string"},
      {"false", "invalid type: boolean `false`, expected struct ReportSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<ReportSettings>(c.text), c.error);
  }
  // Twelve elements: one more than the record has fields.
  auto twelve = testing::read_value<ReportSettings>(
      R"([true,"auto","a@b.test",null,true,500,true,true,false,true,5242880,0])");
  ASSERT_FALSE(twelve);
  EXPECT_EQ(twelve.error().message, "invalid length 12, expected fewer elements in array");
}

TEST(ReportSettings, TheRecipientPlaceholderIsNoRealMailbox) {
  const std::string recipient = default_report_recipient();
  EXPECT_NE(recipient.find('@'), std::string::npos);
  EXPECT_TRUE(recipient.ends_with(".invalid")) << recipient;
}

}  // namespace
}  // namespace zelt::config
