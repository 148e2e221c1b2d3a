// The record the self-configuration tool keeps inside the configuration of the changes it made:
// the audit log (`self_config_audit_log`, one entry per changed value) and the rollback snapshots
// (`self_config_rollbacks`, each a change set that can be undone). Both top-level lists default to
// empty; the tool trims them to the newest 50 entries and 20 snapshots.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::config {

// One recorded change. Every key is required. The values are JSON texts held as strings; the tool
// that writes an entry must mask a secret value before it records it, since the codec stores the
// text as given.
struct SelfConfigAuditEntry {
  // "%Y-%m-%d %H:%M:%S" as the tool writes it.
  std::string timestamp;
  // Dotted path of the changed configuration value.
  std::string path;
  std::string old_value;
  std::string new_value;

  bool operator==(const SelfConfigAuditEntry&) const = default;
};

constexpr auto record_fields(record::of<SelfConfigAuditEntry>) {
  using R = SelfConfigAuditEntry;
  using record::field;
  return record::describe<R>("SelfConfigAuditEntry", field("timestamp", &R::timestamp), field("path", &R::path),
                             field("old_value", &R::old_value), field("new_value", &R::new_value));
}
ZELT_RECORD_CODEC_DECLARE(SelfConfigAuditEntry);

// One value a change set altered. Every key is required; the two values are JSON values of any
// kind, null included (a key given as null holds the JSON null; only a key left out is missing).
struct SelfConfigRollbackChange {
  std::string path;
  // Restored by a rollback.
  nlohmann::json old_value;
  // Compared with the current value before a rollback.
  nlohmann::json new_value;

  bool operator==(const SelfConfigRollbackChange&) const = default;
};

constexpr auto record_fields(record::of<SelfConfigRollbackChange>) {
  using R = SelfConfigRollbackChange;
  using record::field;
  return record::describe<R>("SelfConfigRollbackChange", field("path", &R::path), field("old_value", &R::old_value),
                             field("new_value", &R::new_value));
}
ZELT_RECORD_CODEC_DECLARE(SelfConfigRollbackChange);

// A snapshot from which a change set can be rolled back. Every key is required.
struct SelfConfigRollback {
  // The name by which a rollback picks the snapshot.
  std::string id;
  std::string timestamp;
  std::string summary;
  std::vector<SelfConfigRollbackChange> changes;

  bool operator==(const SelfConfigRollback&) const = default;
};

constexpr auto record_fields(record::of<SelfConfigRollback>) {
  using R = SelfConfigRollback;
  using record::field;
  return record::describe<R>("SelfConfigRollback", field("id", &R::id), field("timestamp", &R::timestamp),
                             field("summary", &R::summary), field("changes", &R::changes));
}
ZELT_RECORD_CODEC_DECLARE(SelfConfigRollback);

}  // namespace zelt::config
