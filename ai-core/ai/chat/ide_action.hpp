// One action a tool call leaves for the IDE front end (open a file, open a tab, set the view
// mode, a terminal run to show). Tool dispatch appends them to the caller's list; the session
// carries the list to its front end without reading it. One open form (a kind word and its
// payload) until the IDE connection defines the variants.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zelt::chat {

struct IdeAction {
  std::string kind;
  nlohmann::json payload;
  bool operator==(const IdeAction&) const = default;
};

}  // namespace zelt::chat
