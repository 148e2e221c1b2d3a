#include "ai/cache/response_cache.hpp"

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/config/log_lines_testing.hpp"

namespace zelt::cache {
namespace {

using namespace std::chrono_literals;
using chat::ChatMessage;
using chat::text_message;
using provider::CompletionResult;

CompletionResult answer(std::string text) {
  CompletionResult r;
  r.finish_reason = "stop";
  r.content = std::move(text);
  r.usage.total_tokens = 7;
  return r;
}

// One cache on a clock the test moves; requests differ by their messages only unless a case says.
class ResponseCacheTest : public ::testing::Test {
 protected:
  ResponseCacheTest() : now_(std::make_shared<std::chrono::steady_clock::time_point>()) {
    cache_ = std::make_unique<ResponseCache>([now = now_] { return *now; });
    config_.api_profiles = {config::new_api_profile("a", "Profile a")};
  }

  void advance(std::chrono::seconds by) { *now_ += by; }
  CacheRequest request(const std::vector<ChatMessage>& messages, std::string_view system = "sys") const {
    return {system, messages, false, "a", "m"};
  }
  std::optional<CompletionResult> lookup(const std::vector<ChatMessage>& messages,
                                         std::string_view system = "sys") {
    return cache_->lookup(config_, request(messages, system));
  }
  void store(const std::vector<ChatMessage>& messages, const CompletionResult& reply,
             std::string_view system = "sys") {
    cache_->store(config_, request(messages, system), reply);
  }

  std::shared_ptr<std::chrono::steady_clock::time_point> now_;
  std::unique_ptr<ResponseCache> cache_;
  config::AiConfig config_;
  const std::vector<ChatMessage> question_ = {text_message("user", "what is a monad?")};
};

TEST_F(ResponseCacheTest, AStoredAnswerComesBackWholeAndTheHitIsLogged) {
  config::testing::LogLines log;
  store(question_, answer("a monoid in the category of endofunctors"));
  const auto hit = lookup(question_);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, answer("a monoid in the category of endofunctors"));
  const std::string key = exact_cache_key(request(question_));
  EXPECT_EQ(log.count("[ai.cache] 命中 cache (exact) key=" + key.substr(0, 12) + "…"), 1u);
}

TEST_F(ResponseCacheTest, RequestsThatAreNotAdmittedNeverHitNorStay) {
  ChatMessage tool_result = text_message("tool", "file body");
  tool_result.tool_call_id = "call-1";
  config::ApiProfile opted_out = config::new_api_profile("b", "Profile b");
  opted_out.cache_enabled = false;
  config_.api_profiles.push_back(opted_out);

  const struct { const char* name; std::vector<ChatMessage> messages; std::string_view profile; } cases[] = {
      {"a tool result before the question", {text_message("user", "read it"), tool_result,
                                              text_message("user", "what is a monad?")}, "a"},
      {"no user message", {text_message("assistant", "what is a monad?")}, "a"},
      {"a profile with cache_enabled false", question_, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CacheRequest r{"sys", c.messages, false, c.profile, "m"};
    cache_->store(config_, r, answer("stored"));
    EXPECT_FALSE(cache_->lookup(config_, r));
    EXPECT_TRUE(cache_->order().empty());
  }
  // A profile id the configuration does not list does not keep the request out.
  const CacheRequest unlisted{"sys", question_, false, "gateway", "m"};
  cache_->store(config_, unlisted, answer("stored"));
  EXPECT_TRUE(cache_->lookup(config_, unlisted));
}

TEST_F(ResponseCacheTest, OnlyFinalAnswersAreStored) {
  CompletionResult with_call = answer("calling");
  with_call.tool_calls = {{"call-1", "function", {"read_file", "{}", {}}}};
  CompletionResult reasoned = answer("answer");
  reasoned.reasoning_content = "because";
  CompletionResult blank_reasoning = answer("answer");
  blank_reasoning.reasoning_content = " \n";
  CompletionResult no_content;

  const struct { const char* name; CompletionResult reply; bool kept; } cases[] = {
      {"tool calls", with_call, false},
      {"reasoning content", reasoned, false},
      {"blank content", answer(" \n\t"), false},
      {"no content", no_content, false},
      {"blank reasoning content", blank_reasoning, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cache_ = std::make_unique<ResponseCache>([now = now_] { return *now; });
    store(question_, c.reply);
    EXPECT_EQ(lookup(question_).has_value(), c.kept);
  }
}

TEST_F(ResponseCacheTest, TheSettingsAreReadAtEveryCallWithTheirFloors) {
  config_.response_cache_ttl_secs = 10;  // counts as 60
  store(question_, answer("one"));
  advance(59s);
  EXPECT_TRUE(lookup(question_));
  advance(1s);
  EXPECT_FALSE(lookup(question_));
  EXPECT_TRUE(cache_->order().empty()) << "the sweep removed it";

  config_.response_cache_max_entries = 0;  // counts as 1
  store(question_, answer("one"));
  const std::vector<ChatMessage> second = {text_message("user", "and a functor?")};
  store(second, answer("two"));
  EXPECT_EQ(cache_->order(), std::vector<std::string>{exact_cache_key(request(second))});

  config_.response_cache_enabled = false;
  EXPECT_FALSE(lookup(second));
  store(question_, answer("one"));
  config_.response_cache_enabled = true;
  EXPECT_FALSE(lookup(question_));
  EXPECT_TRUE(lookup(second));
}

TEST_F(ResponseCacheTest, TheLeastRecentlyUsedEntryLeavesFirst) {
  config_.response_cache_max_entries = 2;
  const std::vector<ChatMessage> a = {text_message("user", "question a")};
  const std::vector<ChatMessage> b = {text_message("user", "question b")};
  const std::vector<ChatMessage> c = {text_message("user", "question c")};
  store(a, answer("a"));
  store(b, answer("b"));
  ASSERT_TRUE(lookup(a));
  store(c, answer("c"));
  EXPECT_TRUE(lookup(a));
  EXPECT_FALSE(lookup(b));
  EXPECT_TRUE(lookup(c));
}

TEST_F(ResponseCacheTest, StoringTwiceKeepsOneEntryAtTheEnd) {
  const std::vector<ChatMessage> other = {text_message("user", "and a functor?")};
  store(question_, answer("first"));
  store(other, answer("other"));
  store(question_, answer("second"));
  EXPECT_EQ(cache_->order(), (std::vector<std::string>{exact_cache_key(request(other)),
                                                        exact_cache_key(request(question_))}));
  EXPECT_EQ(lookup(question_), answer("second"));
}

TEST_F(ResponseCacheTest, AQueryHitNeedsOnlyTheQuestionAndLivesShorter) {
  config::testing::LogLines log;
  const std::vector<ChatMessage> earlier = {text_message("user", "hello"), text_message("assistant", "hi"),
                                            text_message("user", "what is a monad?")};
  store(earlier, answer("stored"));
  EXPECT_EQ(lookup(question_), answer("stored"));
  EXPECT_EQ(log.count("[ai.cache] 命中 cache (query) key=" + exact_cache_key(request(earlier)).substr(0, 12) + "…"), 1u);
  EXPECT_FALSE(lookup(question_, "another agent's system prompt"));

  advance(600s);  // the query time-to-live; the exact one is 1800 s
  EXPECT_FALSE(lookup(question_));
  EXPECT_TRUE(lookup(earlier));
}

TEST_F(ResponseCacheTest, AShortQuestionHasOnlyExactHits) {
  const std::vector<ChatMessage> earlier = {text_message("user", "hello"), text_message("user", "why")};
  store(earlier, answer("stored"));
  EXPECT_FALSE(lookup({text_message("user", "why")}));
  EXPECT_TRUE(lookup(earlier));
}

TEST_F(ResponseCacheTest, AFailureInsideTheCacheIsAMiss) {
  cache_->set_message_texts({.strip_runtime_context = {},
                             .is_system_injected_text = [](std::string_view) -> bool {
                               throw std::runtime_error("broken");
                             }});
  store(question_, answer("stored"));  // the query key throws: nothing escapes
  EXPECT_TRUE(lookup(question_));
  EXPECT_NO_THROW(EXPECT_FALSE(lookup({text_message("user", "another question")})));
}

}  // namespace
}  // namespace zelt::cache
