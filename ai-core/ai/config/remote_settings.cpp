#include "ai/config/remote_settings.hpp"

namespace zelt::config {

RemoteSettings default_remote_settings() { return RemoteSettings{}; }

}  // namespace zelt::config
