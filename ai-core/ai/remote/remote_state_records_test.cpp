#include "ai/remote/remote_state_records.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ai/remote/remote_cursor_file.hpp"

namespace zelt::remote {
namespace {

// The message of a whole-text read through an entry point; "" when it reads.
template <class T>
std::string remote_state_error(Result<T> (*entry)(std::string_view), std::string_view text) {
  auto read = entry(text);
  return read ? std::string() : read.error().message;
}

TEST(RemoteStateRecords, EachEntryOnItsEdgeCases) {
  const struct {
    const char* what;
    std::function<std::string(std::string_view)> error;
    const char* text;
    const char* expected;  // "" when it reads
  } cases[] = {
      {"trust {}", [](auto t) { return remote_state_error(&remote_tool_trust_store_from_json, t); }, "{}",
       "missing field `skips_remaining` at line 1 column 2"},
      {"trust empty", [](auto t) { return remote_state_error(&remote_tool_trust_store_from_json, t); },
       R"({"skips_remaining":{}})", ""},
      {"trust -1", [](auto t) { return remote_state_error(&remote_tool_trust_store_from_json, t); },
       R"({"skips_remaining":{"run_shell":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 34"},
      {"trust 2^32", [](auto t) { return remote_state_error(&remote_tool_trust_store_from_json, t); },
       R"({"skips_remaining":{"run_shell":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 42"},
      {"trust 1.5", [](auto t) { return remote_state_error(&remote_tool_trust_store_from_json, t); },
       R"({"skips_remaining":{"a":1.5}})", "invalid type: floating point `1.5`, expected u32 at line 1 column 27"},
      {"trust []", [](auto t) { return remote_state_error(&remote_tool_trust_store_from_json, t); }, "[]",
       "invalid length 0, expected struct RemoteToolTrustStore with 2 elements at line 1 column 2"},
      {"topics {}", [](auto t) { return remote_state_error(&remote_topics_store_from_json, t); }, "{}", ""},
      {"topics []", [](auto t) { return remote_state_error(&remote_topics_store_from_json, t); }, "[]", ""},
      {"pairing {}", [](auto t) { return remote_state_error(&pairing_store_from_json, t); }, "{}",
       "missing field `approved` at line 1 column 2"},
      {"pairing null", [](auto t) { return remote_state_error(&pairing_store_from_json, t); },
       R"({"approved":null,"pending":[]})", "invalid type: null, expected a sequence at line 1 column 16"},
      {"pairing [[]]", [](auto t) { return remote_state_error(&pairing_store_from_json, t); }, "[[]]",
       "invalid length 1, expected struct PairingStore with 2 elements at line 1 column 4"},
      {"cursor {}", [](auto t) { return remote_state_error(&cursor_store_from_json, t); }, "{}", ""},
      {"cursor []", [](auto t) { return remote_state_error(&cursor_store_from_json, t); }, "[]", ""},
      {"cursor at text", [](auto t) { return remote_state_error(&cursor_store_from_json, t); },
       R"({"seen":{"telegram:00":[{"id":"1","at":"5"}]}})",
       "invalid type: string \"5\", expected i64 at line 1 column 42"},
      {"seen [\"1\"]", [](auto t) { return remote_state_error(&cursor_store_from_json, t); },
       R"({"seen":{"k":[["1"]]}})",
       "invalid length 1, expected struct SeenMessage with 2 elements at line 1 column 19"},
      {"chat {}", [](auto t) { return remote_state_error(&chat_request_from_json, t); }, "{}",
       "missing field `message` at line 1 column 2"},
      {"chat both ids", [](auto t) { return remote_state_error(&chat_request_from_json, t); },
       R"({"message":"m","message_id":"a","idempotency_key":"b"})",
       "duplicate field `message_id` at line 1 column 49"},
      {"chat id twice", [](auto t) { return remote_state_error(&chat_request_from_json, t); },
       R"({"message":"m","idempotency_key":"a","idempotency_key":"a"})",
       "duplicate field `message_id` at line 1 column 54"},
      {"chat no data", [](auto t) { return remote_state_error(&chat_request_from_json, t); },
       R"({"message":"m","attachments":[{"kind":"image","mime":"image/png"}]})",
       "missing field `data` at line 1 column 65"},
      {"chat attachment short", [](auto t) { return remote_state_error(&chat_request_from_json, t); },
       R"({"message":"m","attachments":[["image","image/png"]]})",
       "invalid length 2, expected struct HttpWireAttachment with 3 elements at line 1 column 51"},
      {"chat [\"m\"]", [](auto t) { return remote_state_error(&chat_request_from_json, t); }, R"(["m"])", ""},
      {"chat []", [](auto t) { return remote_state_error(&chat_request_from_json, t); }, "[]",
       "invalid length 0, expected struct ChatRequest with 4 elements at line 1 column 2"},
      {"chat trailing", [](auto t) { return remote_state_error(&chat_request_from_json, t); },
       R"({"message":"m"} x)", "trailing characters at line 1 column 17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error(c.text), c.expected);
  }
}

TEST(RemoteStateRecords, WhatTheReadersGive) {
  EXPECT_EQ(pairing_store_from_json(R"({"approved":["telegram:1","telegram:1"],"pending":[],"x":1})").value(),
            (PairingStore{{"telegram:1"}, {}}));
  EXPECT_EQ(remote_tool_trust_store_from_json(R"({"skips_remaining":{"a":2,"a":3}})").value().skips_remaining,
            (std::map<std::string, std::uint32_t>{{"a", 3}}));
  // Trust by chat; a store without it writes no `sources`.
  EXPECT_EQ(remote_tool_trust_store_from_json(R"({"skips_remaining":{},"sources":{"tg:1":{"read_file":2}}})")
                .value()
                .sources,
            (std::map<std::string, std::map<std::string, std::uint32_t>>{{"tg:1", {{"read_file", 2}}}}));
  EXPECT_EQ(record::to_text_compact(RemoteToolTrustStore{}), R"({"skips_remaining":{}})");
  EXPECT_EQ(remote_topics_store_from_json(R"({"topics":{"tg:2":"c2","tg:1":"c1"}})").value().topics.begin()->first,
            "tg:1");
  const ChatRequest lone = chat_request_from_json(R"({"message":"你好"})").value();
  EXPECT_EQ(lone, (ChatRequest{"你好", std::nullopt, {}, std::nullopt}));
  EXPECT_EQ(chat_request_from_json(R"({"message":"m","idempotency_key":"k","source":null})").value().message_id, "k");
  EXPECT_EQ(record::to_text_compact(pairing_store_from_json(R"([["b","a"],["c"]])").value()),
            R"({"approved":["a","b"],"pending":["c"]})");
}

TEST(RemoteStateRecords, TheListenerKeepsAtMostFourImages) {
  const auto file = [](std::string kind, std::string mime) { return HttpWireAttachment{kind, mime, "AA=="}; };
  const std::vector<HttpWireAttachment> sent = {file("file", "text/plain"), file("image", "application/octet-stream"),
                                                file("photo", "image/png"), file("file", "image/jpeg"),
                                                file("image", "image/gif"), file("image", "image/webp")};
  const auto kept = kept_chat_images(sent);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept.front(), sent[1]);
  EXPECT_EQ(kept.back(), sent[4]);
  EXPECT_TRUE(kept_chat_images({file("file", "text/plain")}).empty());
}

}  // namespace
}  // namespace zelt::remote
