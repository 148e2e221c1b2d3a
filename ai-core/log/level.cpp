#include "log/level.hpp"

namespace zelt::log {

std::string_view level_word(Level level) {
  switch (level) {
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

Level level_from_word(std::string_view word) {
  if (word == "WARN") return Level::Warn;
  if (word == "ERROR") return Level::Error;
  return Level::Info;
}

}  // namespace zelt::log
