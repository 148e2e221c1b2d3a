#include "ai/config/api_profile.hpp"

namespace zelt::config {

ApiProfile new_api_profile(std::string_view id, std::string_view name) {
  ApiProfile profile;
  profile.id = std::string(id);
  profile.name = std::string(name);
  return profile;
}

}  // namespace zelt::config
