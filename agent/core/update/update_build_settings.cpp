#include "agent/core/update/update_build_settings.hpp"

#include "base/platform/build_platform.hpp"

namespace zelt::core {

std::string_view update_service_host() { return ZELT_UPDATE_SERVICE_HOST; }
std::string_view usage_service_host() { return ZELT_USAGE_SERVICE_HOST; }
std::string_view release_public_key_hex() { return ZELT_UPDATE_PUBLIC_KEY; }

std::string_view client_platform() { return platform::build_os_family(); }

std::string_view client_arch() { return platform::build_arch(); }

}  // namespace zelt::core
