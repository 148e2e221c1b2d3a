// The operations that change a session's task board: top-level tasks and their children, status
// changes, the board's conversation, the turn's archive at its start and its close at its end,
// clearing finished work and removing a conversation's tasks. Each takes the board's lock for its
// whole look-up and change, releases it and then saves (task_board_store.hpp), so a persistent
// board keeps its file current. An id that matches no task changes and saves nothing. Any thread;
// the caller must not hold the board's lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "ai/tasks/task_board_handle.hpp"
#include "base/time.hpp"

namespace zelt::tasks {

// The id and title of a conversation turn's root entry, under which tool calls, subtasks and
// delegations hang.
inline constexpr std::string_view kChatTurnTaskId = "chat_turn";
inline constexpr std::string_view kChatTurnTaskTitle = "对话回合";

// The reason a block without one stores.
inline constexpr std::string_view kDefaultBlockReason = "等待依赖或人工处理";

// Appends a Pending top-level task of `conversation_id` (kept even when empty) unless a top-level
// task has `id` already.
void add_board_task(const BackgroundTaskBoard& board, std::string_view id, std::string_view title,
                    std::string_view conversation_id, const base::WallClock& clock = base::system_wall_clock());

// Begins task `id` in `conversation_id`: restores that conversation's statuses from the file,
// archives (Obsolete, children too) the tasks of every other conversation when the board switches
// from another one, makes the board active in the conversation and adds the task when no
// top-level task has the id.
void switch_board_conversation(const BackgroundTaskBoard& board, std::string_view title, std::string_view id,
                               std::string_view conversation_id,
                               const base::WallClock& clock = base::system_wall_clock());

// Makes `conversation_id` current without archiving, restoring its statuses; nothing when it is
// current already.
void set_board_conversation(const BackgroundTaskBoard& board, std::string_view conversation_id,
                            const base::WallClock& clock = base::system_wall_clock());

// Status setters on the first task with `id` (any earlier reason dropped).
void start_board_task(const BackgroundTaskBoard& board, std::string_view id,
                      const base::WallClock& clock = base::system_wall_clock());
// Completed, with `detail` the result (untrimmed).
void set_board_task_result(const BackgroundTaskBoard& board, std::string_view id, std::string_view result,
                           const base::WallClock& clock = base::system_wall_clock());
// Failed with the reason (untrimmed).
void apply_board_task_update(const BackgroundTaskBoard& board, std::string_view id, std::string_view reason,
                             const base::WallClock& clock = base::system_wall_clock());
// Blocked with the reason trimmed, kDefaultBlockReason when that leaves nothing.
void block_board_task(const BackgroundTaskBoard& board, std::string_view id, std::string_view reason,
                      const base::WallClock& clock = base::system_wall_clock());
// Replaces the detail of the first task with `id` (untrimmed); its status stays.
void set_board_task_detail(const BackgroundTaskBoard& board, std::string_view id, std::string_view detail,
                           const base::WallClock& clock = base::system_wall_clock());
void obsolete_board_task(const BackgroundTaskBoard& board, std::string_view id,
                         const base::WallClock& clock = base::system_wall_clock());

// Adds (InProgress, in the board's current conversation) or refreshes (title, InProgress) the
// child `child_id` of the top-level task `parent_id` (of the current conversation first, else of
// any). A parent keeps at most 50 children, dropping its oldest. A missing parent is logged and
// changes nothing.
void sync_background_task_board(const BackgroundTaskBoard& board, std::string_view parent_id,
                                std::string_view child_id, std::string_view title,
                                const std::optional<std::string_view>& assignee,
                                const base::WallClock& clock = base::system_wall_clock());

// Completes every child whose title contains the trimmed text or lies within it (an empty title
// always matches), with `result` as detail when it is not empty. A blank text does nothing.
void complete_board_tasks_by_title(const BackgroundTaskBoard& board, std::string_view text, std::string_view result,
                                   const base::WallClock& clock = base::system_wall_clock());

// Removes finished (Completed, Failed, Blocked) children, then every top-level task left without
// children.
void clear_completed_board_tasks(const BackgroundTaskBoard& board,
                                 const base::WallClock& clock = base::system_wall_clock());

// Keeps only the top-level tasks of other, named conversations; the board turns inactive.
void remove_board_tasks(const BackgroundTaskBoard& board, std::string_view conversation_id,
                        const base::WallClock& clock = base::system_wall_clock());

// At the start of a user turn: the open children of the conversation's "chat_turn" entries turn
// Obsolete, the entry itself Pending (unless Pending or InProgress), with an empty detail and
// unfolded. Always saves.
void archive_turn_board_tasks(const BackgroundTaskBoard& board, std::string_view conversation_id,
                              const base::WallClock& clock = base::system_wall_clock());

// At the end of a turn: the board turns inactive and every InProgress task or child Unconfirmed.
// Always saves; gives the number of tasks turned Unconfirmed.
std::size_t close_turn_board_tasks(const BackgroundTaskBoard& board,
                                   const base::WallClock& clock = base::system_wall_clock());

}  // namespace zelt::tasks
