// Scripted replies of an OpenAI-compatible chat-completions stream, for tests that put a model
// behind ScriptedHttpServer: a text answer and a single tool call, each ending with its finish
// reason, usage and "[DONE]"; and the whole completion of a request that does not stream.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::http::testing {

inline std::string data_line(const nlohmann::json& json) { return "data: " + json.dump() + "\n\n"; }

// An OpenAI-compatible stream that says `text`, ends with `finish_reason` and usage.
inline ScriptedResponse text_reply(const std::string& text, const std::string& finish_reason = "stop") {
  return ScriptedResponse::event_stream_chunks({
      data_line({{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}),
      data_line({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", finish_reason}}}}}),
      data_line({{"choices", nlohmann::json::array()},
                 {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 2}, {"total_tokens", 12}}}}),
      "data: [DONE]\n\n",
  });
}

// A stream whose reply is one call of `tool` with id `id`.
inline ScriptedResponse tool_reply(const std::string& id, const std::string& tool, const std::string& args) {
  return ScriptedResponse::event_stream_chunks({
      data_line({{"choices",
                  {{{"index", 0},
                    {"delta",
                     {{"tool_calls",
                       {{{"index", 0}, {"id", id}, {"type", "function"},
                         {"function", {{"name", tool}, {"arguments", args}}}}}}}}}}}}),
      data_line({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "tool_calls"}}}}}),
      data_line({{"choices", nlohmann::json::array()},
                 {"usage", {{"prompt_tokens", 20}, {"completion_tokens", 5}, {"total_tokens", 25}}}}),
      "data: [DONE]\n\n",
  });
}

// A whole (not streamed) chat completion that says `text`, as one-shot requests read it.
inline ScriptedResponse completion_reply(const std::string& text) {
  return ScriptedResponse::json(
      200, nlohmann::json{{"choices", {{{"index", 0},
                                         {"message", {{"role", "assistant"}, {"content", text}}},
                                         {"finish_reason", "stop"}}}},
                          {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 2}, {"total_tokens", 12}}}}
               .dump());
}

}  // namespace zelt::http::testing
