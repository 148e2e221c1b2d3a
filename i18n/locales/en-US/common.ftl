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
common-core-status-delegation-running = ⏳ Delegation running ({ $count }): { $names }
common-core-deleg-paused-heading = delegation { $agent } paused (at your request; resumable)
common-core-status-rejected-stopped = You rejected { $tool }; the turn stopped.
common-core-status-rejected-tool = You rejected { $tool }; { $remaining } more tool calls go on.
common-core-status-waiting-approval = ⏳ Awaiting approval: { $summary } ({ $count })
common-core-status-trust-granted = ✅ { $name } is trusted for this session; its low-risk calls no longer ask
common-core-status-reject-stale = The call to reject is no longer waiting (it may have run, or its batch was closed).
common-core-remote-abort-requested = ⏹ Stopping the running turn…
common-core-watchdog-abort-chosen = ⏹ Aborting the slow tool; this turn stops.
common-core-watchdog-continue-chosen = ⏳ Keeping on waiting for the tool.

## The "/status" report: one line per fact of the session, and the words of its states.

common-core-status-agent-line = Agent: { $name } ({ $id })
common-core-status-topic-line = Topic: { $topic }
common-core-status-turn-line = Turns: { $turn }
common-core-status-plan-line = Plan: { $state }
common-core-status-plan-mode-line = Plan mode: { $state }
common-core-status-pending-tools-line = Tools awaiting confirmation: { $count }
common-core-status-memory-line = Memory: { $enabled }
common-core-status-context-chars-line = Context: { $chars } characters
common-core-status-plan-pending = awaiting approval
common-core-status-plan-approved = approved
common-core-status-on = on
common-core-status-off = off

## The gateway "/status" report: what a chat without a session learns of the running agent.

common-core-gateway-running = The agent is running.
common-core-gateway-ai-enabled = AI enabled: { $enabled }
common-core-gateway-dreaming = Dreaming: { $state }
common-core-gateway-mcp = MCP enabled: { $enabled }
common-core-gateway-memory-blocks = Memory blocks: { $chunks } chunks, { $spill } spilled results

## Empty replies: what the conversation shows when the model answered with nothing.

common-core-reply-empty = The model returned an empty reply. Please try again, or rephrase the request.
common-core-reply-filtered = The reply was withheld by the provider's content filter. Please rephrase the request.
common-core-reply-truncated = The reply hit the output limit before any text arrived. Ask for a shorter answer, or raise the output limit.

## Tool open notices: what the conversation shows when the user opens a tool for the turn, the session or for good.

common-tool-open-notice-turn = ✅ Tool `{ $tool }` is available for this turn (explicit user instruction); confirmation policy is unchanged.
common-tool-open-notice-session = ✅ Tool `{ $tool }` is available for this session (current project); it expires on restart or project switch.
common-tool-open-notice-always = ✅ Tool `{ $tool }` is now available long-term (all agents, including future ones; all projects). High-risk tools still ask for confirmation; revoke in Settings → Tool grants.

## Slash commands: one line per command of the catalogue, the help text and the terminal's extra lines.

common-core-slash-start = Welcome and the full command guide
common-core-slash-help = All commands and quick prefixes
common-core-slash-status = Run status (agent, topic, plan)
common-core-slash-agent = Switch agent (for example developer)
common-core-slash-agents = List the available agents
common-core-slash-org = Show, bind or unbind the session's org (where usage and budget are charged)
common-core-slash-team = Manage teams (remote write commands need team.remote_admin_*)
common-core-slash-room = Team task room (after binding an org in chat: /bind <work item>, /unbind to leave)
common-core-slash-clear = Clear the current conversation
common-core-slash-new = Start a new topic
common-core-slash-delete = Delete a topic's record
common-core-slash-abort = Abort the tool batch waiting for confirmation
common-core-slash-compact = Compress the memory now
common-core-slash-dreaming = Dreaming sweep (memory consolidation)
common-core-slash-plan = Show, approve or reject the execution plan
common-core-slash-planmode = Plan mode on or off (plan first, then act)
common-core-slash-mcp = MCP connection status or reload
common-core-slash-pair = List, approve or reject remote private-chat pairings
common-core-slash-skill = List, install or load skills
common-core-slash-tools = Reload tool plug-ins, open the market, install one
common-core-slash-workflow = List, install or sync workflow packs
common-core-slash-steer = Steer a running turn (added before the next tool)
common-core-slash-config = Reload the configuration from disk
common-core-slash-continue = Resume the suspended main line of work
common-core-slash-resume = Restore an unfinished turn locally (does not run it on)
common-core-slash-fork = Copy the current topic as a branch (the source stays as it is)
common-core-slash-journal = List or run the journal cleanup (lists only by default)
common-core-slash-context = Context state, session decisions and summary sources (local, read-only)
common-core-slash-cost = This session's usage, cost and budget (local, read-only)
common-core-slash-topics = List recent topics
common-core-slash-checkpoint = List, create or preview checkpoints (rolling back asks through a tool)
common-core-slash-mode = Permission Auto mode (per project; L4 is never automatic)
common-core-slash-delegate = Allow or forbid sub-agent delegation in this session
common-core-slash-search = Full-text search over past conversations of every topic
common-core-slash-allow-tool = Open an undisclosed tool explicitly (this turn by default; always for good)
common-core-slash-revoke-tool = Revoke a long-term tool grant
common-core-slash-tool-grants = List the long-term tool grants
common-core-help-welcome-title = Welcome. Type a message to chat, or use the commands below.
common-core-help-special-prefix-header = Quick prefixes:
common-core-help-prefix-plan = ? <question> — plan only, change nothing
common-core-help-prefix-steer-bang = ! <text> — steer the running turn at once
common-core-help-prefix-steer = >> <text> — steer the running turn before its next tool
common-core-help-prefix-abort-steer = !! <text> — abort the running turn and start over with the text
common-core-help-prefix-abort = 6 — abort the tool batch waiting for confirmation
common-core-help-prefix-telegram = In Telegram, tap a command in the menu or type it with its slash
common-core-help-plan-header = When a plan waits for review:
common-core-help-plan-approve = /plan approve — run the plan
common-core-help-plan-reject = /plan reject — drop the plan
common-core-help-tool-confirm-header = When a tool waits for confirmation:
common-core-help-tool-confirm-body = reply 1 allow · 2 reject · 3 allow all · 4 reject all · 5 trust this tool · 6 abort · 7 trust all
common-core-help-slash-header = Commands:
common-core-help-footer = Commands are case-sensitive; a mistyped command gets one suggestion.
common-core-cli-extra = In the terminal: /exit or Ctrl-D leaves; Ctrl-C stops the running turn.

## Tool batch notices: what the conversation shows while the calls of one model reply run.

common-core-loop-reading = 📖 Reading (one after another, the IDE is connected): { $labels }
common-core-loop-parallel-read = 📖 Reading in parallel: { $labels }
common-core-loop-parallel-io = 🌐 Running in parallel: { $labels }
common-core-loop-abort-wait = ⏹ Stopped waiting for the tools; the turn goes on with what is there.
common-core-loop-tool-timeout = ⏱ { $tool } did not return in time and was given up.
common-core-loop-running-tool = ⚙️ Running: { $label }

## Tool call descriptions: what the progress and plan displays say a call does.
common-core-git-log = View the commit history
common-core-git-set-remote = ⚠ Set remote { $name } → { $url }
common-core-git-init = Initialise a git repository
common-core-git-diff = View the changes
common-core-forge-get = View forge item { $target }
common-core-forge-list = List forge items ({ $kind })
common-core-forge-assign = Claim / assign forge item { $target }
common-core-forge-new-milestone = New milestone: { $title }
common-core-forge-new-issue = New issue: { $title }
common-core-forge-comment = Comment on forge item { $target }
common-core-forge-set-state = Close or reopen forge item { $target }
common-core-forge-create-pr = New PR/MR "{ $title }" ({ $head } → { $base })
common-core-forge-edit = Edit { $target }: { $what }
common-core-forge-what-title-body = title and body
common-core-forge-what-title-body-clear = title and body (**body cleared**)
common-core-forge-what-body = body (title unchanged)
common-core-forge-what-body-clear = body (**cleared**)
common-core-forge-what-title = title (body unchanged)
common-core-forge-what-nothing = (nothing given)
common-core-forge-create-repo = ⚠ Create a **new remote repository**: { $ns } / { $name } ({ $vis })
common-core-forge-origin = ; and point the local origin at it
common-core-forge-server-note = (the server follows the project's remote and credentials)
common-core-forge-delete = ⚠ **Delete** { $target } "{ $title }" (**irreversible**)
common-core-backup-list = List backup snapshots
common-core-backup-cleanup-all = ⚠ Delete **all** backup snapshots (the whole .zelt-agent/backups/ folder)
common-core-backup-cleanup-path = ⚠ Delete backup snapshot { $path }
common-core-backup-cleanup = Clean up backup snapshots
common-core-backup-restore = ⚠ Restore { $path } from a backup (overwrites the current file)
common-core-db-query = Read-only database query
common-core-db-write = ⚠ Database write: { $sql }
common-core-document-save = Save the current document
common-core-document-export = Export the document ({ $format })
common-core-self-config-get = Read the AI configuration (keys masked)
common-core-self-config-audit = View the self-configuration audit log
common-core-self-config-update = ⚠ Change the AI's own configuration { $path }
common-core-profile-api = ⚠ Change the API profile (model / address / key)
common-core-profile-reset-soul = ⚠ Reset the agent persona
common-core-profile-agent-soul = ⚠ Change the agent persona
common-core-tool-mcp-read = MCP read { $server }/{ $tool }
common-core-tool-mcp-write = MCP write { $server }/{ $tool }
common-core-tool-mcp-app = MCP app control { $server }/{ $tool }
common-core-tool-mcp-shell = MCP command { $server }/{ $tool }
common-core-tool-mcp-web = MCP web search { $server }/{ $tool }
common-core-tool-shell = Run: { $command }
common-core-tool-compose-email = Open the mail client → { $to }
common-core-tool-notebook-run = Run or interrupt notebook code
common-core-tool-notebook-modify = Change a notebook
common-core-tool-request-directory = Request folder access: { $path }
common-core-tool-request-reason = {" "}— { $reason }
common-core-tool-request-permission = Request permission: { $policy } ({ $label })
common-core-tool-request-session-only = {" "}(this session only)
common-core-tool-read = Read { $path }
common-core-tool-modify = { $tool }: change content
common-core-tool-web = Web search: { $query }
common-core-tool-open-file = Open { $path }
common-core-tool-write = Write { $path }
common-core-tool-send-email-subject = Send mail to { $to } · subject: { $subject }
common-core-tool-send-email = Send mail to { $to }
common-core-tool-check-email = Check unread IMAP mail
common-core-tool-open-project = Open project { $path }
common-core-tool-download-email = Download attachment { $attachment } of mail UID { $uid }
common-core-tool-generic = Run tool { $tool }
common-core-tool-unknown = Unknown tool { $tool }

## Task board lines of tool calls and the step notices after their results.
common-task-read-file = 📖 Read { $path }
common-task-write-file = ✏️ Write { $path }
common-task-list-directory = 📂 List { $path }
common-task-search-files = 🔍 Search files: { $query }
common-task-memory-search = 🧠 Search memory: { $query }
common-task-web-search = 🌐 Web: { $query }
common-task-shell = 💻 Run: { $command }
common-task-delegate = 🤝 Delegate to { $agent }
common-task-git-diff = 📝 View changes
common-task-git-log = 📜 View commit history
common-task-diagnostics = 🩺 Check diagnostics
common-task-analyze-docs = 🧩 Analyse document structure
common-task-run-tests = 🧪 Run tests
common-task-notebook-edit = 📓 Edit notebook
common-task-notebook-run = ▶️ Run notebook
common-core-step-done = ✅ Done: { $label }
common-core-step-done-next = ✅ Done: { $label } → next: { $next }
common-core-step-failed = ❌ Failed: { $label } ({ $detail })

## Delegation control: the replies to list, steer, stop, pause and resume.

common-core-deleg-need-id = { $action } needs a delegation_id
common-core-deleg-no-active = No delegation is running.
common-core-deleg-no-paused = No paused delegation to resume.
common-core-deleg-not-found = No running delegation `{ $id }` (it may have ended).
common-core-deleg-pause-all = Paused { $count } delegation(s); they can be resumed.
common-core-deleg-pause-none = No delegation was paused.
common-core-deleg-pause-requested = Paused delegation `{ $id }`; it can be resumed.
common-core-deleg-resume-all = Resumed { $count } delegation(s).
common-core-deleg-resume-errors = { " " }{ $count } could not be resumed:{ " " }
common-core-deleg-resume-missing-long = No paused delegation `{ $id }` to resume: the list action shows the delegation_id of each paused one.
common-core-deleg-resume-missing = No paused delegation `{ $id }`.
common-core-deleg-resume-note = Resumed: carry on from where you stopped; do not redo finished work.
common-core-deleg-resumed = ▶️ Resumed delegation `{ $key }` (attempt { $attempt }/{ $max }, budget reset). Checkpoint: { $checkpoint }
common-core-deleg-resuming = ▶️ resuming
common-core-deleg-steer-injected = Correction sent to delegation `{ $key }`.
common-core-deleg-steer-missing = No running delegation `{ $id }`; the correction was not sent.
common-core-deleg-stop-requested = Stopping delegation `{ $id }`.
common-core-deleg-unknown = Unknown delegation action: { $action } (list, steer, stop, pause, resume, pause_all, resume_all)

## The panel's language menu.
common-menu-language = Language
common-locale-zh-cn = 简体中文
common-locale-en-us = English
common-status-locale-changed = Interface language changed
