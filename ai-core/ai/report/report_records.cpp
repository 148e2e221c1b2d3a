#include "ai/report/report_records.hpp"

#include <nlohmann/json.hpp>

// The writers of the records of report_records.hpp, compiled once here.

namespace zelt::report {

ZELT_RECORD_CODEC_DEFINE(IncidentRecord)
ZELT_RECORD_CODEC_DEFINE(PendingIncident)
ZELT_RECORD_CODEC_DEFINE(SubmittedReportLine)

}  // namespace zelt::report
