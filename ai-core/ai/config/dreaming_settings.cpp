#include "ai/config/dreaming_settings.hpp"

namespace zelt::config {

std::string default_dreaming_frequency() { return "0 3 * * *"; }

DreamingSettings default_dreaming_settings() { return DreamingSettings{}; }

}  // namespace zelt::config
