#include "ai/web_console/knowledge.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::web_console {
namespace {

using nlohmann::json;

json parsed(const std::string& text) { return json::parse(text); }

std::int64_t create(const json& body) {
  const json r = parsed(create_knowledge_entry(body.dump()));
  EXPECT_EQ(r["ok"], true) << r.dump();
  return r.value("id", std::int64_t{0});
}

json entry_of(std::int64_t id) {
  const json listed = parsed(knowledge_entries_json("", 500, 0, ""));
  for (const json& e : listed["entries"])
    if (e["id"] == id) return e;
  return nullptr;
}

TEST(ConsoleKnowledge, CreateTakesItsDefaultsAndRefusesABlankSummary) {
  EXPECT_EQ(create_knowledge_entry(R"({"summary":"   "})"), R"({"error":"summary 不能为空","ok":false})");
  const json bad = parsed(create_knowledge_entry("{"));
  EXPECT_EQ(bad["ok"], false);
  EXPECT_FALSE(bad["error"].get<std::string>().empty());

  struct Case {
    const char* name;
    json body;
    const char* member;
    json expected;
  };
  const std::vector<Case> cases = {
      {"no source", {{"summary", "a"}, {"source_agent", ""}}, "source_agent", "admin"},
      {"importance above one", {{"summary", "b"}, {"importance", 5}}, "importance", 1.0},
      {"importance as text", {{"summary", "c"}, {"importance", "5"}}, "importance", 0.65},
      {"fractional sensitivity", {{"summary", "the api token is here"}, {"sensitivity", 1.5}}, "sensitivity", 1},
      {"plain text", {{"summary", "the sky is blue"}, {"sensitivity", 1.5}}, "sensitivity", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json e = entry_of(create(c.body));
    ASSERT_TRUE(e.is_object());
    if (c.expected.is_number_float())
      EXPECT_DOUBLE_EQ(e[c.member].get<double>(), c.expected.get<double>());
    else
      EXPECT_EQ(e[c.member], c.expected);
    EXPECT_EQ(e.size(), 13u);
  }
}

TEST(ConsoleKnowledge, ListingClampsItsLimitAndABlankQueryLists) {
  for (int i = 0; i < 3; ++i) create({{"summary", "entry " + std::to_string(i)}});
  EXPECT_EQ(parsed(knowledge_entries_json("", 0, 0, ""))["entries"].size(), 1u);
  const json all = parsed(knowledge_entries_json("   ", 1000, 0, "Top"));
  EXPECT_EQ(all["ok"], true);
  ASSERT_GE(all["entries"].size(), 3u);
  EXPECT_LE(all["entries"].size(), 500u);
  // Newest first, `offset` applied.
  const json skipped = parsed(knowledge_entries_json("", 1, 1, ""));
  EXPECT_EQ(skipped["entries"][0]["id"], all["entries"][1]["id"]);
}

TEST(ConsoleKnowledge, UpdateAndDeleteNeedAUsableId) {
  for (const char* body : {R"({"id":"3"})", R"({"id":0})", "not json", R"({"id":1.5})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(delete_knowledge_entry(body), R"({"error":"缺少 id","ok":false})");
  }
  EXPECT_EQ(update_knowledge_entry(R"({"summary":"s"})"), R"({"error":"缺少 id","ok":false})");
  EXPECT_EQ(delete_knowledge_entry(R"({"id":987654})"), R"({"ok":true})");
  EXPECT_EQ(update_knowledge_entry(R"({"id":987654,"summary":"s"})"),
            R"({"error":"知识条目 id=987654 不存在","ok":false})");

  const std::int64_t id = create({{"summary", "keep me"}, {"importance", 0.3}});
  EXPECT_EQ(update_knowledge_entry(json({{"id", id}, {"detail", "only detail"}}).dump()), R"({"ok":true})");
  const json e = entry_of(id);
  EXPECT_EQ(e["summary"], "");
  EXPECT_EQ(e["detail"], "only detail");
  EXPECT_DOUBLE_EQ(e["importance"].get<double>(), 0.3);
  EXPECT_EQ(delete_knowledge_entry(json({{"id", id}}).dump()), R"({"ok":true})");
  EXPECT_TRUE(entry_of(id).is_null());
}

}  // namespace
}  // namespace zelt::web_console
