## The agent server's web API: refusals, the errors of the vault routes, temporary files.

server-unauthorized-login = Unauthorized, please sign in
server-err-missing-id = Missing id
server-err-vault-entry-not-found = Vault entry not found
server-err-empty-password = Password cannot be empty
server-err-invalid-scope = Invalid scope (all/detected/ids/kind; ids/kind must not be empty)
server-err-missing-backup = Missing backup content
server-err-missing-export = Missing export file content
server-err-vault-empty = Vault is empty; nothing to back up
server-temp-create-failed = Failed to create a temporary file: { $error }
server-temp-write-failed = Failed to write the temporary file: { $error }
server-vault-export-read-failed = Failed to read the export: { $error }

# Memory API
server-err-empty-summary = Summary cannot be empty
server-err-entry-not-found = Entry not found
server-err-empty-ids = ids is empty

# IDE channel chats
server-ws-queued = Queued
server-ws-queue-full = Queue is full; wait for the current turn to finish
server-err-ai-disabled = AI is disabled
server-err-config-incomplete = AI configuration is incomplete; configure an API first
server-err-driver-exited = AI driver thread exited; reconnect the session
server-err-host-injected = This session is driven by an injected host; the connection cannot poll
server-err-ide-outbound = IDE outbound queue is full or disconnected
server-err-confirm-timeout = Confirmation timed out

# Approval tickets over HTTP
server-ticket-no-project = No project root configured
server-ticket-invalid = Invalid ticket query
server-ticket-not-found = Ticket not found
server-ticket-too-large = Decision request body is too large
server-ticket-in-flight = This ticket is already being processed
server-ticket-not-pending = Ticket is no longer waiting for approval
server-ticket-old = This ticket has no call_id and can only be handled in the desktop session
server-ticket-no-session = Ticket belongs to a desktop or expired session; handle it in the desktop app
server-ticket-session-idle = This session has no pending confirmation (ticket may be stale)
server-ticket-channel-closed = Session command channel is closed

# Teams over HTTP
server-team-err-invalid = Invalid team request
server-team-err-not-found = Team not found
server-team-err-conflict = Team request conflict
server-team-err-locked = Team admin lock is busy; try again later
server-team-err-invalid-body = Invalid request body
server-team-err-delete-requires-yes = Deleting a team requires yes=true (it only moves to .zelt-agent/org/.trash/ and can be restored)
server-team-err-audit-create-failed = Team created, but the audit entry failed
server-team-err-audit-update-failed = Team updated, but the audit entry failed

# Automation hook API
server-err-invalid-body = Invalid request body
server-err-job-not-found = Job not found or expired
server-err-missing-job-id = Missing job_id

# Tasks API
server-err-missing-task = Missing task
server-err-invalid-task-spec = Name is required, and provide either Prompt or workflow_id
server-err-task-not-found = Task not found
server-err-task-not-active = Cannot run now (task missing or disabled; enable it first)
server-err-task-not-running = Task is not running
server-err-missing-run-id = Missing run_id
server-err-notification-closed = Notification missing or already closed
server-err-notification-not-retryable = Notification missing or not retryable
server-err-notification-not-found = Notification not found
server-err-pending-confirm-not-found = Pending confirmation not found
server-err-unknown-action = Unknown action
server-err-missing-candidate-id = Missing candidate id
server-self-evo-l2-failed = L2 task failed: { $error }
server-self-evo-unknown-action = Unknown action: { $action } (use promote / reject / rollback / l2)
