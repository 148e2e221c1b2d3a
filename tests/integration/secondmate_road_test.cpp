// A secondmate job from end to end: this process plays the organisation that hands a work item
// out (the secondmate client), a real `zelt-agent serve` with a secondmate token plays the worker
// on loopback, and a scripted model writes its report.
#include <poll.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/agent_org/org_budget.hpp"
#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/secondmate/secondmate_client.hpp"
#include "ai/secondmate/secondmate_dispatch.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

constexpr const char* kRoadTokenVariable = "ZELT_ROAD_SECONDMATE_TOKEN";

class SecondmateRoad : public Serve {
 protected:
  void SetUp() override {
    extra_env_ = loopback_model_environment(data_dir());
    extra_env_["ZELT_AGENT_SECONDMATE_TOKEN"] = "road-token";
    // The worker's own variable is its business; the organisation's side names another one.
    extra_env_[kRoadTokenVariable] = "";
    fs::create_directories(worker_project());
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model.url("/v1"), std::nullopt, [&](json& c) {
      c["project_root"] = worker_project().string();
      c["api_profiles"][0]["context_window_tokens"] = 131072;
    });
    const std::uint16_t port = free_loopback_port();
    base_ = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port)}, base_));
  }
  fs::path worker_project() const { return data_dir() / "worker-project"; }
  const fs::path& project() const { return project_.path(); }
  fs::path org_folder() const { return project() / ".zelt-agent" / "org" / "org"; }

  // Organisation "org" with secondmate "remote" at the server and work item "w1" with its brief.
  void write_organisation() {
    agent_org::OrgDefinition org;
    org.id = "org";
    org.name = "Road";
    org.coordinator = "lead";
    org.roles = {{.id = "lead", .name = "Lead", .agent = "lead-agent"},
                 {.id = "dev", .name = "Dev", .agent = "dev-agent", .instructions = "Review only."}};
    org.secondmates = {{.id = "remote", .agent = "dev-agent", .endpoint = base_, .token_env = kRoadTokenVariable}};
    ASSERT_TRUE(agent_org::write_org_file(org_folder() / "org.json", agent_org::org_definition_file_text(org)));
    agent_org::WorkItem item{.id = "w1", .title = "Check the parser", .goal = "Find the fault", .role = "dev",
                             .status = "planned", .created_at = "2026-01-01 00:00:00",
                             .updated_at = "2026-01-01 00:00:00", .brief_path = "briefs/w1.md"};
    ASSERT_TRUE(agent_org::save_work_item(project(), "org", item));
    ASSERT_TRUE(agent_org::write_org_file(org_folder() / "briefs" / "w1.md", "# Brief\nLook at the parser."));
  }

  http::testing::ScriptedHttpServer model;
  std::string base_;

 private:
  ScopedTempDir project_;
};

TEST_F(SecondmateRoad, ProbeDispatchPollUntilDoneAndTheReportTakenIn) {
  ASSERT_NO_FATAL_FAILURE(write_organisation());
  {
    ScopedEnv wrong(kRoadTokenVariable, "not-the-token");
    EXPECT_EQ(secondmate::probe_secondmate(project(), "org", "remote").error(),
              R"(secondmate HTTP 401 Unauthorized: {"error":"secondmate token required"})");
  }
  ScopedEnv token(kRoadTokenVariable, "road-token");
  const auto probe = secondmate::probe_secondmate(project(), "org", "remote");
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_TRUE(probe->starts_with("✅ secondmate `remote` 可达 · version=")) << *probe;
  EXPECT_NE(probe->find(" · capabilities=report · workspaces=project · "), std::string::npos) << *probe;

  model.push(http::testing::completion_reply("## Findings\nThe parser drops the last line."));
  const auto dispatched = secondmate::dispatch_to_secondmate(project(), "org", "remote", "w1", "", 0);
  ASSERT_TRUE(dispatched) << dispatched.error();
  const auto start = dispatched->find('`') + 1;
  const std::string job_id = dispatched->substr(start, dispatched->find('`', start) - start);

  // The worker is another process: its progress shows only to polls.
  std::string status;
  for (int i = 0; i < 1200; ++i) {
    const auto polled = secondmate::poll_secondmate_job(project(), "org", job_id);
    ASSERT_TRUE(polled) << polled.error();
    status = *polled;
    if (status.find("status=done") != std::string::npos || status.find("status=failed") != std::string::npos) break;
    ::poll(nullptr, 0, 25);
  }
  const std::string report = "reports/secondmate-" + job_id + ".md";
  ASSERT_NE(status.find("status=done"), std::string::npos) << status;
  EXPECT_TRUE(status.ends_with("\nreport: " + report)) << status;

  const std::string text = read_all(org_folder() / report);
  EXPECT_TRUE(text.starts_with("# secondmate report · Check the parser\n\n- job: `" + job_id + "`")) << text;
  EXPECT_NE(text.find("The parser drops the last line."), std::string::npos) << text;
  // The model's request saw the brief and the role's instructions.
  ASSERT_EQ(model.requests().size(), 1u);
  const std::string prompt = model.requests()[0].body;
  EXPECT_NE(prompt.find("Look at the parser."), std::string::npos);
  EXPECT_NE(prompt.find("Review only."), std::string::npos);

  // The job's tokens are the organisation's secondmate usage, counted in its usage.json.
  const auto tokens_at = status.find(" · tokens=") + std::string_view(" · tokens=").size();
  const std::uint64_t tokens = std::stoull(status.substr(tokens_at));
  EXPECT_GT(tokens, 0u);
  const json usage = json::parse(read_all(org_folder() / "usage.json"));
  EXPECT_EQ(usage.at("secondmate_tokens"), tokens) << usage;
  EXPECT_EQ(usage.at("tokens"), tokens) << usage;
  EXPECT_NE(agent_org::load_work_item(project(), "org", "w1")->note.find("report=" + report), std::string::npos);
  // The token lives only in the environment.
  EXPECT_EQ(read_all(org_folder() / "secondmate" / "jobs" / (job_id + ".json")).find("road-token"), std::string::npos);
  EXPECT_EQ(read_all(org_folder() / "org.json").find("road-token"), std::string::npos);

  // Once taken in, a later poll only shows the job.
  const auto again = secondmate::poll_secondmate_job(project(), "org", job_id);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->find("\nreport: "), std::string::npos);
  EXPECT_EQ(interrupt().first, 0);
}

}  // namespace
}  // namespace zelt::testing
