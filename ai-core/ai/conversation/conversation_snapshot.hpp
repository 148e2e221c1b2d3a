// One stored conversation: `ConversationSnapshot` with its nested records, kept as one compact
// JSON file per conversation in the conversations folder, with every secret masked. Load never
// fails loudly (a missing or broken file is a conversation that does not exist); saves in one
// process are serialised by one lock and written atomically; the index is the callers' to update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/conversation/conversation_meta.hpp"
#include "ai/conversation/delegation_records.hpp"
#include "ai/conversation/work_session_pin.hpp"
#include "ai/provider/routing/turn_routing.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/task_contract.hpp"
#include "ai/tasks/workflow/workflow_dag.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::conversation {

enum class DecisionSource { User, Contract, Plan, Reviewer };
constexpr auto record_words(record::of<DecisionSource>) {
  return record::words<DecisionSource>("DecisionSource", "user", "contract", "plan", "reviewer");
}

// One entry of a conversation's decision log. Every key may be left out.
struct DecisionEntry {
  std::uint64_t id = 0;  // 1 for the first entry
  std::int64_t at = 0;   // Unix seconds
  DecisionSource source = DecisionSource::User;
  std::string text;
  bool operator==(const DecisionEntry&) const = default;
};
constexpr auto record_fields(record::of<DecisionEntry>) {
  using R = DecisionEntry;
  return record::describe<R>("DecisionEntry", record::defaults, record::field("id", &R::id),
                             record::field("at", &R::at), record::field("source", &R::source),
                             record::field("text", &R::text));
}
ZELT_RECORD_CODEC_DECLARE(DecisionEntry);

// The id of the archived transcript of a summary chunk; empty when the chunk was not archived.
// Older builds wrote null for that, which still reads (as empty); it is always written as text.
struct ArchiveId : std::string {
  using std::string::string;
  ArchiveId(std::string text) : std::string(std::move(text)) {}  // NOLINT: a text is an id
};

// The provenance of one compaction: which stretch of the conversation was summarised and where
// its transcript was archived. Every key may be left out.
struct SummaryChunk {
  std::uint64_t index = 0;  // 1 for the first chunk of a conversation
  ArchiveId archive_id;
  std::int64_t at = 0;  // Unix seconds
  std::uint64_t messages = 0;
  std::uint64_t chars = 0;
  std::string mode;  // "extractive" or "generative"
  bool operator==(const SummaryChunk&) const = default;
};
constexpr auto record_fields(record::of<SummaryChunk>) {
  using R = SummaryChunk;
  return record::describe<R>("SummaryChunk", record::defaults, record::field("index", &R::index),
                             record::field("archive_id", &R::archive_id), record::field("at", &R::at),
                             record::field("messages", &R::messages), record::field("chars", &R::chars),
                             record::field("mode", &R::mode));
}
ZELT_RECORD_CODEC_DECLARE(SummaryChunk);

enum class DevPhase { Idle, Exploring, Implementing, Fixing, Testing, Done };
constexpr auto record_words(record::of<DevPhase>) {
  return record::words<DevPhase>("DevPhase", "Idle", "Exploring", "Implementing", "Fixing", "Testing", "Done");
}

// What the conversation is developing.
struct DevContext {
  std::optional<std::string> feature_name;
  std::vector<std::string> touched_files;
  DevPhase phase = DevPhase::Idle;
  std::optional<std::string> test_results;
  bool operator==(const DevContext&) const = default;
};
constexpr auto record_fields(record::of<DevContext>) {
  using R = DevContext;
  return record::describe<R>("DevContext", record::field("feature_name", &R::feature_name),
                             record::field("touched_files", &R::touched_files),
                             record::field("phase", &R::phase), record::field("test_results", &R::test_results));
}
ZELT_RECORD_CODEC_DECLARE(DevContext);

// The state of the current piece of work; every key may be missing and the whole record then
// takes its default (phase None, nothing pinned, no detour, no workflow, no deliveries).
struct WorkSessionState {
  WorkSessionPhase phase = WorkSessionPhase::None;
  std::optional<WorkSessionPin> pin;
  std::optional<std::int64_t> detour_started_at;
  std::uint32_t detour_turn_count = 0;
  std::optional<tasks::WorkflowDag> active_workflow_dag;
  std::vector<PendingDelegationDelivery> pending_delegation_deliveries;
  bool operator==(const WorkSessionState&) const = default;
};
constexpr auto record_fields(record::of<WorkSessionState>) {
  using R = WorkSessionState;
  using record::field;
  return record::describe<R>("WorkSessionState", record::defaults, field("phase", &R::phase),
                             field("pin", &R::pin), field("detour_started_at", &R::detour_started_at),
                             field("detour_turn_count", &R::detour_turn_count),
                             field("active_workflow_dag", &R::active_workflow_dag),
                             field("pending_delegation_deliveries", &R::pending_delegation_deliveries));
}
ZELT_RECORD_CODEC_DECLARE(WorkSessionState);

// The topic a conversation was started from: its id and its title.
using ParentConversation = std::pair<std::string, std::string>;

// The saved state of one conversation.
// Its constructors, assignments, destructor and comparison are compiled once, in
// conversation_snapshot.cpp, with the compiler's own definitions: inline, they cost every file
// that copied or destroyed a snapshot seconds of compile for its message lists and nested records.
struct ConversationSnapshot {
  ConversationSnapshot();
  ConversationSnapshot(const ConversationSnapshot&);
  ConversationSnapshot(ConversationSnapshot&&) noexcept;
  ConversationSnapshot& operator=(const ConversationSnapshot&);
  ConversationSnapshot& operator=(ConversationSnapshot&&) noexcept;
  ~ConversationSnapshot();

  ConversationMeta meta;
  std::vector<chat::ChatMessage> api_messages;
  std::vector<chat::UiMessage> ui_messages;
  std::string rolling_summary;
  std::vector<DecisionEntry> decision_log;
  std::vector<SummaryChunk> summary_chunks;
  std::vector<provider::EscalationRecord> escalation_history;
  DevContext dev_context;
  WorkSessionState work_session;
  std::optional<ParentConversation> parent_conversation;
  std::optional<tasks::ExecutionPlan> plan;
  std::optional<tasks::TaskContract> task_contract;
  bool plan_approved = false;
  std::optional<std::string> org_id;
  std::vector<DelegationRecord> delegations;
  bool operator==(const ConversationSnapshot&) const;
};
constexpr auto record_fields(record::of<ConversationSnapshot>) {
  using R = ConversationSnapshot;
  using record::field;
  return record::describe<R>(
      "ConversationSnapshot", field("meta", &R::meta), field("api_messages", &R::api_messages),
      field("ui_messages", &R::ui_messages), field("rolling_summary", &R::rolling_summary),
      field("decision_log", &R::decision_log, record::default_value),
      field("summary_chunks", &R::summary_chunks, record::default_value),
      field("escalation_history", &R::escalation_history, record::default_value),
      field("dev_context", &R::dev_context, record::default_value),
      field("work_session", &R::work_session, record::default_value),
      field("parent_conversation", &R::parent_conversation, record::default_value),
      field("plan", &R::plan, record::default_value), field("task_contract", &R::task_contract, record::default_value),
      field("plan_approved", &R::plan_approved, record::default_value),
      field("org_id", &R::org_id, record::skip_if_none, record::default_value),
      field("delegations", &R::delegations, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(ConversationSnapshot);

// A saved snapshot keeps the last this many delegation results.
inline constexpr std::size_t kSnapshotDelegationLimit = 200;

// One snapshot read from a whole text: a snapshot file, or the copy kept with a checkpoint. The
// reader error of the text road (with its position) on failure.
Result<ConversationSnapshot> conversation_snapshot_from_json(std::string_view text);

// The snapshot of `id`; nothing for an invalid id or a missing, unreadable or unparsable file
// (nothing is logged).
std::optional<ConversationSnapshot> load_conversation_snapshot(std::string_view id);

// Writes the snapshot named by its meta's id: compact, secrets masked (also those its calls'
// arguments carry in named fields, secret_guard::mask_named_secret_arguments, so a key the model
// set is kept in no conversation file), atomically, under the process-wide save lock; then the
// full-text row (of the masked form) and the pending UI file are updated. The first
// error met is returned as its text and the previous file stays.
Result<void> save_conversation_snapshot(const ConversationSnapshot& snapshot);

// Removes the snapshot file (WARN "删除会话文件失败: {}" when that fails), the full-text row, the
// pending UI file and the delegation file; each step runs whatever happened before. Nothing for
// an invalid id.
void delete_conversation(std::string_view id);

// Places the conversation store's neighbours may fill: the full-text index row and the pending
// UI-message side file. Empty until their owners install them; each may be called from any thread.
struct ConversationStoreHooks {
  std::function<void(const ConversationSnapshot&)> index_conversation;
  std::function<void(std::string_view id)> remove_conversation_from_fts;
  // Drops the lines of these message ids from the pending UI file (removing an empty file).
  std::function<void(std::string_view id, const std::vector<std::string>& msg_ids)> prune_ui_messages;
  std::function<void(std::string_view id)> remove_ui_messages;
};
void install_conversation_store_hooks(ConversationStoreHooks hooks);

}  // namespace zelt::conversation

namespace zelt::record {

// A summary chunk's archive id: a text, or null (as older builds wrote it) for none.
template <>
struct Codec<conversation::ArchiveId> {
  static bool read(TextReader& r, conversation::ArchiveId& out) {
    if (r.peek_ws() == 'n') {
      out.clear();
      return read_null(r);
    }
    return Codec<std::string>::read(r, out);
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, conversation::ArchiveId& out) {
    const NodeKind kind = node_kind(v);
    if (kind == NodeKind::null || kind == NodeKind::empty) {
      out.clear();
      return true;
    }
    return Codec<std::string>::read(c, v, out);
  }
  static void write(TextWriter& w, const conversation::ArchiveId& v) { w.string(v); }
  template <class J>
  static void write(J& out, const conversation::ArchiveId& v) {
    set_string(out, v);
  }
};

}  // namespace zelt::record
