// The path lists of the gate before writes outside the project ("项目外写入闸"), held under the
// configuration key `external_write_guard`.
#pragma once

#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::config {

// Both lists default to empty, as does the record default. The paths are kept exactly as written,
// in order, duplicates included: the guard that uses them must normalise them and compare whole
// path components, never text prefixes.
struct ExternalWriteGuardSettings {
  // Paths that hold credentials, which the gate guards.
  std::vector<std::string> credential_paths;
  // Paths outside the project under which writes are allowed.
  std::vector<std::string> allowed_paths;

  bool operator==(const ExternalWriteGuardSettings&) const = default;
};

constexpr auto record_fields(record::of<ExternalWriteGuardSettings>) {
  using R = ExternalWriteGuardSettings;
  return record::describe<R>("ExternalWriteGuardSettings", record::defaults,
                             record::field("credential_paths", &R::credential_paths),
                             record::field("allowed_paths", &R::allowed_paths));
}
ZELT_RECORD_CODEC_DECLARE(ExternalWriteGuardSettings);

}  // namespace zelt::config
