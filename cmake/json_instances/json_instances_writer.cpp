// The JSON writer, compiled once (see json_instances.hpp).
#include <nlohmann/json.hpp>

namespace nlohmann::json_abi_v3_11_2::detail {
template class serializer<basic_json<>>;
}  // namespace nlohmann::json_abi_v3_11_2::detail
