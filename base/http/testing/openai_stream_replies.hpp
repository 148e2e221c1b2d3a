// Scripted replies of an OpenAI-compatible chat-completions stream, for tests that put a model
// behind ScriptedHttpServer: a text answer and a single tool call, each ending with its finish
// reason, usage and "[DONE]"; and the whole completion of a request that does not stream. Their
// JSON is built in openai_stream_replies.cpp, once, rather than in every test file that uses them.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::http::testing {

// One event-stream line carrying `json`.
std::string data_line(const nlohmann::json& json);

// An OpenAI-compatible stream that says `text`, ends with `finish_reason` and usage.
ScriptedResponse text_reply(const std::string& text, const std::string& finish_reason = "stop");

// A stream whose reply is one call of `tool` with id `id`.
ScriptedResponse tool_reply(const std::string& id, const std::string& tool, const std::string& args);

// A whole (not streamed) chat completion that says `text`, as one-shot requests read it; its usage
// counts `total_tokens` (two of them the completion's).
ScriptedResponse completion_reply(const std::string& text, unsigned total_tokens = 12);

}  // namespace zelt::http::testing
