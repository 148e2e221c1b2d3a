// The JSON value type, compiled once (see json_instances.hpp).
#include <nlohmann/json.hpp>

namespace nlohmann::json_abi_v3_11_2 {
template class basic_json<>;
}  // namespace nlohmann::json_abi_v3_11_2
