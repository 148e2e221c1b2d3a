#include "ai/secondmate/secondmate_dispatch.hpp"

#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_budget.hpp"
#include "ai/secondmate/secondmate_testing.hpp"
#include "ai/team_im/room_log.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::secondmate {
namespace {

using agent_org::Secondmate;
using http::testing::ScriptedResponse;
using nlohmann::json;

constexpr const char* kQueued = R"({"job_id":"remote","status":"queued"})";

class SecondmateDispatch : public testing::SecondmateProject {
 protected:
  void SetUp() override { write_secondmate_org({scripted_secondmate()}); }
  // Work item `id` of role `role` with `brief` as its brief file.
  void write_brief_item(const std::string& id, const std::string& brief, const std::string& role = "dev") {
    auto item = team_im::testing::team_im_item(id, "planned");
    item.role = role;
    item.acceptance = "Tests pass";
    write_item("org", item);
    zelt::testing::write_file(org_folder() / "briefs" / (id + ".md"), brief);
  }
  // Dispatches w1 to sm1 and gives the new job's id.
  std::string dispatch_w1(std::string_view paths = "", std::uint64_t max_tokens = 0) {
    server.push(ScriptedResponse::json(202, kQueued));
    const auto reply = dispatch_to_secondmate(project(), "", "sm1", "w1", paths, max_tokens);
    if (!reply) {
      ADD_FAILURE() << reply.error();
      return {};
    }
    const auto start = reply->find('`') + 1;
    return reply->substr(start, reply->find('`', start) - start);
  }
  json sent_request(std::size_t index) const { return json::parse(server.requests().at(index).body); }
  agent_org::LocalSecondmateJob job(const std::string& id) const {
    const auto path = secondmate_job_path(project(), "org", id);
    EXPECT_TRUE(path);
    const auto loaded = load_secondmate_job(*path);
    EXPECT_TRUE(loaded) << loaded.error();
    return loaded ? *loaded : agent_org::LocalSecondmateJob{};
  }
  std::size_t journal_count(std::string_view event) const {
    std::size_t n = 0;
    for (const auto& line : journal()) n += line.value("event", "") == event;
    return n;
  }
  std::string poll_text(const std::string& id) {
    const auto r = poll_secondmate_job(project(), "org", id);
    return r ? *r : r.error();
  }
};

TEST_F(SecondmateDispatch, RefusalsComeBeforeAnyRequest) {
  write_brief_item("w1", "brief");
  auto review = scripted_secondmate("rev");
  review.mode = "review";
  auto off = scripted_secondmate("off");
  off.enabled = false;
  const agent_org::OrgBudget spent{.max_tokens = 100, .enforce = true};
  write_secondmate_org({scripted_secondmate(), review, off}, spent);
  ASSERT_TRUE(agent_org::record_org_usage(project(), "org", 100, 0.0, false));
  const struct {
    const char* name;
    const char* secondmate;
    const char* item;
    const char* error;
  } cases[] = {
      {"no secondmate id", " ", "w1", "secondmate_dispatch 需要 secondmate_id"},
      {"disabled", "off", "w1", "secondmate `off` 已禁用"},
      {"review mode before the budget", "rev", "w1", "secondmate `rev` mode=review 未开放（P1 仅 report）"},
      {"tokens used up", "sm1", "w1", "org `org` 预算已超限：tokens 100/100，secondmate_dispatch 被拒"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dispatch_to_secondmate(project(), "org", c.secondmate, c.item, "", 0).error(), c.error);
  }
  write_secondmate_org({scripted_secondmate()}, agent_org::OrgBudget{.max_cost_usd = 0.5, .enforce = true});
  ASSERT_TRUE(agent_org::record_org_usage(project(), "org", 1, 0.5, false));
  EXPECT_EQ(dispatch_to_secondmate(project(), "org", "sm1", "w1", "", 0).error(),
            "org `org` 预算已超限：cost $0.5000/$0.5000，secondmate_dispatch 被拒");
  write_secondmate_org({scripted_secondmate()});
  EXPECT_EQ(dispatch_to_secondmate(project(), "org", "sm1", "  ", "", 0).error(), "secondmate_dispatch 需要工作项 id（id）");
  const auto missing = dispatch_to_secondmate(project(), "org", "sm1", "w9", "", 0);
  EXPECT_TRUE(missing.error().starts_with("读取工作项 ")) << missing.error();
  zelt::testing::write_file(org_folder() / "state" / "w8.json", "[]");
  const auto broken = dispatch_to_secondmate(project(), "org", "sm1", "w8", "", 0);
  EXPECT_TRUE(broken.error().starts_with("解析工作项 ")) << broken.error();
  EXPECT_TRUE(server.requests().empty());

  // Without enforcement a used-up budget refuses nothing.
  write_secondmate_org({scripted_secondmate()}, agent_org::OrgBudget{.max_tokens = 1, .enforce = false});
  EXPECT_FALSE(dispatch_w1().empty());
}

TEST_F(SecondmateDispatch, TheRequestCarriesTheItemRedactedAndLimited) {
  const std::string brief = "See " + project().string() + "/src/main.cpp";
  write_brief_item("w1", brief);
  const std::string id = dispatch_w1(" a.md , ,b/c.txt,, d ");
  const json sent = sent_request(0);
  EXPECT_EQ(server.requests().at(0).target, "/api/org/secondmate/jobs");
  EXPECT_EQ(sent.at("brief_markdown"), "See <project>/src/main.cpp");
  EXPECT_EQ(sent.at("context_paths"), (json{"a.md", "b/c.txt", "d"}));
  EXPECT_EQ(sent.at("instructions"), "Read only.");
  EXPECT_EQ(sent.at("job_id"), id);
  EXPECT_EQ(sent.at("idempotency_key"), "org/w1/" + id);
  EXPECT_EQ(sent.at("workspace_key"), nullptr);
  EXPECT_EQ(sent.at("limits"), (json{{"max_rounds", 12}, {"max_tokens", 200000}, {"max_cost_usd", 1.0},
                                     {"timeout_secs", 1800}}));
  EXPECT_EQ(sent.at("schema"), 1);
  EXPECT_EQ(sent.at("mode"), "report");
  EXPECT_EQ(sent.at("agent"), "dev-agent");
  EXPECT_EQ(sent.at("acceptance"), "Tests pass");
  // Keys sorted by name, as a JSON value is written.
  EXPECT_TRUE(server.requests().at(0).body.starts_with(R"({"acceptance":)"));
  // The id: "smjob-", the local time, "-", six hexadecimal digits.
  ASSERT_EQ(id.size(), 28u);
  EXPECT_TRUE(id.starts_with("smjob-"));
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 22), std::string::npos);

  const struct {
    std::uint64_t given;
    std::uint64_t sent;
  } limits[] = {{0, 200000}, {5000000, 2000000}, {1000, 1000}};
  for (std::size_t i = 0; i < std::size(limits); ++i) {
    SCOPED_TRACE(limits[i].given);
    dispatch_w1("p1,p2,p3,p4,p5,p6,p7,p8,p9,p10,p11,p12", limits[i].given);
    const json r = sent_request(1 + i);
    EXPECT_EQ(r.at("limits").at("max_tokens"), limits[i].sent);
    EXPECT_EQ(r.at("context_paths"), (json{"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}));
  }
}

TEST_F(SecondmateDispatch, TheBriefLimitCountsBytesAfterRedaction) {
  write_brief_item("w1", std::string(kMaxBriefBytes, 'x'));
  EXPECT_FALSE(dispatch_w1().empty());
  write_brief_item("w1", std::string(kMaxBriefBytes + 1, 'x'));
  EXPECT_EQ(dispatch_to_secondmate(project(), "org", "sm1", "w1", "", 0).error(),
            "brief 超过 128 KB，拒绝发送到 secondmate");
  EXPECT_EQ(server.requests().size(), 1u);
  // A role the organisation does not have sends no instructions.
  write_brief_item("w2", "short", "ghost");
  server.push(ScriptedResponse::json(202, kQueued));
  ASSERT_TRUE(dispatch_to_secondmate(project(), "org", "sm1", "w2", "", 0));
  EXPECT_EQ(sent_request(1).at("instructions"), "");
  EXPECT_EQ(sent_request(1).at("role"), "ghost");
}

TEST_F(SecondmateDispatch, TheJobFileJournalAndRoomRecordTheSubmission) {
  zelt::testing::ScopedEnv token("ZELT_SM_DISPATCH_TOKEN", "sekrit-value");
  auto sm = scripted_secondmate();
  sm.token_env = "ZELT_SM_DISPATCH_TOKEN";
  sm.workspace_key = "project";
  write_secondmate_org({sm});
  write_brief_item("w1", "brief");
  server.push(ScriptedResponse::json(202, kQueued));
  const auto reply = dispatch_to_secondmate(project(), "org", "sm1", " w1 ", "", 0);
  ASSERT_TRUE(reply) << reply.error();
  const auto start = reply->find('`') + 1;
  const std::string id = reply->substr(start, reply->find('`', start) - start);
  EXPECT_EQ(*reply, "✅ secondmate job `" + id + "` 已派发：sm1 · work_item=w1 · status=queued（用 secondmate_status 轮询）");
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer sekrit-value");

  const auto path = *secondmate_job_path(project(), "org", id);
  const std::string file = zelt::testing::read_file(path);
  EXPECT_EQ(file.find("sekrit-value"), std::string::npos);
  EXPECT_TRUE(file.starts_with("{\n  \"request\": {\n    \"schema\": 1,")) << file;
  const auto stored = job(id);
  EXPECT_EQ(stored.endpoint, server.url());
  EXPECT_EQ(stored.token_env, "ZELT_SM_DISPATCH_TOKEN");
  EXPECT_EQ(stored.workspace_key, "project");
  EXPECT_EQ(stored.last_status, "queued");
  EXPECT_FALSE(stored.ingested);
  EXPECT_EQ(stored.request.workspace_key, "project");

  const auto lines = journal();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (json{{"event", "secondmate_dispatched"}, {"job_id", id}, {"mode", "report"},
                            {"remote_status", "queued"}, {"secondmate_id", "sm1"}, {"ts", lines[0]["ts"]},
                            {"work_item_id", "w1"}}));
  const auto events = team_im::read_room_events(project(), "org", "w1", 10);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, "handoff");
  EXPECT_EQ(events.front().text, "工作项 w1 已派发到 secondmate `sm1`（job=" + id + "，report-only）");
  // The dispatch leaves the item's own status alone.
  EXPECT_EQ(agent_org::load_work_item(project(), "org", "w1")->status, "planned");
}

TEST_F(SecondmateDispatch, FailedPollsAreJournalledOncePerChange) {
  write_brief_item("w1", "brief");
  const std::string id = dispatch_w1();
  // A gateway that gave up: the reply's text names the time-out.
  const auto gave_up = [] { return ScriptedResponse::json(504, R"({"error":"upstream timeout"})"); };
  server.push(gave_up());
  server.push(gave_up());
  server.push(ScriptedResponse::json(200, R"({"status":"running","progress":"reading"})"));
  server.push(gave_up());
  server.push(ScriptedResponse::json(200, R"({"status":"failed","error":"model refused"})"));
  server.push(ScriptedResponse::json(200, R"({"status":"running"})"));
  server.push(ScriptedResponse::json(200, R"({"status":"failed"})"));

  const std::string timeout_text = "secondmate job `" + id +
                                   "` 状态查询超时：secondmate HTTP 504 Gateway Timeout: {\"error\":\"upstream timeout\"}"
                                   "（已记录 secondmate_failed）";
  EXPECT_EQ(poll_text(id), timeout_text);
  EXPECT_EQ(poll_text(id), timeout_text);
  EXPECT_EQ(journal_count("secondmate_failed"), 1u);
  EXPECT_EQ(job(id).last_status, "timeout");
  EXPECT_EQ(job(id).last_error, R"(secondmate HTTP 504 Gateway Timeout: {"error":"upstream timeout"})");

  EXPECT_EQ(poll_text(id), "secondmate job `" + id + "` · status=running · tokens=0 · cost=$0.0000\nprogress: reading");
  EXPECT_EQ(job(id).last_error, "");
  EXPECT_EQ(poll_text(id), timeout_text);
  EXPECT_EQ(journal_count("secondmate_failed"), 2u);

  // A remote failure right after a local one is not journalled again, but still shown.
  EXPECT_EQ(poll_text(id), "secondmate job `" + id + "` · status=failed · tokens=0 · cost=$0.0000\nerror: model refused");
  EXPECT_EQ(journal_count("secondmate_failed"), 2u);
  poll_text(id);
  poll_text(id);
  ASSERT_EQ(journal_count("secondmate_failed"), 3u);
  const auto last = journal().back();
  EXPECT_EQ(last.at("status"), "failed");
  EXPECT_EQ(last.at("error"), "remote job failed");
  EXPECT_EQ(last.at("work_item_id"), "w1");
  for (const auto& r : server.requests()) {
    if (r.method == "GET") {
      EXPECT_EQ(r.target, "/api/org/secondmate/jobs/" + id);
    }
  }
}

TEST_F(SecondmateDispatch, AFailedRequestIsStoredAsFailed) {
  write_brief_item("w1", "brief");
  const std::string id = dispatch_w1();
  server.push(ScriptedResponse::json(404, R"({"error":"unknown job"})"));
  EXPECT_EQ(poll_text(id), "secondmate job `" + id +
                               "` 状态查询失败：secondmate HTTP 404 Not Found: {\"error\":\"unknown job\"}（已记录 secondmate_failed）");
  EXPECT_EQ(job(id).last_status, "failed");
  EXPECT_EQ(journal().back().at("status"), "failed");
  EXPECT_EQ(poll_text("smjob-none"), "读取 secondmate job " +
                                         (org_folder() / "secondmate" / "jobs" / "smjob-none.json").string() +
                                         " 失败: No such file or directory");
  EXPECT_EQ(poll_text("../x"), "非法 id `../x`（只允许字母/数字/-/_）");
}

constexpr const char* kDone =
    R"({"status":"done","usage":{"tokens":1234,"cost_usd":0.25},)"
    R"("result":{"summary":"All good","report_markdown":"# Findings\nok","warnings":["w-one","w-two"]}})";

TEST_F(SecondmateDispatch, TheFirstDonePollIngestsTheResultOnce) {
  write_brief_item("w1", "brief");
  const std::string id = dispatch_w1();
  server.push(ScriptedResponse::json(200, R"({"status":"done"})"));
  server.push(ScriptedResponse::json(200, kDone));
  server.push(ScriptedResponse::json(200, kDone));

  // Done without a result: nothing to take in.
  EXPECT_EQ(poll_text(id), "secondmate job `" + id + "` · status=done · tokens=0 · cost=$0.0000");
  EXPECT_FALSE(job(id).ingested);

  const std::string report = "reports/secondmate-" + id + ".md";
  const std::string shown = "secondmate job `" + id + "` · status=done · tokens=1234 · cost=$0.2500\n\nsummary: All good";
  EXPECT_EQ(poll_text(id), shown + "\nreport: " + report);
  EXPECT_EQ(zelt::testing::read_file(org_folder() / report),
            "# secondmate report · Title w1\n\n- job: `" + id +
                "`\n- org: `org`\n- work_item: `w1`\n- secondmate: `sm1`\n- status: `done`\n- tokens: 1234\n\n"
                "# Findings\nok\n\n## Warnings\n\n- w-one\n- w-two\n");
  const std::string note_line = "[secondmate] job `" + id + "` · status=done · tokens=1234 · report=" + report;
  EXPECT_EQ(agent_org::load_work_item(project(), "org", "w1")->note, note_line);
  const auto usage = agent_org::load_usage_json(project(), "org");
  EXPECT_EQ(usage.secondmate_tokens, 1234u);
  EXPECT_DOUBLE_EQ(usage.secondmate_cost_usd, 0.25);
  EXPECT_TRUE(job(id).ingested);
  ASSERT_EQ(journal_count("secondmate_result"), 1u);
  const auto result = journal().back();
  EXPECT_EQ(result, (json{{"event", "secondmate_result"}, {"job_id", id}, {"report", report},
                          {"secondmate_id", "sm1"}, {"tokens", 1234}, {"ts", result["ts"]}, {"work_item_id", "w1"}}));

  // A second poll shows the summary and takes nothing in again.
  const auto item_before = zelt::testing::read_file(org_folder() / "state" / "w1.json");
  EXPECT_EQ(poll_text(id), shown);
  EXPECT_EQ(journal_count("secondmate_result"), 1u);
  EXPECT_EQ(agent_org::load_usage_json(project(), "org").secondmate_tokens, 1234u);
  EXPECT_EQ(zelt::testing::read_file(org_folder() / "state" / "w1.json"), item_before);
}

TEST_F(SecondmateDispatch, ANoteThatHoldsTheLineIsLeftAlone) {
  write_brief_item("w1", "brief");
  const std::string id = dispatch_w1();
  auto item = *agent_org::load_work_item(project(), "org", "w1");
  item.note = "earlier\n[secondmate] job `" + id + "` · status=done · tokens=1234 · report=reports/secondmate-" + id +
              ".md";
  write_item("org", item);
  const auto before = zelt::testing::read_file(org_folder() / "state" / "w1.json");
  server.push(ScriptedResponse::json(200, kDone));
  ASSERT_NE(poll_text(id).find("\nreport: "), std::string::npos);
  EXPECT_EQ(zelt::testing::read_file(org_folder() / "state" / "w1.json"), before);
  EXPECT_TRUE(job(id).ingested);
}

TEST_F(SecondmateDispatch, OverlappingPollsIngestOnce) {
  write_brief_item("w1", "brief");
  const std::string id = dispatch_w1();
  const auto gate = std::make_shared<http::testing::Gate>();
  ScriptedResponse held = ScriptedResponse::json(200, kDone);
  held.before_head = {http::testing::WaitFor{gate}};
  server.push(held);
  server.push(ScriptedResponse::json(200, kDone));
  auto first = std::async(std::launch::async, [&] { return poll_text(id); });
  ASSERT_TRUE(server.wait_for_requests(2, std::chrono::seconds(10)));
  // The second poll waits for the first one's lock while the first reply is held.
  auto second = std::async(std::launch::async, [&] { return poll_text(id); });
  gate->open();
  const std::string a = first.get();
  const std::string b = second.get();
  EXPECT_NE(a.find("\nreport: "), std::string::npos) << a;
  EXPECT_EQ(b.find("\nreport: "), std::string::npos) << b;
  EXPECT_EQ(journal_count("secondmate_result"), 1u);
  EXPECT_EQ(agent_org::load_usage_json(project(), "org").secondmate_tokens, 1234u);
}

TEST_F(SecondmateDispatch, CancelIsJournalledWhileTheJobStillRuns) {
  write_brief_item("w1", "brief");
  const std::string id = dispatch_w1();
  const auto before = zelt::testing::read_file(*secondmate_job_path(project(), "org", id));
  server.push(ScriptedResponse::json(200, R"({"status":"running"})"));
  const auto reply = cancel_secondmate_job(project(), "org", id);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "✅ secondmate job `" + id + "` 取消请求已发送（status=running）");
  const auto request = server.requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/org/secondmate/jobs/" + id + "/cancel");
  EXPECT_EQ(request.body, "{}");
  const auto line = journal().back();
  EXPECT_EQ(line, (json{{"event", "secondmate_cancelled"}, {"job_id", id}, {"remote_status", "running"},
                        {"secondmate_id", "sm1"}, {"ts", line["ts"]}}));
  EXPECT_EQ(zelt::testing::read_file(*secondmate_job_path(project(), "org", id)), before);
  server.push(ScriptedResponse::json(200, R"([1])"));
  EXPECT_EQ(cancel_secondmate_job(project(), "org", id).error(),
            "cancel 响应格式错误: invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace zelt::secondmate
