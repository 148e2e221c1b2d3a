#include "memory-store/records.hpp"

#include <nlohmann/json.hpp>

namespace zelt::memory_store {

nlohmann::json row_json_with_mtime(const Row& row) {
  nlohmann::json value = record::to_json(row);
  value["mtime"] = row.mtime_ns ? *row.mtime_ns / 1000000000 : 0;
  return value;
}

}  // namespace zelt::memory_store
