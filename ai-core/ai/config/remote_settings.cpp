#include "ai/config/remote_settings.hpp"

#include <nlohmann/json.hpp>

namespace zelt::config {

RemoteSettings default_remote_settings() { return RemoteSettings{}; }

ZELT_RECORD_CODEC_DEFINE(RemoteSettings)

}  // namespace zelt::config
