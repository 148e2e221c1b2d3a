#include "agent/server/org_api/secondmate_api.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::org_api {
namespace {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

// A job body with every required field; `change` edits it first.
std::string secondmate_body(const std::function<void(json&)>& change = {}) {
  json body = {{"schema", 1},       {"job_id", "smjob-1"}, {"org_id", "org"},   {"work_item_id", "w1"},
               {"secondmate_id", "sm1"}, {"mode", "report"},  {"role", "dev"},   {"agent", "coder"},
               {"title", "t"},       {"goal", "g"}};
  if (change) change(body);
  return body.dump();
}

// The state under test, its worker starts recorded instead of run, and its clock in its hands.
class SecondmateRoutes : public ::testing::Test {
 protected:
  SecondmateRoutes() {
    state_.workspaces = std::make_shared<const SecondmateWorkspaces>(
        SecondmateWorkspaces{{"project", "/p"}, {"docs", "/d"}});
    state_.start_worker = [this](const SecondmateApiState&, std::string job_id, base::CancelFlag) {
      if (refuse_thread_) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      started_.push_back(std::move(job_id));
    };
    state_.now = [this] { return now_; };
    rebuild();
  }
  void rebuild() { router_ = secondmate_api_router(state_); }

  Response call(Method method, std::string path, std::string body = {}, bool loopback = true,
                std::optional<std::string> authorization = std::nullopt) {
    Request r;
    r.method = method;
    r.path = std::move(path);
    r.body = std::move(body);
    r.peer_is_loopback = loopback;
    if (!r.body.empty()) r.headers.emplace_back("Content-Type", "application/json");
    if (authorization) r.headers.emplace_back("Authorization", *authorization);
    return router_.dispatch(r);
  }
  Response post_job(const std::function<void(json&)>& change = {}) {
    return call(Method::Post, "/api/org/secondmate/jobs", secondmate_body(change));
  }
  // Sets the stored status word of `job_id`, as a worker would.
  void finish(const std::string& job_id, const std::string& word) {
    std::lock_guard lock(state_.jobs->mu);
    state_.jobs->jobs.at(job_id).status.status = word;
  }

  SecondmateApiState state_;
  server::Router router_;
  std::vector<std::string> started_;
  bool refuse_thread_ = false;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

TEST_F(SecondmateRoutes, TheAccessCheckComparesTheTrimmedTokenOrAdmitsLoopbackWithoutOne) {
  const struct {
    const char* token;
    bool loopback;
    std::optional<std::string> authorization;
    int status;
  } cases[] = {
      {"", true, std::nullopt, 200},
      {"  ", true, std::nullopt, 200},
      {"", false, std::nullopt, 401},
      {"", false, "Bearer x", 401},
      {" tok\t", false, "Bearer tok", 200},
      {"tok", false, "Bearer  tok", 200},
      {"tok", false, "bearer tok", 200},
      {"tok", false, "BEARER tok", 401},
      {"tok", true, std::nullopt, 401},
      {"tok", true, "Bearer tok2", 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " / " + c.authorization.value_or("(none)"));
    state_.token = c.token;
    rebuild();
    const Response r = call(Method::Get, "/api/org/secondmate/health", {}, c.loopback, c.authorization);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(r.body, R"({"error":"secondmate token required"})");
    }
  }
}

TEST_F(SecondmateRoutes, HealthListsTheWorkspaceKeysSorted) {
  const Response r = call(Method::Get, "/api/org/secondmate/health");
  ASSERT_EQ(r.status, 200);
  const json health = json::parse(r.body);
  EXPECT_EQ(health["capabilities"], json::array({"report"}));
  EXPECT_EQ(health["ok"], true);
  EXPECT_TRUE(health["version"].is_string());
  EXPECT_EQ(health["workspace_keys"], json::array({"docs", "project"}));
  EXPECT_TRUE(r.body.starts_with(R"({"capabilities":)")) << r.body;
}

TEST_F(SecondmateRoutes, ValidationRefusesInItsOrderWithItsTexts) {
  const std::string smjob96 = "smjob-" + std::string(90, 'a');
  const struct {
    const char* name;
    std::function<void(json&)> change;
    const char* error;  // "" accepted
  } cases[] = {
      {"6-byte id", [](json& b) { b["job_id"] = "smjob-"; }, ""},
      {"96-byte id", [&](json& b) { b["job_id"] = smjob96; }, ""},
      {"97-byte id", [&](json& b) { b["job_id"] = smjob96 + "a"; }, "invalid job_id"},
      {"capital prefix", [](json& b) { b["job_id"] = "SMJOB-1"; }, "invalid job_id"},
      {"org 128", [](json& b) { b["org_id"] = std::string(128, 'o'); }, ""},
      {"org 129", [](json& b) { b["org_id"] = std::string(129, 'o'); }, "invalid org_id"},
      {"org blank", [](json& b) { b["org_id"] = "   "; }, "invalid org_id"},
      {"work item blank", [](json& b) { b["work_item_id"] = ""; }, "invalid work_item_id"},
      {"secondmate 129", [](json& b) { b["secondmate_id"] = std::string(129, 's'); }, "invalid secondmate_id"},
      {"8 paths", [](json& b) { b["workspace_key"] = "docs"; b["context_paths"] = std::vector<std::string>(8, "a"); }, ""},
      {"9 paths", [](json& b) { b["workspace_key"] = "docs"; b["context_paths"] = std::vector<std::string>(9, "a"); },
       "too many context_paths"},
      {"unknown key", [](json& b) { b["workspace_key"] = "Docs"; }, "unknown workspace_key"},
      {"paths without key", [](json& b) { b["context_paths"] = {"a"}; }, "context_paths require workspace_key"},
      {"paths with empty key", [](json& b) { b["workspace_key"] = ""; b["context_paths"] = {"a"}; },
       "context_paths require workspace_key"},
      {"empty key alone", [](json& b) { b["workspace_key"] = ""; }, ""},
      {"max_tokens 0", [](json& b) { b["limits"] = {{"max_tokens", 0}}; }, "max_tokens out of range"},
      {"max_tokens 1", [](json& b) { b["limits"] = {{"max_tokens", 1}}; }, ""},
      {"max_tokens 2,000,000", [](json& b) { b["limits"] = {{"max_tokens", 2000000}}; }, ""},
      {"max_tokens 2,000,001", [](json& b) { b["limits"] = {{"max_tokens", 2000001}}; }, "max_tokens out of range"},
      {"schema 2", [](json& b) { b["schema"] = 2; }, "unsupported schema 2"},
      {"schema before mode", [](json& b) { b["schema"] = 0; b["mode"] = "x"; }, "unsupported schema 0"},
      {"empty mode", [](json& b) { b["mode"] = ""; }, ""},
      {"Report", [](json& b) { b["mode"] = "Report"; }, "only mode=report is supported"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each accepted job has a secondmate of its own, so the running-job rule stays out of the way.
    const Response r = post_job([&](json& b) {
      b["secondmate_id"] = "sm-" + std::to_string(++n);
      c.change(b);
    });
    if (*c.error == '\0') {
      EXPECT_EQ(r.status, 202) << r.body;
    } else {
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, json({{"error", c.error}}).dump());
    }
    std::lock_guard lock(state_.jobs->mu);
    state_.jobs->jobs.clear();
  }
}

TEST_F(SecondmateRoutes, TheBodyIsReadUnderItsCapBeforeTheAccessCheck) {
  state_.token = "tok";
  rebuild();
  const Response big = call(Method::Post, "/api/org/secondmate/jobs", secondmate_body([](json& b) {
                              b["brief_markdown"] = std::string(262'144, 'x');
                            }),
                            false);
  EXPECT_EQ(big.status, 413);
  const Response broken = call(Method::Post, "/api/org/secondmate/jobs", R"({"schema":256})", false);
  EXPECT_EQ(broken.status, 422) << broken.body;
  EXPECT_EQ(call(Method::Post, "/api/org/secondmate/jobs", secondmate_body(), false).status, 401);
  EXPECT_TRUE(started_.empty());
}

TEST_F(SecondmateRoutes, CreationAnswersRepeatsLimitsAndRunningSecondmates) {
  const Response first = post_job();
  ASSERT_EQ(first.status, 202);
  const json status = json::parse(first.body);
  EXPECT_TRUE(first.body.starts_with(R"({"job_id":"smjob-1","status":"queued","progress":"queued","usage":{"tokens":0,)"
                                     R"("cost_usd":0.0},"result":null,"error":null,"created_at":")"))
      << first.body;
  EXPECT_EQ(status["created_at"], status["updated_at"]);
  EXPECT_EQ(started_, std::vector<std::string>{"smjob-1"});

  // The same id answers the first job, whatever the body says now.
  const Response again = post_job([](json& b) { b["goal"] = "other"; b["secondmate_id"] = "sm9"; });
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(started_.size(), 1u);

  // Another job of the same secondmate waits until the first has ended.
  EXPECT_EQ(post_job([](json& b) { b["job_id"] = "smjob-2"; }).body,
            R"({"error":"secondmate already has a running job"})");
  finish("smjob-1", "running");
  EXPECT_EQ(post_job([](json& b) { b["job_id"] = "smjob-2"; }).status, 409);
  finish("smjob-1", "done");
  EXPECT_EQ(post_job([](json& b) { b["job_id"] = "smjob-2"; }).status, 202);
  EXPECT_EQ(post_job().status, 200) << "an ended job still answers its id";

  // 64 jobs fill the table, ended or not, until creation prunes the day-old ones.
  for (int i = 3; i <= 64; ++i) {
    const std::string id = "smjob-" + std::to_string(i);
    ASSERT_EQ(post_job([&](json& b) { b["job_id"] = id; b["secondmate_id"] = id; }).status, 202) << id;
    finish(id, "done");
  }
  EXPECT_EQ(post_job([](json& b) { b["job_id"] = "smjob-65"; b["secondmate_id"] = "x"; }).body,
            R"({"error":"too many secondmate jobs"})");
  now_ += std::chrono::hours(24);
  EXPECT_EQ(post_job([](json& b) { b["job_id"] = "smjob-65"; b["secondmate_id"] = "x"; }).status, 202);
  EXPECT_EQ(call(Method::Get, "/api/org/secondmate/jobs/smjob-1").body, R"({"error":"job not found"})");
  std::lock_guard lock(state_.jobs->mu);
  EXPECT_EQ(state_.jobs->jobs.size(), 1u);
}

TEST_F(SecondmateRoutes, CancelSettlesActiveJobsOnlyAndStatusReadsTheTable) {
  ASSERT_EQ(post_job().status, 202);
  const Response got = call(Method::Get, "/api/org/secondmate/jobs/smjob-1");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(json::parse(got.body)["status"], "queued");
  for (int i = 0; i < 2; ++i) {
    const Response cancelled = call(Method::Post, "/api/org/secondmate/jobs/smjob-1/cancel");
    EXPECT_EQ(cancelled.status, 200);
    EXPECT_EQ(json::parse(cancelled.body)["status"], "cancelled");
    EXPECT_EQ(json::parse(cancelled.body)["progress"], "cancelled");
  }
  {
    std::lock_guard lock(state_.jobs->mu);
    EXPECT_TRUE(base::is_cancelled(state_.jobs->jobs.at("smjob-1").cancel));
  }
  ASSERT_EQ(post_job([](json& b) { b["job_id"] = "smjob-2"; }).status, 202) << "a cancelled job holds nothing";
  finish("smjob-2", "done");
  EXPECT_EQ(json::parse(call(Method::Post, "/api/org/secondmate/jobs/smjob-2/cancel").body)["status"], "done");
  EXPECT_EQ(call(Method::Post, "/api/org/secondmate/jobs/smjob-9/cancel").status, 404);
  EXPECT_EQ(call(Method::Get, "/api/org/secondmate/jobs/smjob-1", {}, false).status, 401);
}

// A worker that cannot start would leave its job queued for ever, holding its secondmate: the job
// fails instead, and the next job of the secondmate is taken.
TEST_F(SecondmateRoutes, AWorkerThatCannotStartFailsItsJob) {
  refuse_thread_ = true;
  const Response r = post_job();
  EXPECT_EQ(r.status, 202);
  const json status = json::parse(r.body);
  EXPECT_EQ(status["status"], "failed");
  EXPECT_TRUE(status["error"].get<std::string>().starts_with("worker thread could not start: ")) << status;
  refuse_thread_ = false;
  EXPECT_EQ(post_job([](json& b) { b["job_id"] = "smjob-2"; }).status, 202);
}

TEST(SecondmateWorkspaceTable, ReadsKeyPathEntriesAndAddsTheProjectRoot) {
  const struct {
    const char* value;
    std::optional<std::filesystem::path> root;
    SecondmateWorkspaces table;
  } cases[] = {
      {"", std::nullopt, {}},
      {"", "/root", {{"project", "/root"}}},
      {" a = /x , ,b=/y,noeq,=/z,c=, a=/w", "/root", {{"a", "/w"}, {"b", "/y"}, {"project", "/root"}}},
      {"project=/mine,Project=/other", "/root", {{"Project", "/other"}, {"project", "/mine"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_secondmate_workspaces(c.value, c.root), c.table);
  }
}

}  // namespace
}  // namespace zelt::org_api
