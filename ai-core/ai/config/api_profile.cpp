#include "ai/config/api_profile.hpp"

#include <nlohmann/json.hpp>

namespace zelt::config {

ApiProfile new_api_profile(std::string_view id, std::string_view name) {
  ApiProfile profile;
  profile.id = std::string(id);
  profile.name = std::string(name);
  return profile;
}

ZELT_RECORD_CODEC_DEFINE(PlanQuotaSync)
ZELT_RECORD_CODEC_DEFINE(PlanQuota)
ZELT_RECORD_CODEC_DEFINE(ApiProfile)

}  // namespace zelt::config
