#include "agent/panel/config_ui/dreaming_row.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::panel {
namespace {

TEST(DreamingRow, StagingIdsAreSignedDecimalsWithinSixtyFourBits) {
  const struct {
    const char* typed;
    std::optional<std::int64_t> id;
  } cases[] = {{" 42 ", 42},
               {"+42", 42},
               {"-7", -7},
               {"0", 0},
               {"\t9223372036854775807\n", INT64_MAX},
               {"-9223372036854775808", INT64_MIN},
               {"4 2", std::nullopt},
               {"42a", std::nullopt},
               {"+", std::nullopt},
               {"-", std::nullopt},
               {"", std::nullopt},
               {"   ", std::nullopt},
               {"+-4", std::nullopt},
               {"--4", std::nullopt},
               {"0x10", std::nullopt},
               {"9223372036854775808", std::nullopt},
               {"99999999999999999999", std::nullopt},
               {"４２", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(parse_staging_id(c.typed), c.id);
  }
}

TEST(DreamingRow, TheWebConsoleAddress) {
  const struct {
    const char* host;
    std::uint16_t port;
    bool tls;
    const char* address;
  } cases[] = {{"127.0.0.1/", 9876, false, "http://127.0.0.1:9876/admin"},
               {"127.0.0.1/", 9876, true, "https://127.0.0.1:9876/admin"},
               {"agent.local//", 443, true, "https://agent.local:443/admin"},
               {"localhost", 80, false, "http://localhost:80/admin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    PanelSettings settings;
    settings.agent_host = c.host;
    settings.agent_port = c.port;
    settings.agent_use_tls = c.tls;
    EXPECT_EQ(web_console_address(settings), c.address);
  }
}

// The row in headless frames against a scripted agent, which shows the requests the row sends.
class DreamingRowFrames : public ::testing::Test {
 protected:
  DreamingRowFrames() {
    agent_.answer_target("/api/memory/dreaming/staging/mark", http::testing::ScriptedResponse::json(200, R"({"ok":true})"));
    settings_.agent_port = agent_.port();
    client_ = agent_client_from_settings(settings_);
  }
  testing::HeadlessUi::Draw drawer() {
    return [this] { draw_dreaming_row(true, settings_, status_, staging_id_, client_); };
  }
  std::vector<nlohmann::json> marks() const {
    std::vector<nlohmann::json> bodies;
    for (const auto& r : agent_.requests())
      if (r.target == "/api/memory/dreaming/staging/mark") bodies.push_back(nlohmann::json::parse(r.body));
    return bodies;
  }

  http::testing::ScriptedHttpServer agent_;
  testing::HeadlessUi ui_;
  PanelSettings settings_;
  AgentClient client_;
  std::string status_, staging_id_;
};

TEST_F(DreamingRowFrames, OnlyAnIdThatParsesIsSentAndTheFieldKeepsIt) {
  const struct {
    const char* typed;
    std::optional<std::int64_t> sent;
  } cases[] = {{" 42 ", 42}, {"+42", 42}, {"-7", -7}, {"4 2", std::nullopt}, {"42a", std::nullopt},
               {"+", std::nullopt}, {"", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    staging_id_ = c.typed;
    const std::size_t before = marks().size();
    ui_.frame(drawer());
    ASSERT_TRUE(ui_.click("dream_promote", drawer()));
    EXPECT_EQ(staging_id_, c.typed);
    if (c.sent) {
      ASSERT_EQ(marks().size(), before + 1);
      EXPECT_EQ(marks().back(), nlohmann::json({{"id", *c.sent}, {"status", "promoted"}}));
      EXPECT_EQ(status_, localized_text_args(true, "agent-config-memory-promoted", {{"id", std::to_string(*c.sent)}}));
    } else {
      EXPECT_EQ(marks().size(), before);
      EXPECT_EQ(status_, localized_text(true, "agent-config-memory-invalid-staging"));
    }
  }
}

TEST_F(DreamingRowFrames, TheStatusTakesItsTextEvenEmptyElseOk) {
  const struct {
    const char* reply;
    const char* status;
  } cases[] = {{R"({"status":""})", ""}, {R"({"ok":true})", "ok"}, {R"({"status":7})", "ok"}, {R"({"status":"a\nb"})", "a\nb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    agent_.push_for_target("/api/memory/dreaming/status", http::testing::ScriptedResponse::json(200, c.reply));
    status_ = "before";
    ui_.frame(drawer());
    ASSERT_TRUE(ui_.click("dream_status", drawer()));
    EXPECT_EQ(status_, c.status);
  }
}

}  // namespace
}  // namespace zelt::panel
