// The organisation routes through the real `zelt-agent serve`: another agent's secondmate report
// jobs answered by a scripted model on loopback, and approval tickets of a live IDE session
// (the WebSocket client) approved over HTTP.
#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/server/testing/ide_test_client.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;
namespace scripted = http::testing;

class OrgApi : public Serve {
 protected:
  void SetUp() override {
    extra_env_ = loopback_model_environment(data_dir());
    fs::create_directories(project());
  }
  fs::path project() const { return data_dir() / "project"; }
  // The configuration switched on, its profile at the scripted model, the project as its root.
  void configure(const std::function<void(json&)>& change = {}) {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model.url("/v1"), std::nullopt, [&](json& c) {
      c["project_root"] = project().string();
      // The jobs quote up to 64 KiB of files: a window the size check lets pass.
      c["api_profiles"][0]["context_window_tokens"] = 131072;
      if (change) change(c);
    });
  }
  void start_server() {
    port_ = free_loopback_port();
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port_)}, base_));
  }
  std::string url(std::string_view path) const { return base_ + std::string(path); }

  scripted::ScriptedHttpServer model;
  std::uint16_t port_ = 0;
  std::string base_;
};

// ---- secondmate jobs ----------------------------------------------------------------------

json secondmate_job(const std::string& job_id, const std::string& secondmate, const std::function<void(json&)>& change = {}) {
  json body = {{"schema", 1},        {"job_id", job_id}, {"org_id", "org"},   {"work_item_id", "w1"},
               {"secondmate_id", secondmate}, {"mode", "report"}, {"role", "dev"}, {"agent", "coder"},
               {"title", "Check it"}, {"goal", "Find the fault"}};
  if (change) change(body);
  return body;
}

// A completion that the model sends only once `gate` opens.
scripted::ScriptedResponse held_completion(const std::string& text, const std::shared_ptr<scripted::Gate>& gate) {
  scripted::ScriptedResponse held = scripted::completion_reply(text);
  held.before_head = {scripted::WaitFor{gate}};
  return held;
}

class Secondmate : public OrgApi {
 protected:
  std::expected<http::HttpResponse, http::TransportError> post_job(const json& body, http::Headers headers = {}) {
    return post_json(url("/api/org/secondmate/jobs"), body.dump(), std::move(headers));
  }
  json status_of(const std::string& job_id) { return this->body(get(url("/api/org/secondmate/jobs/" + job_id))); }
  // Polls the job until it is final (another process: only observable by asking).
  json final_status(const std::string& job_id) {
    json status;
    for (int i = 0; i < 1200; ++i) {
      status = status_of(job_id);
      const std::string word = status.value("status", "");
      if (word == "done" || word == "failed" || word == "cancelled") return status;
      ::poll(nullptr, 0, 25);
    }
    return status;
  }
  // The user message of the model request `index`.
  std::string prompt_of(std::size_t index) {
    const json request = json::parse(model.requests().at(index).body);
    return request.at("messages").back().at("content").get<std::string>();
  }
};

TEST_F(Secondmate, HealthAndAccessWithoutAToken) {
  ASSERT_NO_FATAL_FAILURE(configure());
  extra_env_["ZELT_AGENT_SECONDMATE_WORKSPACES"] = " zeta = /z , alpha=/a,broken,=/x";
  extra_env_["ZELT_AGENT_SECONDMATE_TOKEN"] = "";
  ASSERT_NO_FATAL_FAILURE(start_server());
  const json health = body(get(url("/api/org/secondmate/health")));
  EXPECT_EQ(health, (json{{"capabilities", {"report"}}, {"ok", true}, {"version", health["version"]},
                          {"workspace_keys", {"alpha", "project", "zeta"}}}));
  // A request that names another host is no local program: without a token it is refused.
  const auto foreign = get(url("/api/org/secondmate/health"), {{"Host", "example.com"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 401);
  EXPECT_EQ(foreign->body, R"({"error":"secondmate token required"})");
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(Secondmate, ATokenWithBlanksAroundItIsComparedTrimmed) {
  ASSERT_NO_FATAL_FAILURE(configure());
  extra_env_["ZELT_AGENT_SECONDMATE_TOKEN"] = "  tok ";
  ASSERT_NO_FATAL_FAILURE(start_server());
  const struct {
    const char* name;
    http::Headers headers;
    int status;
  } cases[] = {
      {"no header", {}, 401},
      {"Bearer tok", {{"Authorization", "Bearer tok"}}, 200},
      {"two blanks", {{"Authorization", "Bearer  tok"}}, 200},
      {"bearer tok", {{"Authorization", "bearer tok"}}, 200},
      {"BEARER tok", {{"Authorization", "BEARER tok"}}, 401},
      {"another host", {{"Authorization", "Bearer  tok "}, {"Host", "example.com"}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = get(url("/api/org/secondmate/health"), c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
  }
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(Secondmate, TheBodyAndItsChecksAreRefusedBeforeAnyJobExists) {
  ASSERT_NO_FATAL_FAILURE(configure([](json& c) { c["enabled"] = false; }));
  ASSERT_NO_FATAL_FAILURE(start_server());
  const std::string smjob96 = "smjob-" + std::string(90, 'a');
  int n = 0;
  const struct {
    const char* name;
    std::string body;  // empty: secondmate_job with `change`
    std::function<void(json&)> change;
    int status;
    std::string reply;  // the error text, or a prefix of a plain-text refusal
  } cases[] = {
      {"smjob- alone", "", [](json& b) { b["job_id"] = "smjob-"; }, 202, ""},
      {"96 bytes", "", [&](json& b) { b["job_id"] = smjob96; }, 202, ""},
      {"97 bytes", "", [&](json& b) { b["job_id"] = smjob96 + "b"; }, 400, "invalid job_id"},
      {"capital prefix", "", [](json& b) { b["job_id"] = "Smjob-1"; }, 400, "invalid job_id"},
      {"org 128", "", [](json& b) { b["org_id"] = std::string(128, 'o'); }, 202, ""},
      {"org 129", "", [](json& b) { b["org_id"] = std::string(129, 'o'); }, 400, "invalid org_id"},
      {"org blank", "", [](json& b) { b["org_id"] = " "; }, 400, "invalid org_id"},
      {"8 paths", "", [](json& b) { b["workspace_key"] = "project"; b["context_paths"] = std::vector<std::string>(8, "x"); }, 202, ""},
      {"9 paths", "", [](json& b) { b["workspace_key"] = "project"; b["context_paths"] = std::vector<std::string>(9, "x"); }, 400,
       "too many context_paths"},
      {"max_tokens 0", "", [](json& b) { b["limits"] = {{"max_tokens", 0}}; }, 400, "max_tokens out of range"},
      {"max_tokens 1", "", [](json& b) { b["limits"] = {{"max_tokens", 1}}; }, 202, ""},
      {"max_tokens 2,000,000", "", [](json& b) { b["limits"] = {{"max_tokens", 2000000}}; }, 202, ""},
      {"max_tokens 2,000,001", "", [](json& b) { b["limits"] = {{"max_tokens", 2000001}}; }, 400, "max_tokens out of range"},
      {"schema 2", "", [](json& b) { b["schema"] = 2; }, 400, "unsupported schema 2"},
      {"empty mode", "", [](json& b) { b["mode"] = ""; }, 202, ""},
      {"Report", "", [](json& b) { b["mode"] = "Report"; }, 400, "only mode=report is supported"},
      {"empty workspace key", "", [](json& b) { b["workspace_key"] = ""; }, 202, ""},
      {"null workspace key", "", [](json& b) { b["workspace_key"] = nullptr; }, 202, ""},
      {"unknown key skipped", "", [](json& b) { b["priority"] = 3; b["max_rounds"] = "x"; }, 202, ""},
      {"limits null", "", [](json& b) { b["limits"] = nullptr; }, 422,
       "Failed to deserialize the JSON body into the target type: limits: invalid type: null, expected struct SecondmateLimits"},
      {"instructions null", "", [](json& b) { b["instructions"] = nullptr; }, 422,
       "Failed to deserialize the JSON body into the target type: instructions: invalid type: null"},
      {"schema 256", "", [](json& b) { b["schema"] = 256; }, 422,
       "Failed to deserialize the JSON body into the target type: schema: invalid value: integer `256`"},
      {"schema as text", "", [](json& b) { b["schema"] = "1"; }, 422,
       "Failed to deserialize the JSON body into the target type: schema: invalid type: string"},
      {"max_rounds 2^32", "", [](json& b) { b["limits"] = {{"max_rounds", 4294967296LL}}; }, 422,
       "Failed to deserialize the JSON body into the target type: limits.max_rounds: invalid value"},
      {"no goal", "", [](json& b) { b.erase("goal"); }, 422,
       "Failed to deserialize the JSON body into the target type: missing field `goal`"},
      {"neither schema nor goal", "", [](json& b) { b.erase("goal"); b.erase("schema"); }, 422,
       "Failed to deserialize the JSON body into the target type: missing field `schema`"},
      {"nine elements", R"([1,"smjob-a","o","w","s","report","r","a","t"])", {}, 422,
       "Failed to deserialize the JSON body into the target type: invalid length 9, expected struct SecondmateJobRequest with 17 elements"},
      {"ten elements", R"([1,"smjob-arr","o","w","s-arr","report","r","a","t","g"])", {}, 202, ""},
      {"over the cap", "", [](json& b) { b["brief_markdown"] = std::string(262'144, 'x'); }, 413,
       "Failed to buffer the request body: length limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const std::string body =
        c.body.empty() ? secondmate_job("smjob-n" + std::to_string(n), "sm-" + std::to_string(n), c.change).dump() : c.body;
    const auto r = post_json(url("/api/org/secondmate/jobs"), body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    if (c.status == 400) {
      EXPECT_EQ(r->body, (json{{"error", c.reply}}.dump()));
    } else if (c.status > 400) {
      EXPECT_TRUE(r->body.starts_with(c.reply)) << r->body;
    }
    if (c.status == 202) {
      // AI is off here: every accepted job fails at once without asking the model.
      const std::string id = json::parse(r->body)["job_id"];
      EXPECT_EQ(final_status(id)["error"], "AI is disabled or not configured");
    }
  }
  EXPECT_TRUE(model.requests().empty());
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(Secondmate, JobsAreKeptByIdLimitedInNumberAndOnePerSecondmate) {
  ASSERT_NO_FATAL_FAILURE(configure());
  auto gate = std::make_shared<scripted::Gate>();
  model.push(held_completion("first report", gate));
  model.push(scripted::completion_reply("second report"));
  ASSERT_NO_FATAL_FAILURE(start_server());

  const auto first = post_job(secondmate_job("smjob-1", "sm-a"));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 202) << first->body;
  const json queued = json::parse(first->body);
  EXPECT_EQ(queued["status"], "queued");
  EXPECT_TRUE(first->body.starts_with(R"({"job_id":"smjob-1","status":"queued","progress":"queued","usage":)")) << first->body;
  ASSERT_TRUE(model.wait_for_requests(1, std::chrono::seconds(20)));
  EXPECT_EQ(status_of("smjob-1")["status"], "running");

  const auto busy = post_job(secondmate_job("smjob-2", "sm-a"));
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 409);
  EXPECT_EQ(busy->body, R"({"error":"secondmate already has a running job"})");
  const auto repeated = post_job(secondmate_job("smjob-1", "sm-other", [](json& b) { b["goal"] = "another"; }));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->status, 200);
  EXPECT_EQ(json::parse(repeated->body)["status"], "running");

  gate->open();
  const json done = final_status("smjob-1");
  EXPECT_EQ(done["status"], "done") << done;
  const auto second = post_job(secondmate_job("smjob-2", "sm-a"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 202) << second->body;
  EXPECT_EQ(final_status("smjob-2")["status"], "done");
  const auto again = post_job(secondmate_job("smjob-1", "sm-a"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(json::parse(again->body), done) << "the first job's status, after it ended";

  // Jobs whose context path fails end without the model; 64 fill the table all the same.
  for (int i = 3; i <= 64; ++i) {
    const std::string id = "smjob-" + std::to_string(i);
    const auto r = post_job(secondmate_job(id, id, [](json& b) {
      b["workspace_key"] = "project";
      b["context_paths"] = {"../outside"};
    }));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202) << id << " " << r->body;
  }
  const auto full = post_job(secondmate_job("smjob-65", "sm-z"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 429);
  EXPECT_EQ(full->body, R"({"error":"too many secondmate jobs"})");
  EXPECT_EQ(final_status("smjob-64")["error"], "invalid context path `../outside`");
  EXPECT_EQ(model.requests().size(), 2u);
  const auto missing = get(url("/api/org/secondmate/jobs/smjob-none"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"error":"job not found"})");
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(Secondmate, AReportJobQuotesItsWorkspaceAndEndsWithTheModelsReply) {
  ASSERT_NO_FATAL_FAILURE(configure());
  write_file(project() / "src/main.cpp", "int main() { return 1; }\n");
  write_file(project() / "app.env", "API_KEY=plainvalue42\n");
  write_file(project() / ".git/HEAD", "ref: refs/heads/main\n");
  const std::string reply = "## Findings\n" + std::string(300, 'r');
  model.push(scripted::completion_reply(reply));
  ASSERT_NO_FATAL_FAILURE(start_server());

  const auto r = post_job(secondmate_job("smjob-report", "sm-r", [](json& b) {
    b["workspace_key"] = "project";
    b["context_paths"] = {"src/main.cpp", "app.env"};
    b["brief_markdown"] = "brief text";
    b["limits"] = {{"max_tokens", 500}};
  }));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 202) << r->body;
  const json done = final_status("smjob-report");
  ASSERT_EQ(done["status"], "done") << done;
  EXPECT_EQ(done["progress"], "done");
  EXPECT_EQ(done["error"], nullptr);
  EXPECT_EQ(done["usage"], (json{{"cost_usd", 0.0}, {"tokens", 12}}));
  EXPECT_EQ(done["result"]["report_markdown"], reply);
  EXPECT_EQ(done["result"]["summary"], reply.substr(0, 200));
  EXPECT_EQ(done["result"]["warnings"], json::array());

  ASSERT_EQ(model.requests().size(), 1u);
  const json request = json::parse(model.requests()[0].body);
  EXPECT_EQ(request["max_tokens"], 500) << "the job's lower limit";
  EXPECT_FALSE(request.contains("tools"));
  EXPECT_NE(model.requests()[0].body.find("You are a secondmate report worker. Work read-only. You cannot run commands"),
            std::string::npos);
  const std::string prompt = prompt_of(0);
  EXPECT_TRUE(prompt.ends_with("```\n\n")) << "nothing follows the last file";
  EXPECT_NE(prompt.find("# Secondmate job\n\n- org: org\n- work item: w1\n- role: dev\n- agent: coder\n- title: Check it\n\n"
                                 "## Goal\nFind the fault\n\n## Acceptance\n\n\n## Role instructions\n\n\n## Brief\nbrief text\n\n"
                                 "## Workspace context\n### Tree\n\n- .git\n- app.env\n- src\n- src/main.cpp\n\n### Files\n\n"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("#### src/main.cpp\n\n```text\nint main() { return 1; }\n\n```\n\n"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("#### app.env\n\n```text\nAPI_KEY="), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("plainvalue42"), std::string::npos) << "the secret is masked";
  EXPECT_EQ(read_all(output_).find("plainvalue42"), std::string::npos);
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(Secondmate, ACancelDuringTheModelRequestLeavesTheJobCancelled) {
  ASSERT_NO_FATAL_FAILURE(configure());
  auto gate = std::make_shared<scripted::Gate>();
  model.push(held_completion("too late", gate));
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_EQ(post_job(secondmate_job("smjob-c", "sm-c"))->status, 202);
  ASSERT_TRUE(model.wait_for_requests(1, std::chrono::seconds(20)));
  const auto cancelled = post_json(url("/api/org/secondmate/jobs/smjob-c/cancel"), "");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200);
  EXPECT_EQ(json::parse(cancelled->body)["status"], "cancelled");
  // A new job of the same secondmate is taken at once; it holds the one remaining reply slot.
  gate->open();
  model.push(scripted::completion_reply("next"));
  ASSERT_EQ(post_job(secondmate_job("smjob-d", "sm-c"))->status, 202);
  EXPECT_EQ(final_status("smjob-d")["status"], "done");
  const json after = status_of("smjob-c");
  EXPECT_EQ(after["status"], "cancelled") << after;
  EXPECT_EQ(after["result"], nullptr);
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(Secondmate, FailuresOfTheWorkspaceAndTheModelEndTheJobWithTheirTexts) {
  ASSERT_NO_FATAL_FAILURE(configure());
  write_file(data_dir() / "outside.txt", "secret");
  fs::create_symlink(data_dir() / "outside.txt", project() / "escape.txt");
  fs::create_directories(project() / "folder");
  write_file(project() / "latin1.txt", "caf\xe9");
  write_file(project() / "big.txt", std::string(70'000, 'a'));
  write_file(project() / "first.txt", std::string(60'000, 'b'));
  write_file(project() / "second.txt", std::string(10'000, 'c'));
  ASSERT_NO_FATAL_FAILURE(start_server());
  const std::string long_error(3'000, 'e');
  const struct {
    const char* name;
    std::vector<std::string> paths;
    std::optional<scripted::ScriptedResponse> reply;
    std::string status;
    std::string error;  // the whole text, or its start when `error_is_prefix`
    bool error_is_prefix;
    std::function<void(const std::string& prompt)> check_prompt;
  } cases[] = {
      {"escape", {"escape.txt"}, std::nullopt, "failed", "context path `escape.txt` escapes workspace", false, {}},
      {"dot dot", {"folder/../../outside.txt"}, std::nullopt, "failed", "invalid context path `folder/../../outside.txt`", false, {}},
      {"folder", {"folder"}, std::nullopt, "failed", "context path `folder` is not readable text: ", true, {}},
      {"latin-1", {"latin1.txt"}, std::nullopt, "failed",
       "context path `latin1.txt` is not readable text: stream did not contain valid UTF-8", false, {}},
      {"70,000 bytes", {"big.txt", "../never-read"}, scripted::completion_reply("ok"), "done", "", false,
       [](const std::string& prompt) {
         EXPECT_NE(prompt.find("```text\n" + std::string(65'536, 'a') + "\n```"), std::string::npos);
         EXPECT_EQ(prompt.find(std::string(65'537, 'a')), std::string::npos);
         EXPECT_EQ(prompt.find("never-read"), std::string::npos);
       }},
      {"60,000 then 10,000", {"first.txt", "second.txt"}, scripted::completion_reply("ok"), "done", "", false,
       [](const std::string& prompt) {
         EXPECT_NE(prompt.find("#### second.txt\n\n```text\n" + std::string(5'536, 'c') + "\n```"), std::string::npos);
         EXPECT_EQ(prompt.find(std::string(5'537, 'c')), std::string::npos);
       }},
      {"empty reply", {}, scripted::completion_reply(" \n "), "failed", "provider returned an empty report", false, {}},
      {"provider error", {}, scripted::ScriptedResponse::json(400, json{{"error", {{"message", long_error}}}}.dump()),
       "failed", "provider error: ", true, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t asked_before = model.requests().size();
    if (c.reply) model.push(*c.reply);
    const std::string id = "smjob-f" + std::to_string(++n);
    const auto r = post_job(secondmate_job(id, id, [&](json& b) {
      b["workspace_key"] = "project";
      b["context_paths"] = c.paths;
    }));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202) << r->body;
    const json status = final_status(id);
    EXPECT_EQ(status["status"], c.status) << status;
    if (c.status == "failed") {
      const std::string error = status["error"];
      if (c.error_is_prefix) {
        EXPECT_TRUE(error.starts_with(c.error)) << error;
      } else {
        EXPECT_EQ(error, c.error);
      }
    }
    EXPECT_EQ(model.requests().size(), asked_before + (c.reply ? 1 : 0));
    if (c.check_prompt) c.check_prompt(prompt_of(asked_before));
  }
  EXPECT_EQ(interrupt().first, 0);
}

// The provider's error names the address it asked; a long one makes the job's error longer than
// 2,000 characters, and the status keeps the first 2,000.
TEST_F(Secondmate, ALongProviderErrorIsCutTo2000Characters) {
  ASSERT_NO_FATAL_FAILURE(configure([&](json& c) {
    c["api_profiles"][0]["base_url"] = model.url("/v1/" + std::string(3'000, 'p'));
  }));
  model.push(scripted::ScriptedResponse::json(400, R"({"error":{"message":"refused"}})"));
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_EQ(post_job(secondmate_job("smjob-long", "sm-long"))->status, 202);
  const json status = final_status("smjob-long");
  ASSERT_EQ(status["status"], "failed") << status;
  const std::string error = status["error"];
  EXPECT_TRUE(error.starts_with("provider error: ")) << error;
  // Characters, not bytes: the provider's words before the address are Chinese.
  const auto characters = std::count_if(error.begin(), error.end(), [](char c) { return (c & 0xC0) != 0x80; });
  EXPECT_EQ(characters, 2'000);
  EXPECT_GT(error.size(), 2'000u);
  EXPECT_EQ(interrupt().first, 0);
}

// ---- approval tickets ---------------------------------------------------------------------

constexpr const char* kTicketAdminToken = "ticket-admin";

class Tickets : public OrgApi {
 protected:
  fs::path org_folder(std::string_view org) const { return project() / ".zelt-agent" / "org" / std::string(org); }
  // A ticket file as a session writes it.
  void write_ticket(std::string_view org, const std::string& id, const std::string& created_at,
                    const std::string& status, const json& session_id, const json& call_id) {
    const json ticket = {{"id", id},           {"org_id", org},        {"session_id", session_id}, {"agent_id", nullptr},
                         {"call_id", call_id}, {"action", "run_shell_command"}, {"target", "echo"},
                         {"args_hash", std::string(64, 'a')}, {"exact_preview", "echo"}, {"created_at", created_at},
                         {"status", status},   {"approved_at", nullptr}, {"executed_at", nullptr},
                         {"rejected_at", nullptr}, {"note", nullptr}};
    write_file(org_folder(org) / "tickets" / (id + ".json"), ticket.dump(2));
  }
  http::Headers admin() const { return {{"X-Auth", kTicketAdminToken}}; }
  std::expected<http::HttpResponse, http::TransportError> decide(const std::string& org, const std::string& id,
                                                                std::string_view verb, std::string body = "",
                                                                http::Headers headers = {}) {
    http::HttpRequest r;
    r.method = http::Method::Post;
    r.url = url("/api/org/tickets/" + org + "/" + id + "/" + std::string(verb));
    r.headers = admin();
    r.headers.insert(r.headers.end(), headers.begin(), headers.end());
    r.body = std::move(body);
    r.timeout = std::chrono::seconds(20);
    return client_.send(r);
  }
  json list(const std::string& query, http::Headers headers) { return body(get(url("/api/org/tickets" + query), headers)); }
  void open(server::testing::IdeClient& client) {
    ASSERT_EQ(client.connect(port_, "/v1/ide/connect?client=pad"), 101);
    ASSERT_EQ(client.read()["type"], "session.ready");
  }
};

// An IDE session parks a high-risk call of a project with an organisation: its ticket is listed
// as approvable, and an approval over HTTP reaches the session, which runs the call.
TEST_F(Tickets, AnApprovalOverHttpReachesTheWaitingIdeSession) {
  ASSERT_NO_FATAL_FAILURE(configure([](json& c) {
    c["permissions"]["system"]["shell"] = true;
    c["task"]["terminal"]["backend"] = "local";
    c["task"]["terminal"]["os_sandbox"] = "off";
  }));
  write_file(org_folder("team-a") / "org.json", R"({"id":"team-a","name":"A"})");
  model.push(scripted::text_reply("idle now"));
  model.push(scripted::tool_reply("call_1", "run_shell_command", R"({"command":"echo ok > approved.txt"})"));
  model.push(scripted::text_reply("ran it"));
  port_ = free_loopback_port();
  base_ = "http://127.0.0.1:" + std::to_string(port_);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port_), "--admin-token", kTicketAdminToken}, base_));
  const json state = server::testing::ide_state(project(), {"tabs"});

  // A connection whose chat has ended: its conversation is live but nothing waits in it.
  server::testing::IdeClient idle;
  ASSERT_NO_FATAL_FAILURE(open(idle));
  idle.send(json{{"type", "state.push"}, {"payload", state}}.dump());
  idle.send(R"({"type":"chat.user","id":"job-0","payload":{"message":"hi","conversation_id":"conv-idle"}})");
  ASSERT_EQ(idle.read_until("chat.done").back()["type"], "chat.done");

  server::testing::IdeClient ide;
  ASSERT_NO_FATAL_FAILURE(open(ide));
  ide.send(json{{"type", "state.push"}, {"payload", state}}.dump());
  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"run it","conversation_id":"conv-live"}})");
  const auto asked = ide.read_until("tool.confirm_request");
  ASSERT_FALSE(asked.empty());
  ASSERT_EQ(asked.back()["type"], "tool.confirm_request") << json(asked).dump();

  const json listed = list("?status=pending", admin());
  ASSERT_EQ(listed["rows"].size(), 1u) << listed;
  const json row = listed["rows"][0];
  EXPECT_EQ(row["can_approve"], true);
  EXPECT_EQ(row["session_id"], "conv-live");
  EXPECT_EQ(row["call_id"], "call_1");
  EXPECT_EQ(row["status"], "pending");
  const std::string id = row["id"];
  EXPECT_EQ(body(get(url("/api/org/tickets/team-a/" + id), admin()))["ticket"]["can_approve"], true);

  write_ticket("team-a", "t-approved", "2026-01-01 00:00:00", "approved", "conv-live", "call_9");
  write_ticket("team-a", "t-old", "2026-01-01 00:00:01", "pending", "conv-live", "  ");
  write_ticket("team-a", "t-gone", "2026-01-01 00:00:02", "pending", "conv-gone", "call_9");
  write_ticket("team-a", "t-idle", "2026-01-01 00:00:03", "pending", "conv-idle", "call_9");
  const struct {
    const char* name;
    std::string ticket;
    std::string body;
    int status;
    const char* error;
    json detail;
  } refusals[] = {
      {"16385 bytes", id, std::string(16'385, ' '), 413, "Decision request body is too large", nullptr},
      {"16384 bytes pass the size", "t-old", std::string(16'384, ' '), 409,
       "This ticket has no call_id and can only be handled in the desktop session", nullptr},
      {"already approved", "t-approved", "", 409, "Ticket is no longer waiting for approval", "status=approved"},
      {"no live session", "t-gone", "", 409,
       "Ticket belongs to a desktop or expired session; handle it in the desktop app", nullptr},
      {"idle session", "t-idle", "", 409, "This session has no pending confirmation (ticket may be stale)", nullptr},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    const auto r = decide("team-a", c.ticket, "approve", c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    const json reply = json::parse(r->body);
    EXPECT_EQ(reply["error"], c.error);
    EXPECT_EQ(reply.value("detail", json()), c.detail);
  }
  EXPECT_EQ(body(get(url("/api/org/tickets/team-a/" + id), admin()))["ticket"]["status"], "pending");

  // Two approvals at once: one is handed to the session, the other finds the ticket in flight.
  auto one = std::async(std::launch::async, [&] { return decide("team-a", id, "approve"); });
  auto two = std::async(std::launch::async, [&] { return decide("team-a", id, "approve"); });
  const auto first = one.get();
  const auto second = two.get();
  ASSERT_TRUE(first && second);
  const auto& accepted = first->status == 202 ? *first : *second;
  const auto& refused = first->status == 202 ? *second : *first;
  ASSERT_EQ(accepted.status, 202) << first->body << " / " << second->body;
  const json decided = json::parse(accepted.body);
  EXPECT_EQ(decided["decision"], "approve");
  EXPECT_EQ(decided["ticket_id"], id);
  EXPECT_TRUE(decided["status"] == "approved" || decided["status"] == "executed") << decided;
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(json::parse(refused.body)["error"], "This ticket is already being processed");

  const std::string journal = read_all(org_folder("team-a") / "journal.jsonl");
  EXPECT_NE(journal.find(R"({"event":"ticket_decision","org":"team-a","source":"web","status":")" +
                         decided["status"].get<std::string>() + R"(","ticket_id":")" + id + R"(","ts":")"),
            std::string::npos)
      << journal;
  // The session ran the approved call (another process: only observable by looking).
  for (int i = 0; i < 400 && !fs::exists(project() / "approved.txt"); ++i) ::poll(nullptr, 0, 25);
  EXPECT_EQ(read_all(project() / "approved.txt"), "ok\n");
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(Tickets, TheListPagesFiltersAndRefusesItsQueryBeforeTheAccessCheck) {
  ASSERT_NO_FATAL_FAILURE(configure());
  write_file(org_folder("team-a") / "org.json", "{}");
  write_file(org_folder("team-b") / "org.json", "{}");
  for (int i = 0; i < 505; ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2026-01-01 00:%02d:%02d", i / 60, i % 60);
    write_ticket("team-b", "b" + std::to_string(1000 + i), stamp, i % 2 == 0 ? "pending" : "rejected", nullptr, nullptr);
  }
  write_ticket("team-a", "a1", "2025-06-01 00:00:00", "pending", "conv", "call");
  write_ticket("team-a", "a2", "2025-06-02 00:00:00", "executed", "conv", "call");
  port_ = free_loopback_port();
  base_ = "http://127.0.0.1:" + std::to_string(port_);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port_), "--admin-token", kTicketAdminToken}, base_));

  const json first = list("?limit=0", admin());
  EXPECT_EQ(first["rows"].size(), 50u);
  EXPECT_EQ(first["total_scanned"], 502) << "the 500 newest of team-b and both of team-a";
  EXPECT_EQ(first["rows"][0]["id"], "b1504");
  EXPECT_EQ(first["rows"][0]["can_approve"], false);
  EXPECT_EQ(list("?limit=1000", admin())["rows"].size(), 200u);
  EXPECT_EQ(list("?org=%20&limit=1&offset=501", admin())["rows"][0]["id"], "a1");
  const json pending = list("?status=%20Pending%20&limit=200", admin());
  EXPECT_EQ(pending["total_matched"], 250 + 1);
  EXPECT_EQ(pending["rows"][0]["id"], "a1") << "oldest first";
  EXPECT_EQ(pending["rows"][1]["id"], "b1006") << "b1000 to b1004 fell outside the 500 newest";
  EXPECT_EQ(list("?org=team-a", admin())["total_scanned"], 2);

  const auto done = get(url("/api/org/tickets?status=done"), admin());
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 400);
  EXPECT_EQ(json::parse(done->body), (json{{"detail", "未知票据状态 `done`（可用 pending / approved / executed / rejected）"},
                                           {"error", "Invalid ticket query"},
                                           {"ok", false}}));
  const auto zh = get(url("/api/org/tickets/team-a/none"), {{"X-Auth", kTicketAdminToken}, {"Accept-Language", "zh-CN"}});
  ASSERT_TRUE(zh);
  EXPECT_EQ(zh->status, 404);
  EXPECT_EQ(json::parse(zh->body)["error"], "票据不存在");

  const auto malformed = get(url("/api/org/tickets?limit=-1"), {{"X-Auth", "wrong"}});
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->status, 400);
  EXPECT_EQ(malformed->body, "Failed to deserialize query string: invalid digit found in string");
  const auto refused = get(url("/api/org/tickets"), {{"X-Auth", "wrong"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, R"({"error":"unauthorized","ok":false})");
  EXPECT_EQ(interrupt().first, 0);
}

}  // namespace
}  // namespace zelt::testing
