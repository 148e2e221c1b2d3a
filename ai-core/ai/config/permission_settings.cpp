#include "ai/config/permission_settings.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the records of permission_settings.hpp, compiled once here for every file that reads or
// writes them.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(FilePermission)
ZELT_RECORD_CODEC_DEFINE(ProjectPermission)
ZELT_RECORD_CODEC_DEFINE(SystemPermission)
ZELT_RECORD_CODEC_DEFINE(AppPermission)
ZELT_RECORD_CODEC_DEFINE(NetworkPermission)
ZELT_RECORD_CODEC_DEFINE(MemoryPermission)
ZELT_RECORD_CODEC_DEFINE(ToolPermissionOverride)
ZELT_RECORD_CODEC_DEFINE(PermissionSet)

}  // namespace zelt::config
