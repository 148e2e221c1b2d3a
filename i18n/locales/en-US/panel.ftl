## The desktop panel: the top row, the page host, the agent client's messages, the close dialog and
## the Models page.

## Top row and page host

agent-Panel-app-chat = Chat
agent-Panel-app-models = Models
agent-Panel-app-souls = Souls
agent-Panel-app-perms = Permissions
agent-Panel-app-keys = Keys
agent-Panel-app-search = Search
agent-Panel-app-skills = Skills
agent-Panel-app-tools = Tools
agent-Panel-app-board = Board
agent-Panel-app-tasks = Tasks
agent-Panel-app-ext = Extensions
agent-Panel-app-memory = Memory
agent-Panel-app-knowledge = Knowledge
agent-Panel-app-channels = Channels
agent-Panel-app-email = Email
agent-Panel-app-connect = Connect
agent-Panel-app-files = Files
agent-Vault-render-vault = Vault
agent-Panel-app-quit = Quit
agent-Panel-app-loaded = Configuration loaded
agent-Panel-app-load-failed = Could not load the configuration:

## Agent client

zelt-agent-panel-http-status = The agent answered HTTP { $status }
zelt-agent-panel-http-connect-failed = Cannot reach the agent: { $error }
zelt-agent-panel-http-parse-failed = The agent's configuration is not valid JSON: { $error }
zelt-agent-panel-http-save-failed = Saving failed: { $error }
zelt-agent-panel-http-save-failed-plain = Saving failed
zelt-agent-panel-http-op-failed-plain = The operation failed
zelt-agent-panel-http-test-failed-plain = The test failed
zelt-agent-panel-http-test-ok-plain = The test succeeded
zelt-agent-panel-http-install-failed-plain = The installation failed
zelt-agent-panel-http-generate-failed-plain = Generating the keys failed
zelt-agent-panel-http-no-job-id = The agent started no chat job
zelt-agent-panel-http-workflow-sync-failed = Workflow sync failed
zelt-agent-panel-http-mcp-install-failed = MCP pack install failed

## Close dialog

agent-Window-host-close-zelt-agent = Close Zelt Agent
agent-Window-host-after-closing-the-window-zelt-agent-serve-will = After the window closes, should the zelt-agent serve background service keep running?
agent-Window-host-close-window-only = Close the window only
agent-Window-host-close-and-stop-serve = Close and stop the service
agent-Vault-render-cancel = Cancel
agent-Window-host-remember-this-choice = Remember this choice
agent-Window-host-tip-the-window-close-button-minimizes-to-tray-use = Tip: with a system tray, the window's close button minimises the panel to the tray; use Quit to exit.

## Save and reload row

agent-config-save-config = Save configuration
agent-config-reload = Reload
agent-config-saved = Configuration saved
agent-config-save-failed = Saving failed: { $error }
agent-config-reloaded = Configuration reloaded
agent-config-load-failed = Loading failed: { $error }

## Models page

agent-config-model-title = Models and API profiles
agent-config-enable-ai = Enable AI
agent-config-switch-mode = API switching
agent-config-mode-auto = Automatic
agent-config-mode-manual = Manual
agent-config-current-profile = Current
agent-config-set-current = Use this one
agent-config-delete = Delete
agent-config-add-api-profile = Add API profile
agent-config-field-name = Name
agent-config-field-model = Model
agent-config-gemini-native = Native Gemini API
agent-config-enable-profile = Enable this profile
agent-config-field-priority = Priority
agent-config-test-connection = Test connection

## Text field menu

zelt-agent-panel-copy = Copy
zelt-agent-panel-cut = Cut
zelt-agent-panel-delete = Delete
zelt-agent-panel-paste = Paste
zelt-agent-panel-select-all = Select all
zelt-agent-panel-copy-all = Copy all

## Settings forms and choice lists

zelt-agent-panel-schema-no-fields = The group { $group } has no settings.
agent-config-tools-shell-backend = Terminal backend
agent-config-tools-transport = Transport
agent-config-email-tls-mode = Encryption
agent-config-email-tls-none = None
agent-config-tools-max-tier = Highest tool tier
agent-config-tools-profile = Task profile
agent-config-tools-profile-standard = Standard
agent-config-tools-profile-long = Long-running
agent-config-tools-plan-auto = Automatic
agent-config-tools-plan-explore = Explore first
agent-config-tools-plan-execute = Execute directly
agent-config-agents-tone = Tone
agent-config-agents-tone-balanced = Balanced
agent-config-agents-tone-formal = Formal
agent-config-agents-tone-casual = Casual
agent-config-agents-tone-technical = Technical
agent-config-agents-tone-friendly = Friendly
agent-config-agents-edit = Agent to edit
agent-config-agents-builtin-assistant = Assistant
agent-config-agents-builtin-developer = Developer
agent-config-agents-builtin-editor = Editor
agent-config-agents-builtin-ops = Operations
agent-config-search-fetch-backend = Page fetching
agent-config-search-fetch-native = Built-in
agent-config-search-fetch-deep-seek = DeepSeek
agent-config-search-default-platform = Default search platform
agent-config-search-provider-duck-duck-go = DuckDuckGo
agent-config-search-provider-brave = Brave
agent-config-search-provider-bing = Bing
agent-config-search-provider-google = Google (custom search)
agent-config-search-provider-serper = Serper
agent-config-search-provider-deep-seek = DeepSeek
agent-config-search-provider-arxiv = arXiv
agent-config-search-provider-semantic = Semantic Scholar
agent-config-search-provider-pub-med = PubMed
agent-config-default-tool-execution = Default tool execution
agent-config-client-tool-calls = Tool calls go to the client
agent-config-server-exec = The server runs the tools
agent-config-fields-tier-limit = Tool tier limit
agent-config-fields-tier-follow = Follow the global setting
agent-config-fields-tier-core = Core
agent-config-fields-tier-extended = Extended
agent-Tools-reviewer = Reviewer
agent-Tools-reviewer-off = Off
agent-Tools-reviewer-high = High-risk changes
agent-Tools-reviewer-always = Always
agent-Tools-dod-strictness = Definition of done
agent-Tools-dod-strictness-off = Off
agent-Tools-dod-strictness-low = Low
agent-Tools-dod-strictness-medium = Medium
agent-Tools-dod-strictness-high = High

## Search page

agent-config-search-title = Web search
agent-config-search-allow-tool = Allow the web search tool
agent-config-search-report = Fault reports
agent-config-search-platforms = Search platforms
agent-config-search-api-keys = API keys
agent-config-search-deep-seek = DeepSeek
agent-config-search-semantic-scholar = Semantic Scholar

## Connect page

agent-config-connect-title = Connection
agent-config-host = Host
agent-config-port = Port
agent-config-mtls-cert = Client certificate (PEM)
agent-config-mtls-key = Client key (PEM)
agent-config-agent-online = ● Agent online
agent-config-agent-offline = ● Agent offline
agent-config-connect-test = Test connection
agent-config-connect-failed = Connection failed: { $error }
zelt-agent-panel-http-unreachable = Cannot reach { $base }
zelt-agent-panel-http-ok-no-token = Connected to { $base } (no token set)
zelt-agent-panel-http-ok-authed = Connected to { $base } (token accepted)
agent-config-version = Version
agent-config-refresh-version = Refresh versions
agent-config-version-load-failed = Could not read the versions: { $error }
agent-config-current-version = Current version: { $version }
agent-config-open-service-log = Open service log
agent-config-open-chat-log = Open chat log
agent-config-open-log-dir = Open log folder
agent-config-stop-serve = Stop background server
agent-config-serve-stopped = Background server stopped
agent-config-serve-not-running = Background server is not running
agent-config-chat-log-hint = The chat log records each turn's request and reply, for finding faults.
agent-config-project-root-title = Project root
agent-config-project-root-hint = Where the agent reads and writes project files; empty means none.
agent-config-browse = Browse…
agent-config-save-project-root = Save project root
agent-config-project-root-saved = Project root saved
agent-config-open-ai-gateway = OpenAI-compatible gateway
agent-config-open-ai-gateway-hint = Other programs can call the agent through this server's OpenAI-compatible API.
agent-config-request-body-hint = A request can choose its tool execution in its body, overriding this default.
agent-config-remote-network = Remote network
agent-config-save-connection = Save connection
agent-config-connection-saved = Connection settings saved
agent-config-save-server-config = Save server configuration
agent-config-server-config-saved = Server configuration saved
agent-config-reload-config = Reload configuration
# Chat page
agent-Workers-cannot-connect-to-zelt-agent-ensure-serve-is-running = Cannot connect to zelt-agent; make sure `zelt-agent serve` is running
zelt-agent-panel-you = You
zelt-agent-panel-api-default = Default profile
zelt-agent-panel-project = Project
zelt-agent-panel-project-root-hint = project folder
zelt-agent-panel-save-project = Save project
zelt-agent-panel-streaming = Streaming
zelt-agent-panel-plan = Plan first
zelt-agent-panel-plan-hint = The agent writes a plan and waits for your approval before it changes anything.
zelt-agent-panel-new-topic = New topic
zelt-agent-panel-refresh-topics = Refresh topics
zelt-agent-panel-new-topic-plus = + New topic
zelt-agent-panel-current-topic = Current topic
zelt-agent-panel-service-logs = Service log
zelt-agent-panel-chat-logs = Chat log
zelt-agent-panel-log-dir = Log folder
zelt-agent-panel-hint-normal = Type a message; Enter sends, Shift+Enter starts a new line
zelt-agent-panel-hint-confirm = Reply 1 allow · 2 deny · 3 allow all · 4 deny all · 5 always · 6 abort · 7 trust all
zelt-agent-panel-send = Send
zelt-agent-panel-stop = Stop
zelt-agent-panel-stop-hint = Ask the agent to stop the running reply
zelt-agent-panel-abort-requested = Stop requested
zelt-agent-panel-abort-failed = Could not stop: { $error }
zelt-agent-panel-no-job-to-stop = There is no job id to stop yet
zelt-agent-panel-http-abort-failed-plain = Stopping failed
zelt-agent-panel-http-confirm-failed-plain = Confirmation failed
zelt-agent-panel-confirm-allow = 1 Allow
zelt-agent-panel-confirm-deny = 2 Deny
zelt-agent-panel-confirm-allow-all = 3 Allow all
zelt-agent-panel-confirm-deny-all = 4 Deny all
zelt-agent-panel-confirm-always = 5 Always allow this tool
zelt-agent-panel-confirm-trust-all = 7 Trust all
zelt-agent-panel-confirm-abort = 6 Abort

## The work pages: keys, task board, tasks, knowledge and project files
agent-config-pages-api-only = API token only
agent-config-pages-tokens-only = Tokens only (no TLS files)
agent-config-pages-tls-only = TLS files only (no tokens)
agent-config-pages-mtls = Mutual TLS (client certificate too)
agent-config-pages-force = Overwrite existing files
agent-config-pages-generate-keys = Generate keys
agent-config-pages-generated = ✅ Keys generated
agent-config-pages-keys-dir = Key folder: { $path }
agent-config-pages-refresh = Refresh
agent-config-pages-board-title = Task board
agent-config-pages-board-summary = { $count } items · { $status }
agent-config-pages-active = In progress
agent-config-pages-idle = Idle
agent-config-pages-col-pending = Pending
agent-config-pages-col-blocked = Blocked
agent-config-pages-col-failed = Failed
agent-config-pages-col-done = Done
agent-config-pages-col-obsolete = Obsolete
agent-config-pages-tasks-title = Tasks
agent-config-pages-run-recovery = Unfinished runs
agent-config-pages-resume-run = Run again
agent-config-pages-toggle = Enable / disable
agent-config-pages-resume = Resume
agent-config-pages-pause = Pause
agent-config-pages-cancel-run = Cancel run
agent-config-pages-run-now = Run now
agent-config-pages-task-meta = id { $id } · agent { $agent } · next run { $next }
agent-config-pages-tasks-hint = Tasks are created and scheduled by the agent; here you run, pause, resume or cancel them.
agent-config-pages-queued = ✅ Run queued
agent-config-pages-paused = ✅ Task paused
agent-config-pages-resumed = ✅ Task resumed
agent-config-pages-cancel-requested = ✅ Cancel requested
agent-config-pages-toggled = ✅ Task switched
agent-config-pages-knowledge-title = Knowledge
agent-config-pages-summary = Summary
agent-config-pages-detail = Detail
agent-config-pages-add = Add
agent-config-pages-knowledge-added = ✅ Knowledge added
agent-config-pages-knowledge-updated = ✅ Knowledge updated
agent-config-pages-knowledge-deleted = ✅ Knowledge deleted
agent-config-pages-edit-summary = Summary of #{ $id }
common-menu-edit = Edit
common-save-dialog = Save
common-cancel = Cancel
agent-config-pages-browse-project = Browse project
agent-config-pages-path = Path
agent-config-pages-open = Open
agent-config-pages-save-file = Save file
agent-config-pages-saved = ✅ Saved
agent-config-pages-loaded = ✅ Loaded
## Update prompts and the online update row.
zelt-agent-panel-new-version = New version { $version }
zelt-agent-panel-update-confirm = A new version is available. Download it now?
zelt-agent-panel-download = Download
zelt-agent-panel-later = Later
zelt-agent-panel-downloading-title = Downloading update
zelt-agent-panel-version = Version { $version }
zelt-agent-panel-update-ready = The update is downloaded and verified. Install it and restart?
zelt-agent-panel-install-restart = Install and restart
zelt-agent-panel-update-failed-title = Update failed
zelt-agent-panel-close = Close
agent-config-check-online-update = Check for updates
agent-config-online-update-not-configured = Online updates are not configured (no update address).

## Souls page

agent-config-agents-title = Agents
agent-config-agents-hint = The agents you can talk to: hide the built-in ones you do not use, add your own, and give each its soul and capabilities. Save to send the changes to the agent.
agent-config-agents-restore-builtin = Show this built-in agent again
agent-config-agents-hide-builtin = Hide this built-in agent
agent-config-agents-delete-custom = Delete this agent
agent-config-agents-add = Add an agent
agent-config-agents-new-name = Agent { $n }
agent-config-agents-new-description = A custom agent
agent-config-agents-new-prompt = You are a helpful assistant.
agent-config-agents-restore-default-soul = Restore the default soul
agent-config-agents-soul-restored = The default soul was restored; save to keep it.
agent-config-agents-soul-load-failed = Could not load the default soul: { $error }
agent-config-agents-custom-info = Custom agent
agent-config-agents-description = Description
agent-config-agents-global-user-context = User context shared by all agents
agent-config-agents-using-builtin = This agent uses its built-in soul.
agent-config-agents-load-default-to-editor = Load the default soul into the editor
agent-config-agents-display-name = Display name
agent-config-agents-role-description = Role
agent-config-agents-soul = Soul
agent-config-agents-rules = Operating rules
agent-config-agents-user-context = User context
agent-config-agents-custom-instructions = Custom instructions
agent-config-agents-customized = Customized
agent-config-fields-capabilities = Capabilities
agent-config-fields-capabilities-hint = Limit the tools and skills this agent may use; without limits it follows the global settings.
agent-config-fields-enable-capability = Limit this agent's capabilities
agent-config-fields-enable-tool-allow = Only allow the listed tools
agent-config-fields-tool-allow = Allowed tools
agent-config-fields-tool-deny = Denied tools
agent-config-fields-enable-skill-allow = Only allow the listed skills
agent-config-fields-skill-allow = Allowed skills
agent-config-fields-restore-editor = Restore the editor's defaults

## Memory page

agent-config-memory-title = Memory
agent-config-memory-auto-index = Index the project automatically
agent-config-memory-inject-notes = Add the agent's notes to the prompt
agent-config-memory-inject-global = Add the global knowledge to the prompt
agent-config-memory-auto-consolidate = Consolidate memories automatically
agent-config-memory-keep-recent = Recent turns kept whole
agent-config-memory-summarize-after = Summarize after turns
agent-config-memory-compact-water = Compaction threshold (tokens)
agent-config-memory-tool-chars = Longest tool result (characters)
agent-config-memory-summary-chars = Longest summary (characters)
agent-config-memory-worklog-interval = Work log every … turns (0 off)
agent-config-memory-storage-hint = Memories are kept in the agent's local database unless a remote store is set above.
agent-config-memory-note-types = Note types
agent-config-memory-note-preferences = Preferences
agent-config-memory-note-lessons = Lessons
agent-config-memory-note-patterns = Patterns
agent-config-memory-note-facts = Facts
agent-config-memory-dreaming = Dreaming
agent-config-memory-dream-enabled = Dream on a schedule
agent-config-memory-dream-frequency = Schedule (cron)
agent-config-memory-dream-lookback = Days looked back
agent-config-memory-dream-min-recall = Fewest recalls
agent-config-memory-dream-threshold = Deep score threshold
agent-config-memory-dream-promote-importance = Importance of promoted entries
agent-config-memory-dream-promote-knowledge = Promote into the knowledge base
agent-config-memory-dream-ingest = Read conversation transcripts
agent-config-memory-dream-require-confirm = Confirm deep promotions
agent-config-memory-dream-fan-out = Dream for every agent
agent-config-memory-sweep = Dream now
agent-config-memory-status = Dreaming status
agent-config-memory-promote = Promote
agent-config-memory-invalid-staging = The staging ID must be a whole number.
agent-config-memory-promoted = Staging entry { $id } promoted
agent-config-memory-web-admin = Open the web console

## Channels page

agent-config-channels-title = Remote channels
agent-config-channels-policy = Remote chat users reach the agent only after you approve their pairing.
agent-config-channels-mirror = Mirror remote chats into the desktop session
agent-config-channels-default-agent = Agent answering by default
agent-config-channels-hint = Leave the default agent empty to use the assistant. Save to send the channel settings to the agent.
agent-config-channels-pairing = Pairing
agent-config-channels-pending = Waiting for approval
agent-config-channels-approved = Approved
agent-config-channels-approve = Approve
agent-config-channels-manual-id = Pairing code

## Email page

agent-config-email-title = E-mail
agent-config-email-hint = The agent sends mail through SMTP and reads it through IMAP. The test checks the settings the agent holds, so save before testing.
agent-config-email-smtp = Outgoing mail (SMTP)
agent-config-email-imap = Incoming mail (IMAP)
agent-config-email-test = Test e-mail
agent-config-email-test-failed = The e-mail test failed: { $error }
