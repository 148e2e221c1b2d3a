// The request of the Gemini client, shared by its blocking and streaming entries: the two method
// addresses, and the JSON body with the history converted to contents and parts, the tools as
// function declarations, the generation settings and the thinking configuration. Built once per
// call on the caller's thread (the tool list reads that thread's turn state).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/provider/chat_message.hpp"
#include "ai/provider/openai/openai_request.hpp"
#include "ai/provider/provider_settings.hpp"

namespace zelt::provider {

inline constexpr std::string_view kLogGemini = "ai.gemini";

// The method addresses. Both carry the API key in the query parameter `key`, so neither may reach
// a log line or an error text: show `url_without_query` of them instead.
struct GeminiEndpoints {
  std::string streaming;  // ...:streamGenerateContent?alt=sse&key=...
  std::string blocking;   // ...:generateContent?key=...
};

// The base address without trailing "/", then "/v1beta" unless it already names "/v1beta" or
// "/v1", then "/models/{model}:{method}"; model and key inserted as they stand.
GeminiEndpoints gemini_endpoint_urls(const ApiProfile& profile);

// `url` up to (not including) its first "?".
std::string_view url_without_query(std::string_view url);

// The parts of one message content: a string gives one text part (also when empty); an array
// gives its convertible content parts; absent or anything else gives one empty text part.
nlohmann::json content_to_gemini_parts(const std::optional<nlohmann::json>& content);

// Appends one function-call part per call, in order: the arguments parsed (an empty object when
// they are not JSON); the first call's part also carries its thought signature.
void append_function_call_parts(nlohmann::json& parts, const std::vector<ToolCall>& tool_calls);

// One content per message, in order: assistant → "model" (its parts, then its calls); tool →
// "user" with one function response (named by the message, "unknown" without a name); anything
// else → "user". A content left without parts gets one empty text part.
nlohmann::json gemini_contents(std::span<const ChatMessage> messages);

// Function declarations {name, description, parameters} from function-form tool definitions,
// the parameter schema normalised; members missing in the definition are null.
nlohmann::json gemini_function_declarations(const nlohmann::json& tool_definitions);

// Rewrites, at every depth, a `type` that is an array into its first string other than "null"
// ("string" when there is none).
void normalize_schema_types(nlohmann::json& value);

// Whether the model thinks: its lower-cased name holds "thinking", "gemini-2.5", "gemini-3", or
// begins "gemini-" and holds "flash" or "pro".
bool is_gemini_thinking_model(std::string_view model);

// Sets `thinkingConfig` in `generation_config` for thinking models: a budget of 0 for effort
// None; otherwise thoughts included, with a level ("low", "medium", "high") for gemini-3 models
// and a budget (1024, 8192, 24576) for the others (the 2.5 models among them).
void apply_gemini_thinking_config(nlohmann::json& generation_config, const ApiProfile& profile,
                                  const ProviderSettings& settings);

// Removes `thinkingConfig` when `generation_config` is an object.
void remove_thinking_config(nlohmann::json& generation_config);

// With tools on: `tools` with the declarations of the installed catalogue service (an empty list
// when none is installed) and `toolConfig` in mode "AUTO".
void add_gemini_tools(nlohmann::json& body, ToolUse tools, const ProviderSettings& settings);

// The whole body. With tools off, the prompt goes in `systemInstruction` and `temperature` is
// sent; with tools on, neither: the prompt is folded into the first content as a leading
// "[系统指令]\n" text part when that content is a user content, and dropped otherwise. `messages`
// is used as given (already prepared for the model).
nlohmann::json gemini_request_body(const ApiProfile& profile, const ProviderSettings& settings,
                                   std::string_view system_prompt,
                                   std::span<const ChatMessage> messages, ToolUse tools);

}  // namespace zelt::provider
