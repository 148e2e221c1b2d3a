#include "base/http/testing/openai_stream_replies.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace zelt::http::testing {

std::string data_line(const nlohmann::json& json) { return "data: " + json.dump() + "\n\n"; }

ScriptedResponse text_reply(const std::string& text, const std::string& finish_reason) {
  return ScriptedResponse::event_stream_chunks({
      data_line({{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}),
      data_line({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", finish_reason}}}}}),
      data_line({{"choices", nlohmann::json::array()},
                 {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 2}, {"total_tokens", 12}}}}),
      "data: [DONE]\n\n",
  });
}

ScriptedResponse tool_reply(const std::string& id, const std::string& tool, const std::string& args) {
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

ScriptedResponse completion_reply(const std::string& text, unsigned total_tokens) {
  const unsigned completion_tokens = std::min(total_tokens, 2U);
  return ScriptedResponse::json(
      200, nlohmann::json{{"choices", {{{"index", 0},
                                         {"message", {{"role", "assistant"}, {"content", text}}},
                                         {"finish_reason", "stop"}}}},
                          {"usage", {{"prompt_tokens", total_tokens - completion_tokens},
                                     {"completion_tokens", completion_tokens},
                                     {"total_tokens", total_tokens}}}}
               .dump());
}

}  // namespace zelt::http::testing
