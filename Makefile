# Two entry points: `make run` and `make test`. Both install what the machine lacks first.
BUILD ?= build
ARGS ?= info
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: setup configure build run test fuzz clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/zelt-agent $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# Fuzzing with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (not part of the tests):
# the record readers (JSON, YAML, TOML roads), the message-file reader, the event-stream parser
# (whole and in pieces), the command-line parser, the three provider stream decoders, and the
# readers of outside bytes in the libraries (LIBRARY_FUZZ_TARGETS below: mail, task and
# organisation files, the remote channels' callbacks and replies, the bots' poll replies, MCP transports,
# streams and extensions). Run a
# target with e.g. `build-fuzz/json_reader_fuzz -max_total_time=300`; `make -j6 fuzz` compiles in
# parallel; the stream decoders with -detect_leaks=0 (the log's process-wide OpenSSL set-up is
# reported as a leak at exit). The code under test is compiled here with the sanitizers; the provider decoders link
# the rest of their libraries from the build tree, with the JSON instances those were compiled
# against. clang 16 with the library of g++ 12 declares
# std::expected only when told that concepts are complete, hence the __cpp_concepts define. The
# targets that compile base/utf8.cpp link ICU's common library, which its lower-casing uses.
# Seed inputs, among them the ones that once found a fault, lie in base/record/testdata/<target>_corpus/;
# libFuzzer writes what it finds into the first folder it is given, so name a scratch one first:
# `build-fuzz/toml_reader_fuzz /tmp/toml-found base/record/testdata/toml_reader_corpus -max_total_time=60`.
FUZZ_CXX ?= clang++-16
FUZZ_DIR ?= $(BUILD)-fuzz
# toml++ is compiled into the fuzz targets from its headers; its own debug assertions are left out
# as in the Debian library the program links (its key parser asserts on input it then reads
# without fault), so the fuzzer reaches the code behind them.
FUZZ_FLAGS ?= -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
	-Wno-macro-redefined -D__cpp_concepts=202002L '-DTOML_ASSERT(expr)=((void)0)' -I. -Iai-core -I$(BUILD)/i18n/generated
FUZZ_OBJ = $(FUZZ_DIR)/obj
objects = $(patsubst %.cpp,$(FUZZ_OBJ)/%.o,$(1))
RECORD_SOURCES = $(filter-out %_test.cpp %_fuzz.cpp %_bench.cpp base/record/state_file.cpp base/record/json_lines.cpp,$(wildcard base/record/*.cpp)) base/utf8.cpp base/time.cpp base/early_log.cpp base/file_bytes.cpp
CLI_SOURCES = $(addprefix agent/cli/,cli_tree.cpp command_parser.cpp command_spec.cpp field_reader.cpp help_text.cpp \
	org_command.cpp similar_name.cpp usage_name.cpp $(notdir $(wildcard agent/cli/commands_*.cpp))) base/utf8.cpp base/debug_text.cpp
PROVIDER_LIBS = $(addprefix $(BUILD)/,ai-core/ai/provider/libzelt_provider.a ai-core/ai/chat/libzelt_chat.a \
	ai-core/ai/config/libzelt_config.a base/http/libzelt_http.a base/record/libzelt_record.a ai-core/log/libzelt_log.a \
	base/libzelt_base.a base/platform/libzelt_platform.a libzelt_json_instances.a)
# The readers of outside bytes in the program's libraries: each target's harness and readers are
# compiled here with the sanitizers, and the rest of the libraries that the library's unit tests
# link come from the build tree (scripts/fuzz_link_libs reads their link lines); the first
# definition wins, so the instrumented readers stand in for the library's own copies. Run
# remote_readers_fuzz with -detect_leaks=0 too: its signature checks set up OpenSSL's process-wide
# state, reported as an indirect leak at exit (no input leaks).
LIBRARY_FUZZ_TARGETS = mail_readers_fuzz task_records_fuzz org_records_fuzz remote_readers_fuzz extension_readers_fuzz \
	poll_replies_fuzz mcp_transport_fuzz
FUZZ_TARGETS = $(addprefix $(FUZZ_DIR)/,json_reader_fuzz yaml_reader_fuzz toml_reader_fuzz ftl_reader_fuzz \
	event_stream_parser_fuzz command_parser_fuzz stream_decoders_fuzz $(LIBRARY_FUZZ_TARGETS))

fuzz: setup $(FUZZ_TARGETS)

$(FUZZ_OBJ)/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -c $< -o $@

$(FUZZ_DIR)/json_reader_fuzz: $(call objects,base/record/json_reader_fuzz.cpp $(RECORD_SOURCES))
	$(FUZZ_CXX) $(FUZZ_FLAGS) $^ -lfmt -lyaml-cpp -lssl -lcrypto -licuuc -o $@
$(FUZZ_DIR)/yaml_reader_fuzz: $(call objects,base/record/yaml_reader_fuzz.cpp $(RECORD_SOURCES))
	$(FUZZ_CXX) $(FUZZ_FLAGS) $^ -lfmt -lyaml-cpp -lssl -lcrypto -licuuc -o $@
$(FUZZ_DIR)/toml_reader_fuzz: $(call objects,base/record/toml_reader_fuzz.cpp $(RECORD_SOURCES))
	$(FUZZ_CXX) $(FUZZ_FLAGS) $^ -lfmt -lyaml-cpp -lssl -lcrypto -licuuc -o $@
$(FUZZ_DIR)/ftl_reader_fuzz: $(call objects,i18n/ftl_reader_fuzz.cpp i18n/ftl_reader.cpp)
	$(FUZZ_CXX) $(FUZZ_FLAGS) $^ -lfmt -o $@
$(FUZZ_DIR)/event_stream_parser_fuzz: $(call objects,base/http/event_stream_parser_fuzz.cpp \
		$(filter-out %_test.cpp,$(wildcard base/http/event_stream_parser.cpp base/http/line_splitter.cpp)))
	$(FUZZ_CXX) $(FUZZ_FLAGS) $^ -o $@
$(FUZZ_DIR)/command_parser_fuzz: $(call objects,agent/cli/command_parser_fuzz.cpp $(CLI_SOURCES))
	$(FUZZ_CXX) $(FUZZ_FLAGS) $^ -lfmt -licuuc -o $@
$(FUZZ_DIR)/stream_decoders_fuzz: $(call objects,ai-core/ai/provider/stream_decoders_fuzz.cpp \
		$(addprefix ai-core/ai/provider/,openai/openai_stream.cpp anthropic/anthropic_stream.cpp gemini/gemini_stream.cpp))
	cmake --build $(BUILD) --target zelt_provider
	$(FUZZ_CXX) $(FUZZ_FLAGS) $^ $(PROVIDER_LIBS) $(PROVIDER_LIBS) -lfmt -lyaml-cpp -lssl -lcrypto -licuuc -o $@

# $(call library_fuzz,target,harness and reader sources,unit-test binaries whose libraries it links)
define library_fuzz
$(FUZZ_DIR)/$(1): $(call objects,$(2))
	cmake --build $(BUILD) --target $(3)
	$(FUZZ_CXX) $(FUZZ_FLAGS) $$^ -Wl,--allow-multiple-definition -Wl,--start-group \
		$$$$(scripts/fuzz_link_libs $(BUILD) $(3)) -Wl,--end-group -o $$@
endef
# MIME messages, IMAP and SMTP replies.
$(eval $(call library_fuzz,mail_readers_fuzz,ai-core/mail/mail_readers_fuzz.cpp $(addprefix ai-core/mail/,\
	mime_message.cpp email_address.cpp email_attachment.cpp email_bodies.cpp imap_client.cpp smtp_client.cpp \
	mail_stream.cpp),zelt_mail_tests))
# The task store, run records, the outbox, automation drafts, workflows and the other task files.
$(eval $(call library_fuzz,task_records_fuzz,ai-core/ai/tasks/task_records_fuzz.cpp $(addprefix ai-core/ai/tasks/,\
	ai_task_store.cpp ai_task.cpp run_record.cpp replay_record.cpp task_result.cpp task_checkpoint.cpp \
	notification_entry.cpp automation/automation_draft.cpp workflow/workflow_file.cpp workflow/workflow_run_state.cpp \
	task_budget.cpp watch_state.cpp health_check_view.cpp dag_join_state.cpp pending_task_tool_confirm.cpp \
	task_tool_ledger.cpp plan_step.cpp plan_evidence.cpp cron_expr.cpp schedule_time.cpp) $(RECORD_SOURCES),zelt_tasks_tests))
# `org.json`, work items, the merge queue and the other organisation files; the inbox journal's lines.
$(eval $(call library_fuzz,org_records_fuzz,ai-core/ai/agent_org/org_records_fuzz.cpp $(addprefix ai-core/ai/agent_org/,\
	org_definition.cpp work_item.cpp merge_queue.cpp org_memory.cpp secondmate_job.cpp org_tool_args.cpp) \
	ai-core/ai/inbox/inbox_event.cpp $(RECORD_SOURCES),zelt_agent_org_tests zelt_inbox_tests))
# The platform callbacks through the remote listener's frame, their signatures, WeCom's envelope,
# poll replies, IRC lines, Discord gateway frames and the remote state files.
$(eval $(call library_fuzz,remote_readers_fuzz,ai-core/ai/discord_gateway/remote_readers_fuzz.cpp $(addprefix ai-core/ai/remote/,\
	callback_checks.cpp wechat.cpp wecom_callback.cpp ilink_client.cpp remote_cursor_file.cpp remote_state_records.cpp \
	bots/irc_client.cpp bots/slack_poll.cpp http/remote_frame.cpp http/platform_callbacks.cpp) \
	$(addprefix ai-core/ai/discord_gateway/,gateway_payloads.cpp discord_message.cpp),zelt_remote_http_tests zelt_discord_gateway_tests))
# MCP event streams and messages, plugin manifests, settings and keys, skill files.
$(eval $(call library_fuzz,extension_readers_fuzz,ai-core/ai/mcp/extension_readers_fuzz.cpp $(addprefix ai-core/ai/mcp/,\
	mcp_sse_reader.cpp mcp_server_entry.cpp plugin_manifest.cpp http/mcp_http_client.cpp sse/mcp_sse_client.cpp \
	plugins/plugin_settings.cpp plugins/plugin_signature.cpp plugins/hex_key.cpp) ai-core/ai/skills/files/skill_file.cpp \
	base/http/event_stream_parser.cpp $(RECORD_SOURCES),zelt_mcp_tests zelt_skills_tests))

# The replies the Telegram, Matrix, Slack and iLink bots poll for.
$(eval $(call library_fuzz,poll_replies_fuzz,ai-core/ai/remote/http/poll_replies_fuzz.cpp ai-core/ai/remote/http/telegram_poll.cpp \
	$(addprefix ai-core/ai/remote/,bots/matrix_sync.cpp bots/slack_poll.cpp bots/platform_json.cpp ilink_client.cpp),zelt_remote_http_tests))
# The MCP transports: a local program's output lines, a streamable-HTTP server's answers, an SSE server's POST answers.
$(eval $(call library_fuzz,mcp_transport_fuzz,ai-core/ai/mcp/mcp_transport_fuzz.cpp $(addprefix ai-core/ai/mcp/,\
	stdio/mcp_stdio_frames.cpp http/mcp_http_answer.cpp sse/mcp_sse_client.cpp mcp_server_entry.cpp) \
	base/http/event_stream_parser.cpp $(RECORD_SOURCES),zelt_mcp_tests))