// The heartbeat of the DingTalk bot in webhook callback mode: a line in the log every minute,
// for as long as the process lives. Started once by the remote channels' start-up; it has no stop
// condition by design.
#pragma once

namespace zelt::remote {

// One beat: the INFO line "钉钉 bot 心跳正常" under the target "dingtalk".
void dingtalk_heartbeat_beat();

// The thread body: sleeps 60 seconds and beats, forever.
[[noreturn]] void dingtalk_heartbeat_thread();

// Starts the thread the first time it is called; later calls do nothing. A thread that cannot be
// started is passed over.
void start_dingtalk_heartbeat();

}  // namespace zelt::remote
