## The language choice: each installed language with how much of it is translated.

common-locale-label = Language
common-locale-status-complete = Complete
common-locale-status-partial = Partly translated ({ $percent }%)
common-locale-status-missing = Not translated

## Session notices: what an idle session answers when a command finds nothing to act on.

common-core-status-no-active-turn = No turn is running.
common-core-status-no-pending-approve = Nothing is waiting for approval.
common-core-status-no-pending-reject = Nothing is waiting to be rejected.

## Session status lines: a rejected tool call, a finished delegation.

common-core-status-delegation-done = The delegated task is finished.
common-core-status-rejected-stopped = You rejected { $tool }; the turn stopped.
common-core-status-rejected-tool = You rejected { $tool }; { $remaining } more tool calls go on.

## Tool open notices: what the conversation shows when the user opens a tool for the turn, the session or for good.

common-tool-open-notice-turn = ✅ Tool `{ $tool }` is available for this turn (explicit user instruction); confirmation policy is unchanged.
common-tool-open-notice-session = ✅ Tool `{ $tool }` is available for this session (current project); it expires on restart or project switch.
common-tool-open-notice-always = ✅ Tool `{ $tool }` is now available long-term (all agents, including future ones; all projects). High-risk tools still ask for confirmation; revoke in Settings → Tool grants.

## Tool batch notices: what the conversation shows while the calls of one model reply run.

common-core-loop-reading = 📖 Reading (one after another, the IDE is connected): { $labels }
common-core-loop-parallel-read = 📖 Reading in parallel: { $labels }
common-core-loop-parallel-io = 🌐 Running in parallel: { $labels }
common-core-loop-abort-wait = ⏹ Stopped waiting for the tools; the turn goes on with what is there.
common-core-loop-tool-timeout = ⏱ { $tool } did not return in time and was given up.
common-core-loop-running-tool = ⚙️ Running: { $label }
