// Word tests on one message, made without any model call: a knowledge question that asks for no
// action, small talk, a named action, a question about the team's conventions or earlier
// decisions, and the text of an automatic task report. The intent rules, the planning
// heuristics, the prompt and memory layers and the memory capture after a turn build on them.
// Bilingual by their phrase tables (matched as plain substrings, exactly as written). Pure; any
// thread; never fail.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zelt::ingress {

// `text` trimmed of Unicode white space and in Unicode lower case.
std::string trimmed_lower(std::string_view text);

// Whether `text` contains any of `phrases` as a plain substring.
bool contains_any(std::string_view text, std::span<const std::string_view> phrases);

// True when `text` contains `word` and none of the blocking question and failure words ("为什么",
// "why ", "failed", "报错", …). Neither argument is trimmed or lower-cased: callers pass a
// lower-cased text.
bool action_word_hit(std::string_view text, std::string_view word);

// A knowledge question of 6 to 400 bytes (trimmed) with a question mark or a question phrase, in
// which no action word hits.
bool is_explanatory_question(std::string_view text);

// A greeting, thanks or bare acknowledgement, compared whole after trimming and lower-casing; an
// empty or one-character message too. A message with a work word ("fix", "文件", …) never is.
bool is_small_talk(std::string_view text);

// A question about conventions, the knowledge base or earlier decisions; never small talk.
bool asks_about_team_knowledge(std::string_view text);

// Text that reads like a scheduled-task, failure or digest report.
bool is_task_report_text(std::string_view text);

}  // namespace zelt::ingress
