#include "base/record/record.hpp"

#include <nlohmann/json.hpp>

namespace zelt::record {

Result<nlohmann::json> parse_json(std::string_view text) { return from_text<nlohmann::json>(text); }

}  // namespace zelt::record
