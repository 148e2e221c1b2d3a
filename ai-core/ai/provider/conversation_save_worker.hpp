// The process's one background worker that saves conversation snapshots. It starts on first use
// and runs until the process ends; enqueuers hand it save jobs through a channel and save on their
// own thread when the channel refuses a job.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/channel.hpp"

namespace zelt::provider {

// One save: the enqueuer's snapshot and the code that writes it.
using ConversationSaveJob = std::move_only_function<void()>;
using ConversationSaveChannel = base::Channel<ConversationSaveJob>;

inline constexpr std::string_view kLogConversationSave = "ai.conversation";

// The sending end of the save-job channel. The first call starts the detached thread
// "conv-save", which runs every job it receives, in order; a job that throws is logged
// ("会话保存任务失败: {what}", WARN) and the next one runs. Later calls return the same channel.
// When the thread cannot be started the channel is closed, so every send fails. Any thread;
// concurrent first callers wait until the worker is set up.
std::shared_ptr<ConversationSaveChannel> conversation_save_sender();

}  // namespace zelt::provider
