// Automatic resolution of git conflict markers, `task.merge_conflict_resolver`.
#pragma once

#include "base/record/record.hpp"

namespace zelt::config {

// `off` leaves conflicts to the user (the refusal names `task.merge_conflict_resolver.mode`);
// `ast` resolves them syntactically, keeping both sides behind a marker comment; `llm` asks the
// model.
enum class MergeConflictResolverMode { Off, Ast, Llm };

constexpr auto record_words(record::of<MergeConflictResolverMode>) {
  return record::words<MergeConflictResolverMode>("MergeConflictResolverMode", "off", "ast", "llm");
}

// The one key defaults to `off`, which is also the record default.
struct MergeConflictResolverSettings {
  MergeConflictResolverMode mode = MergeConflictResolverMode::Off;

  bool operator==(const MergeConflictResolverSettings&) const = default;
};

constexpr auto record_fields(record::of<MergeConflictResolverSettings>) {
  using R = MergeConflictResolverSettings;
  return record::describe<R>("MergeConflictResolverSettings", record::defaults, record::field("mode", &R::mode));
}
ZELT_RECORD_CODEC_DECLARE(MergeConflictResolverSettings);

}  // namespace zelt::config
