#include "agent/core/ide_channel.hpp"

#include <gtest/gtest.h>

#include "ai/chat/app_state_snapshot.hpp"

namespace zelt::core {
namespace {

std::string envelope_error(std::string_view text) {
  auto read = parse_ws_envelope(text);
  return read ? std::string("(read)") : read.error().message;
}

template <class T>
std::string payload_error(std::string_view json) {
  auto read = record::from_json<T>(nlohmann::json::parse(json));
  return read ? std::string("(read)") : read.error().message;
}

TEST(WsEnvelopeTest, ReadsBothFormsAndSkipsUnknownKeys) {
  const struct {
    const char* text;
    WsEnvelope expected;
  } cases[] = {
      {R"({"type":"chat.cancel","payload":null})", {"chat.cancel", std::nullopt, std::nullopt, nullptr}},
      {R"(  {"extra":[1,{"a":2}],"payload":{"x":1},"ts":7,"id":"j1","type":"t"}  )",
       {"t", "j1", 7, nlohmann::json{{"x", 1}}}},
      {R"({"type":"t","id":null,"ts":null,"payload":3})", {"t", std::nullopt, std::nullopt, 3}},
      {R"(["t","j2",0,{"k":"v"}])", {"t", "j2", 0, nlohmann::json{{"k", "v"}}}},
      {R"(["t",null,null,null])", {"t", std::nullopt, std::nullopt, nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = parse_ws_envelope(c.text);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(WsEnvelopeTest, RefusesMalformedFrames) {
  const struct {
    const char* text;
    const char* error_start;
  } cases[] = {
      {"", "EOF while parsing a value"},
      {"   ", "EOF while parsing a value"},
      {R"(["t",null,null])", "invalid length 3, expected struct WsEnvelope with 4 elements"},
      {R"(["t",null,null,1,2])", "trailing characters"},
      {R"({"type":"t","payload":1} x)", "trailing characters"},
      {R"({"type":"a","type":"b","payload":1})", "duplicate field `type`"},
      {R"({"payload":1})", "missing field `type`"},
      {R"({"type":"t"})", "missing field `payload`"},
      {R"({"type":"t","ts":1.5,"payload":1})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"t","ts":-1,"payload":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":1,"payload":1})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(envelope_error(c.text).starts_with(c.error_start)) << envelope_error(c.text);
  }
}

TEST(WsEnvelopeTest, WritesIdOnlyWhenSetAndNeverTs) {
  EXPECT_EQ(ws_envelope_text(session_ready_frame("sid-1", "1.0.20")),
            R"({"type":"session.ready","payload":{"agent_version":"1.0.20","capabilities":["stream","tools","attachments","orchestrator"],"session_id":"sid-1"}})");
  EXPECT_EQ(ws_envelope_text(chat_error_frame("j1", "internal_error", "x")),
            R"({"type":"chat.error","id":"j1","payload":{"code":"internal_error","message":"x"}})");
}

TEST(WsEnvelopeTest, OutboundPayloadsComeWithSortedKeys) {
  const struct {
    WsEnvelope frame;
    const char* text;
  } cases[] = {
      {chat_status_frame("j", "thinking"), R"({"type":"chat.status","id":"j","payload":{"message":"thinking"}})"},
      {chat_delta_frame("j", "he", true),
       R"({"type":"chat.delta","id":"j","payload":{"reasoning":true,"stream":true,"text":"he"}})"},
      {tool_confirm_request_frame("c1", "shell", {{"z", 1}, {"a", 2}}, "run it", 2),
       R"({"type":"tool.confirm_request","id":"c1","payload":{"args":{"a":2,"z":1},"name":"shell","summary":"run it","trust_uses":2}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ws_envelope_text(c.frame), c.text);
  }
  const WsEnvelope invoke = tool_invoke_frame("open_file", nlohmann::json::object(), true);
  EXPECT_TRUE(invoke.id->starts_with("tool-"));
  EXPECT_EQ(invoke.id->size(), 5u + 36u);
  EXPECT_EQ(invoke.payload["risk"], "medium");
  EXPECT_EQ(tool_invoke_frame("x", nullptr, false).payload["risk"], "low");
}

TEST(WsEnvelopeTest, TurnFramesCarryTheJobIdExceptAppActions) {
  ChatDone bare;
  bare.conversation_id = "c1";
  bare.usage = {12, 3};
  bare.cost_usd = 0.25;
  ChatDone full = bare;
  full.conversation_switched = true;
  full.api_messages.push_back(chat::ChatMessage{});
  full.ui_messages.push_back(chat::UiMessage{});
  full.app_actions.push_back(chat::app_action::CloseTab{});
  full.doc_write_pending = "m";
  const struct {
    WsEnvelope frame;
    std::string text;
  } cases[] = {
      {chat_queued_frame("j", 1, "Queued (1)"), R"j({"type":"chat.queued","id":"j","payload":{"message":"Queued (1)","position":1}})j"},
      {chat_done_frame("j", bare),
       R"({"type":"chat.done","id":"j","payload":{"conversation_id":"c1","conversation_switched":false,"cost_usd":0.25,"usage":{"completion_tokens":3,"prompt_tokens":12}}})"},
      {app_action_frame(chat::app_action::Notebook{std::nullopt, chat::notebook_op::RunAll{}}),
       R"({"type":"app.action","payload":{"action":"notebook","op":{"op":"run_all"},"tab_index":null}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ws_envelope_text(c.frame), c.text);
  }
  const nlohmann::json payload = chat_done_frame("j", full).payload;
  std::vector<std::string> keys;
  for (const auto& [key, value] : payload.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"api_messages", "app_actions", "conversation_id", "conversation_switched",
                                            "cost_usd", "doc_write_pending", "ui_messages", "usage"}));
  EXPECT_EQ(payload["app_actions"][0], (nlohmann::json{{"action", "close_tab"}, {"index", nullptr}}));
}

TEST(IdePayloadTest, ReadsTheInboundRecords) {
  auto chat = record::from_json<ChatUser>(nlohmann::json::parse(
      R"({"message":"hi","attachments":[{"type":"image","mime":"image/png","data_base64":"AA=="}],"delivery":{"ui_only":null}})"));
  ASSERT_TRUE(chat.has_value()) << chat.error().message;
  EXPECT_EQ(chat->message, "hi");
  EXPECT_EQ(chat->agent_id, "");
  EXPECT_EQ(chat->delivery, UserDelivery::UiOnly);
  ASSERT_EQ(chat->attachments.size(), 1u);
  EXPECT_EQ(chat->attachments[0], (session::ChatAttachment{"image", "image/png", "AA=="}));

  auto doc = record::from_json<ContextDoc>(nlohmann::json::parse(R"({"path":"a.rs","content":"x","selection":null})"));
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_FALSE(doc->selection.has_value());
  EXPECT_FALSE(doc->language.has_value());

  for (const char* only_approved : {R"({"approved":true})", "[true]"}) {
    SCOPED_TRACE(only_approved);
    auto confirm = record::from_json<ToolConfirmResponse>(nlohmann::json::parse(only_approved));
    ASSERT_TRUE(confirm.has_value()) << confirm.error().message;
    EXPECT_EQ(*confirm, (ToolConfirmResponse{true, 0}));
  }
  EXPECT_EQ(tool_outcome(ToolResult{true, std::nullopt, std::nullopt}), IdeToolOutcome(""));
  EXPECT_EQ(tool_outcome(ToolResult{false, std::nullopt, std::nullopt}), IdeToolOutcome(std::unexpected("tool failed")));
  EXPECT_EQ(tool_outcome(ToolResult{false, "o", "boom"}), IdeToolOutcome(std::unexpected("boom")));
}

TEST(IdePayloadTest, RefusesBadPayloads) {
  const struct {
    std::string error;
    const char* error_start;
  } cases[] = {
      {payload_error<ChatUser>(R"({"message":"m","delivery":"FULL"})"), "unknown variant `FULL`"},
      {payload_error<ChatUser>(R"({"agent_id":"a"})"), "missing field `message`"},
      {payload_error<ChatUser>(R"({"message":"m","attachments":[{"type":"t","mime":"m"}]})"),
       "missing field `data_base64`"},
      {payload_error<ToolConfirmResponse>(R"([true,1,2])"), "invalid length 3, expected fewer elements in array"},
      {payload_error<ToolConfirmResponse>(R"([])"), "invalid length 0, expected struct ToolConfirmResponse"},
      {payload_error<ToolConfirmResponse>(R"({"approved":true,"trust_uses":null})"), "invalid type: null"},
      {payload_error<ContextDoc>(R"({"path":"p","content":"c","selection":{"start":1}})"), "missing field `end`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_start);
    EXPECT_TRUE(c.error.starts_with(c.error_start)) << c.error;
  }
}

// Keys match whole and case-sensitively (another spelling is skipped with its value), and an
// enumeration is a word or a map of one key, its words listed when one is unknown.
TEST(IdePayloadTest, KeysMatchExactlyAndTheDeliveryIsAWordOrAOneKeyMap) {
  const struct {
    std::string error;
    const char* expected;
  } cases[] = {
      {payload_error<session::ChatAttachment>(R"({"Type":"image","type":"file","mime":"m","data_base64":"","x":[1]})"),
       "(read)"},
      {payload_error<session::ChatAttachment>(R"({"Type":"image","mime":"m","data_base64":""})"), "missing field `type`"},
      {payload_error<ToolResult>(R"({"Ok":true,"output":null})"), "missing field `ok`"},
      {payload_error<DocSelection>(R"({"start":1,"end":2,"END":"x"})"), "(read)"},
      {payload_error<ToolConfirmResponse>(R"({"approved":true,"trust_uses":2,"Approved":"x"})"), "(read)"},
      {payload_error<ContextDoc>(R"({"path":"p","content":"c","Language":5})"), "(read)"},
      {payload_error<ChatUser>(R"({"message":"m","delivery":"api_only"})"), "(read)"},
      {payload_error<ChatUser>(R"({"message":"m","delivery":"UI_ONLY"})"),
       "unknown variant `UI_ONLY`, expected one of `full`, `ui_only`, `api_only`"},
      {payload_error<ChatUser>(R"({"message":"m","delivery":5})"), "invalid type: integer `5`, expected string or map"},
      {payload_error<ChatUser>(R"({"message":"m","delivery":{}})"), "invalid value: map, expected map with a single key"},
      {payload_error<ChatUser>(R"({"message":"m","delivery":{"full":null,"ui_only":null}})"),
       "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.error, c.expected);
  }
}

// The payload of an inbound frame is read from the frame's text: a key repeated inside it, at
// any depth, is refused where a parsed value would have kept the last one; the envelope's own
// rules (either form, its members in any order, unknown members skipped) still hold.
TEST(IdePayloadTest, AKeyRepeatedInsideThePayloadOfAFrameIsRefused) {
  const auto frame_error = [](auto read) { return read ? std::string("(read)") : read.error().message; };
  const struct {
    std::string error;
    const char* expected;
  } cases[] = {
      {frame_error(read_ide_payload<ChatUser>(R"({"type":"chat.user","payload":{"message":"a","message":"b"}})")),
       "duplicate field `message` at line 1 column 54"},
      {frame_error(read_ide_payload<ChatUser>(
           R"({"type":"chat.user","payload":{"message":"m","attachments":[{"type":"t","mime":"m","data_base64":"","mime":"n"}]}})")),
       "duplicate field `mime` at line 1 column 106"},
      {frame_error(read_ide_payload<ToolConfirmResponse>(
           R"({"type":"tool.confirm_response","id":"c1","payload":{"approved":false,"approved":true}})")),
       "duplicate field `approved` at line 1 column 80"},
      {frame_error(read_ide_payload<ToolResult>(R"({"type":"tool.result","payload":{"ok":true,"error":"x","error":null}})")),
       "duplicate field `error` at line 1 column 62"},
      {frame_error(read_ide_payload<ContextDoc>(
           R"({"type":"context.doc","payload":{"path":"p","content":"c","selection":{"start":1,"end":2,"start":0}}})")),
       "duplicate field `start` at line 1 column 96"},
      {frame_error(read_ide_payload<chat::AppStateSnapshot>(
           R"({"type":"state.push","payload":{"word_wrap":true,"word_wrap":false}})")),
       "duplicate field `word_wrap` at line 1 column 60"},
      // Read, in both forms of the envelope and with its members in another order.
      {frame_error(read_ide_payload<ToolConfirmResponse>(R"(["tool.confirm_response","c1",null,[true,1]])")), "(read)"},
      {frame_error(read_ide_payload<ToolResult>(R"({"payload":{"ok":true},"extra":{"ok":1,"ok":2},"type":"tool.result"})")),
       "(read)"},
      {frame_error(read_ide_payload<ToolResult>(R"({"type":"tool.result","payload":{"Ok":true}})")),
       "missing field `ok` at line 1 column 43"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.error, c.expected);
  }
  auto doc = read_ide_payload<ContextDoc>(R"({"type":"context.doc","payload":{"path":"p","content":"c","selection":{"start":1,"end":2}}})");
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(doc->selection, (DocSelection{1, 2}));
}

TEST(IdeOutboundQueueTest, OffersWithoutWaitingAndRefusesWhenFullOrClosed) {
  int wakes = 0;
  IdeOutboundQueue queue([&wakes] { ++wakes; }, 2);
  EXPECT_TRUE(queue.offer(chat_error_frame("1", "c", "m")).has_value());
  EXPECT_TRUE(queue.offer(chat_error_frame("2", "c", "m")).has_value());
  const auto full = queue.offer(chat_error_frame("3", "c", "m"));
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message, "no available capacity");
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(queue.try_take()->id, "1");
  queue.close();
  EXPECT_FALSE(queue.try_take().has_value());  // what waited is discarded
  EXPECT_EQ(queue.offer(chat_error_frame("4", "c", "m")).error().message, "channel closed");
}

TEST(IdePendingCallsTest, AnswersReachOnlyTheirWaiter) {
  IdePendingCalls calls;
  auto tool = calls.wait_tool_result("t1");
  auto confirm = calls.wait_confirm("c1");
  EXPECT_FALSE(calls.deliver_tool_result("unknown", "x"));
  EXPECT_FALSE(calls.complete_confirm("", ConfirmDecision{true, 3}));
  EXPECT_EQ(calls.waiting_tool_calls(), 1u);
  EXPECT_EQ(calls.waiting_confirms(), 1u);
  EXPECT_TRUE(calls.deliver_tool_result("t1", "out"));
  EXPECT_TRUE(calls.complete_confirm("c1", ConfirmDecision{true, 3}));
  EXPECT_EQ(tool.get(), IdeToolOutcome("out"));
  EXPECT_EQ(confirm.get().trust_uses, 3u);
  EXPECT_EQ(calls.waiting_tool_calls(), 0u);
  EXPECT_FALSE(calls.deliver_tool_result("t1", "again"));
}

TEST(IdeCapabilitiesTest, AreReplacedWhole) {
  set_ide_capabilities({"a", "b"});
  set_ide_capabilities({"c"});
  EXPECT_EQ(ide_capabilities(), std::vector<std::string>{"c"});
}

}  // namespace
}  // namespace zelt::core
