## The settings forms: titles of the form groups, the remote channels and the custom editor sections,
## and the help texts of the settings (label | summary | details | where; a text without "|" is all label).


## Form groups

help-group-model_basic = Model (basic fields)
help-group-network = Remote access and network
help-group-auth = Admin authentication
help-group-browser = Browser automation
help-group-channels = Messaging channels
help-group-automation_hook = External automation Hook API
help-group-secret_guard = Keeping secrets local (Secret Guard)
help-group-channels_extra = More channels (Discord/Slack/Lark/DingTalk/WhatsApp/Matrix/IRC)
help-group-search = Web search
help-group-memory = Memory
help-group-task = Task policy
help-group-permissions = Operation permissions
help-group-self_evolution = Self-evolution (candidates / evaluation gate)
help-group-email = E-mail
help-group-gateway = OpenAI gateway
help-group-report = Fault reports

## Remote channels

help-channel-group-telegram = Telegram
help-channel-group-wechat = WeCom
help-channel-group-personal_wechat = Personal WeChat (iLink)
help-channel-group-dingtalk = DingTalk
help-channel-group-whatsapp = WhatsApp
help-channel-group-matrix = Matrix
help-channel-group-irc = IRC
help-channel-group-discord = Discord
help-channel-group-slack = Slack
help-channel-group-lark = Lark

## Custom editor sections

help-section-api_profiles = Provider profiles
help-section-mcp = MCP servers
help-section-workflows = Workflows
help-section-custom_agents = Custom agents
help-section-tool_overrides = Per-tool permission overrides
help-section-external_write_guard = Writes outside the project
help-section-media_apis = Media APIs
help-section-memory_advanced = Advanced memory settings
help-section-agent_init = Agent setup / Soul
help-section-pricing = Pricing
help-section-token_limits = Usage limits
help-section-task_advanced = Tasks / delegation / workflows

## Settings

help-enabled = Enable AI
help-streaming-enabled = Streamed output
help-model-name = Model name
help-api-base-url = API Base URL
help-api-key = API Key
help-remote-enabled = Enable remote access
help-http-enabled = HTTP API
help-remote-port = Listening port
help-listen-network = Listening address (default 127.0.0.1; a non-loopback address needs the admin password)
help-allowed-ips = IP allow list (comma-separated)
help-blocked-ips = IP block list
help-https-enabled = HTTPS
help-tls-cert-path = TLS certificate path
help-tls-key-path = TLS private key path
help-api-token = HTTP API Token
help-admin-password = Web admin password
help-browser_enabled = Enable the browser tool
help-browser_helper_script = Helper script path
help-browser_headless = Headless mode
help-browser_timeout_secs = Timeout (seconds)
help-browser_fallback_fetch = Fall back to fetch when the browser helper is unavailable
help-browser_container_image = Browser container image (empty = host)
help-telegram_enabled = Enable Telegram
help-telegram_bot_token = Telegram Bot Token
help-telegram_default_agent = Telegram default agent (empty = built-in)
help-telegram_dm_pairing = Private chats need pairing approval
help-wechat_enabled = Enable WeCom
help-wechat_corp_id = WeCom Corp ID
help-wechat_agent_secret = WeCom Agent Secret
help-wechat_agent_id = WeCom Agent ID
help-wechat_callback_token = WeCom callback Token
help-wechat_encoding_aes_key = WeCom EncodingAESKey
help-personal_wechat_enabled = Enable personal WeChat (iLink)
help-personal_wechat_bot_token = Personal WeChat Bot Token
help-team_remote_admin_enabled = Remote /team write commands
help-team_remote_admin_sources = Sources allowed to send remote /team writes
help-automation_hook_enabled = Enable the Hook API (POST /api/hook/run)
help-automation_hook_token = Hook token (optional)
help-automation_hook_default_allow_all_tools = Hook allows every tool by default (off by default; unattended when on)
help-secret_guard_enabled = Keep secrets local (intercept keys and passwords before they leave, on by default)
help-secret_guard_register_on_detect = Store newly detected secrets in the local vault
help-secret_guard_stale_detected_days = Archive detected entries unused for this many days (0 = never; archived, not deleted)
help-discord_enabled = Enable Discord
help-discord_bot_token = Discord Bot Token
help-discord_channel_ids = Discord channel IDs (comma-separated)
help-slack_enabled = Enable Slack
help-slack_bot_token = Slack Bot Token
help-slack_signing_secret = Slack Signing Secret
help-lark_enabled = Enable Lark
help-lark_app_id = Lark App ID
help-lark_app_secret = Lark App Secret
help-dingtalk_enabled = Enable DingTalk
help-dingtalk_webhook_token = DingTalk Webhook Token
help-dingtalk_secret = DingTalk signing Secret
help-whatsapp_enabled = Enable WhatsApp
help-whatsapp_phone_number_id = WhatsApp phone number ID
help-whatsapp_api_token = WhatsApp API Token
help-matrix_enabled = Enable Matrix
help-matrix_homeserver = Matrix homeserver
help-matrix_user_id = Matrix user ID
help-matrix_access_token = Matrix Access Token
help-irc_enabled = Enable IRC
help-irc_server = IRC server
help-irc_port = IRC port
help-irc_nick = IRC nickname
help-irc_channel = IRC channel
help-web_search_enabled = Enable web search
help-web_search_max_results = Most results per search
help-fetch_cache_ttl_secs = fetch_url cache TTL (seconds, 0 = off)
help-memory_enabled = Enable the memory layer
help-memory_search_top_k = Retrieval Top-K
help-memory_retrieval_budget_chars = Retrieval injection budget (characters)
help-memory_runtime_ctx_budget_chars = Total budget of dynamic context injection (characters)
help-memory_knowledge_max_entries = Most global knowledge entries (excess is archived, not deleted)
help-custom-memory_index_max_files = Most files per project indexing run
help-custom-memory_index_max_file_bytes = Largest indexed file (bytes)
help-custom-memory_embedding_backend = Vector backend (hash / fastembed, server-side choice)
help-dreaming_enabled = Enable dreaming sweeps (background memory consolidation)
help-dreaming_frequency = Dreaming sweep schedule (Cron)
help-task_max_tool_rounds = Most tool rounds per turn (your value applies as set; the long_running preset raises it to 24 only while you keep the default 8; team and program loops use at least 24 rounds, delegated sub-agents at least 32)
help-task_max_tool_calls_per_turn = Most tool calls per round (team and program loops use at least 48, delegated sub-agents at least 64)
help-task_tool_soft_timeout_secs = Tool soft timeout (seconds) · offers to stop when reached
help-task_tool_hard_timeout_secs = Tool hard timeout (seconds) · stops waiting when reached
help-task_auto_trust_read_tools = Trust read-only tools automatically
help-task_auto_trust_developer_write = Trust developer write operations automatically
help-task_force_plan_on_complex = Force a plan for complex tasks
help-task_verification_reflexion = Verification Reflexion
help-task_parallel_delegation = Parallel delegation
help-task_remote_attach_mode = Remote attachment mode
help-plan_first_enabled = Plan first by default (Plan First)
help-task_token_calibration = Sample token estimates for calibration (written to token_calibration.jsonl)
help-task_reflexion_max_retries = Reflexion step retries
help-task_reflexion_backoff_base_ms = Reflexion backoff base (milliseconds)
help-task_reflexion_max_consecutive_failures = Reflexion consecutive failures before stopping
help-task_scheduled_max_parallel = Most scheduled tasks at once (1-8)
help-task_scheduled_interactive_reserved_slots = Slots kept for the background while you are active (0-3)
help-task_provider_max_concurrent = Background provider concurrency (1-16)
help-task_scheduler_aging_secs = Low-priority aging window (seconds, 0 = off)
help-task_local_provider_max_concurrent = Background concurrency of local models (0 = automatic)
help-custom-correction_enabled = Recognise corrections in consecutive messages (a queued message not yet run can be merged with the correction that follows)
help-custom-correction_merge_gap_ms = Correction merge window (milliseconds, 0 = off)
help-custom-correction_gray_llm = Second LLM review of unclear corrections (off by default; costs tokens and time)
help-perm_file_read = Files · read
help-perm_file_write = Files · write
help-perm_project_read = Project · read
help-perm_project_write = Project · write
help-perm_system_shell = System · Shell
help-perm_system_sudo = System · Sudo
help-perm_system_sudo_password = Sudo password (ASKPASS, encrypted locally)
help-perm_app_control = Apps · interface, tabs, printing, console
help-perm_network_web_search = Network · web search (each search still confirmed)
help-sec_allow_curl_wget = Security · allow wget/curl in the shell
help-sec_allow_pipe_to_shell = Security · allow piping to sh/bash
help-sec_allow_base64_exec = Security · allow running base64 pipes
help-sec_block_destructive = Security · block destructive system commands
help-self_config_authorized = Let the AI change its own configuration
help-self_evolution_enabled = Enable self-evolution candidates (persona and configuration changes become candidates first)
help-self_evolution_auto_promote_config = Promote tuning candidates automatically after L0
help-self_evolution_auto_promote_soul = Promote persona candidates automatically after L0 (off by default; L1 cannot judge persona quality)
help-self_evolution_gate_level = Evaluation gate level (l0 / l1 / l2; S2a l0 only)
help-self_evolution_gate_timeout_secs = Evaluation gate timeout (seconds)
help-self_evolution_keep_snapshots = Snapshots kept
help-self_evolution_l2_samples = L2 real-LLM A/B samples
help-self_evolution_l2_score_epsilon_bps = L2 score allowed below the baseline (basis points, 2 = 0.02)
help-self_evolution_l2_token_budget = L2 token budget (0 = never run)
help-self_evolution_require_l2_for_soul = Persona candidates need a passed L2 report
help-smtp_from = Sender address
help-smtp_host = SMTP server
help-smtp_port = SMTP port (0 = automatic)
help-smtp_user = SMTP user name
help-smtp_pass = SMTP password
help-smtp_verify_cert = Verify the SMTP TLS certificate
help-imap_host = IMAP server
help-imap_port = IMAP port (0 = automatic)
help-imap_user = IMAP user name
help-imap_pass = IMAP password
help-imap_verify_cert = Verify the IMAP TLS certificate
help-gateway_enabled = Enable the OpenAI gateway
help-gateway_rate_limit_per_min = Rate limit (requests per minute, 0 = none)
help-gateway_models_cache_ttl_secs = Model list cache (seconds)
help-gateway_max_messages = Most messages
help-gateway_max_content_chars = Most characters (estimate)
help-gateway_max_body_bytes = Largest request body (bytes)
help-gateway_stream_usage = Send usage at the end of streams
help-report_enabled = Enable fault reports (kept automatically, sent in one click)
help-report_channel = Channel (auto/email/endpoint/local)
help-report_recipient = Report recipient (default reports@zelt-agent.invalid)
help-report_endpoint = Report endpoint (empty = local file)
help-report_include_logs = Attach recent logs
help-report_log_lines = Log tail lines
help-report_attach_log_file = Attach the log tail as a file
help-report_include_config = Attach a redacted configuration summary
help-report_auto_submit_panic = Send automatically after a crash (off by default)
help-report_ai_can_report = Let the AI start a report (still confirmed)
help-report_max_attachment_bytes = Largest total attachment size (bytes)
