#include "ai/config/report_settings.hpp"

#include <nlohmann/json.hpp>

namespace zelt::config {

// The reserved top-level domain `.invalid` guarantees that no report ever reaches a real mailbox
// by accident.
std::string default_report_recipient() { return "reports@zelt-agent.invalid"; }

ReportSettings default_report_settings() { return ReportSettings{}; }

ZELT_RECORD_CODEC_DEFINE(ReportSettings)

}  // namespace zelt::config
