#include "ai/self_evolution/value_hash.hpp"

#include <chrono>
#include <cstdint>
#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/config_file.hpp"
#include "base/hash.hpp"
#include "base/record/record.hpp"

namespace zelt::self_evolution {

std::string canonical_json(const nlohmann::json& value) {
  // nlohmann::json keeps object members in ascending byte order of their keys; the record writer
  // gives the system's number and string forms.
  return record::to_text_compact(value);
}

std::string value_hash(const nlohmann::json& value) { return base::sha256_hex_full(canonical_json(value)); }

std::string config_hash(const config::AiConfig& config) {
  try {
    return value_hash(config::ai_config_to_json(config));
  } catch (const std::exception&) {
    return {};
  }
}

std::string short_hash(std::string_view text) { return base::sha256_hex_full(text).substr(0, 12); }

std::string new_candidate_id(std::string_view agent_id, std::string_view field, const nlohmann::json& value,
                             base::WallTime now) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const std::uint64_t nanos = since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0;
  const std::string key = fmt::format("{}|{}|{}|{}", agent_id, field, record::to_text_compact(value), nanos);
  return fmt::format("{}-{}", base::local_time_text(now, "%Y%m%d-%H%M%S"), short_hash(key));
}

}  // namespace zelt::self_evolution
