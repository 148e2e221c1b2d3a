// The reader of a user's chat message that asks to use a tool ("请用 read_file 看一下", "以后都可以用
// 浏览器打开链接", "from now on, use web_search"): the tools it names, each for this turn or for
// good. Quoted code, questions, negations and references to the past ask for nothing. The
// session acts on the result (a stored grant for Always, an opened tool for Turn).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/permissions/grant_scope.hpp"

namespace zelt::permissions {

// One tool a message asks for, under its canonical name; the scope is Turn or Always.
struct RequestedTool {
  std::string tool;
  GrantScope scope = GrantScope::Turn;
  bool operator==(const RequestedTool&) const = default;
};

// The tools `message` asks to use, in the order first named; one entry per tool with the widest
// scope asked. Reads the catalogue, the alias table and the custom tool registry; no side effects,
// no failure; any thread.
std::vector<RequestedTool> parse_persistent_grant_request(std::string_view message);

// Whether `word` occurs in `text` as a whole word, both lower-cased: some occurrence has on each
// side the end of the text or a character that is not an ASCII letter, digit or "_". An empty word
// never occurs.
bool contains_word(std::string_view text, std::string_view word);

}  // namespace zelt::permissions
