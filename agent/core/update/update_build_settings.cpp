#include "agent/core/update/update_build_settings.hpp"

namespace zelt::core {

std::string_view update_service_host() { return ZELT_UPDATE_SERVICE_HOST; }
std::string_view usage_service_host() { return ZELT_USAGE_SERVICE_HOST; }
std::string_view release_public_key_hex() { return ZELT_UPDATE_PUBLIC_KEY; }

std::string_view client_platform() { return "linux"; }

std::string_view client_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

}  // namespace zelt::core
