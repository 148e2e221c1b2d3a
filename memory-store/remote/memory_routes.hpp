// The routes of the memory API: the paths another agent server serves under /api/memory/ and the
// method of each. The remote memory client sends to these and the server's memory routes answer
// them, so both sides take the paths from this one table.
#pragma once

#include <array>
#include <string_view>

namespace zelt::memory_store::routes {

inline constexpr std::string_view kUpsertChunk = "/api/memory/upsert-chunk";
inline constexpr std::string_view kUpsertChunksBatch = "/api/memory/upsert-chunks-batch";
inline constexpr std::string_view kClearProject = "/api/memory/clear-project";
inline constexpr std::string_view kSearch = "/api/memory/search";
inline constexpr std::string_view kSpillWithFile = "/api/memory/spill-with-file";
inline constexpr std::string_view kFetchSpill = "/api/memory/fetch-spill";
inline constexpr std::string_view kFetchSpillByHash = "/api/memory/fetch-spill-by-hash";
inline constexpr std::string_view kFindFileSpill = "/api/memory/find-file-spill";
inline constexpr std::string_view kRecentSpilledFiles = "/api/memory/recent-spilled-files";
inline constexpr std::string_view kInvalidateFileSpills = "/api/memory/invalidate-file-spills";
inline constexpr std::string_view kNotes = "/api/memory/notes";
inline constexpr std::string_view kNotesSearch = "/api/memory/notes/search";
inline constexpr std::string_view kNotesByType = "/api/memory/notes/by-type";
inline constexpr std::string_view kNotesRecentFiltered = "/api/memory/notes/recent-filtered";
inline constexpr std::string_view kNotesSupersede = "/api/memory/notes/supersede";
inline constexpr std::string_view kNotesClear = "/api/memory/notes/clear";
inline constexpr std::string_view kRecall = "/api/memory/recall";
inline constexpr std::string_view kRecallCount = "/api/memory/recall/count";
// POST adds an entry; GET lists, ranks or searches (query members limit, offset, order, query,
// project_root).
inline constexpr std::string_view kKnowledge = "/api/memory/knowledge";
inline constexpr std::string_view kKnowledgeUpdate = "/api/memory/knowledge/update";
inline constexpr std::string_view kKnowledgeDelete = "/api/memory/knowledge/delete";
inline constexpr std::string_view kKnowledgeDeleteBatch = "/api/memory/knowledge/delete-batch";
inline constexpr std::string_view kWorklog = "/api/memory/worklog";
inline constexpr std::string_view kWorklogRecent = "/api/memory/worklog/recent";
inline constexpr std::string_view kDreamStaging = "/api/memory/dreaming/staging";
inline constexpr std::string_view kDreamStagingPending = "/api/memory/dreaming/staging/pending";
inline constexpr std::string_view kDreamStagingMark = "/api/memory/dreaming/staging/mark";
inline constexpr std::string_view kDreamPromotions = "/api/memory/dreaming/promotions";
inline constexpr std::string_view kDreamPromotionsList = "/api/memory/dreaming/promotions/list";
inline constexpr std::string_view kMetaGet = "/api/memory/meta/get";
inline constexpr std::string_view kMeta = "/api/memory/meta";
inline constexpr std::string_view kStatus = "/api/memory/status";
inline constexpr std::string_view kAutoCleanup = "/api/memory/auto-cleanup";
// POST runs a forced dreaming sweep (no body read); GET answers the dreaming status text.
inline constexpr std::string_view kDreamSweep = "/api/memory/dreaming/sweep";
inline constexpr std::string_view kDreamStatus = "/api/memory/dreaming/status";

struct Route {
  std::string_view method;  // "GET" or "POST"
  std::string_view path;
};

// Every route of the memory API, as the server registers them.
inline constexpr std::array kAllRoutes = {
    Route{"POST", kUpsertChunk},        Route{"POST", kUpsertChunksBatch},  Route{"POST", kClearProject},
    Route{"POST", kSearch},             Route{"POST", kSpillWithFile},      Route{"POST", kFetchSpill},
    Route{"POST", kFetchSpillByHash},   Route{"POST", kFindFileSpill},      Route{"POST", kRecentSpilledFiles},
    Route{"POST", kInvalidateFileSpills}, Route{"POST", kNotes},            Route{"POST", kNotesSearch},
    Route{"POST", kNotesByType},        Route{"POST", kNotesRecentFiltered}, Route{"POST", kNotesSupersede},
    Route{"POST", kNotesClear},         Route{"POST", kRecall},             Route{"POST", kRecallCount},
    Route{"POST", kKnowledge},          Route{"GET", kKnowledge},           Route{"POST", kKnowledgeUpdate},
    Route{"POST", kKnowledgeDelete},    Route{"POST", kKnowledgeDeleteBatch}, Route{"POST", kWorklog},
    Route{"POST", kWorklogRecent},      Route{"POST", kDreamStaging},       Route{"POST", kDreamStagingPending},
    Route{"POST", kDreamStagingMark},   Route{"POST", kDreamPromotions},    Route{"POST", kDreamPromotionsList},
    Route{"POST", kMetaGet},            Route{"POST", kMeta},               Route{"GET", kStatus},
    Route{"POST", kAutoCleanup},        Route{"POST", kDreamSweep},         Route{"GET", kDreamStatus},
};

}  // namespace zelt::memory_store::routes
