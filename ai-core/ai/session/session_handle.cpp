#include "ai/session/session_handle.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "ai/session/session.hpp"
#include "ai/session/session_loop.hpp"
#include "base/thread_name.hpp"

namespace zelt::session {

namespace {

// Everything the driver thread takes with it.
struct DriverStart {
  Session session;
  DriverInputs inputs;
  SharedFlag driver_exited;
  std::shared_ptr<ReturnChannel> return_channel;
};

// The driver threads of the process that have not ended yet (with the counted threads of
// CountedThread), so that a server can wait for them
// before it exits: a driver still saving its session while the process tears down its statics
// would write into freed memory. Never destroyed: a detached driver may end after main returns.
struct LiveDrivers {
  // What an exit needs to stop one driver: its turn's flags and its command channel.
  struct Stopping {
    SharedFlag cancel;
    SharedFlag shutdown;
    std::weak_ptr<CommandChannel> commands;
  };
  std::mutex mu;
  std::condition_variable ended;
  std::size_t count = 0;                          // guarded by mu
  std::uint64_t next_id = 0;                      // guarded by mu
  std::map<std::uint64_t, Stopping> stoppable;    // guarded by mu
};

LiveDrivers& live_drivers() {
  static auto* drivers = new LiveDrivers;
  return *drivers;
}

std::uint64_t driver_started(LiveDrivers::Stopping stopping) {
  LiveDrivers& drivers = live_drivers();
  std::lock_guard lock(drivers.mu);
  ++drivers.count;
  const std::uint64_t id = drivers.next_id++;
  drivers.stoppable.emplace(id, std::move(stopping));
  return id;
}

void counted_thread_ended(std::optional<std::uint64_t> driver_id) {
  LiveDrivers& drivers = live_drivers();
  std::lock_guard lock(drivers.mu);
  if (driver_id) drivers.stoppable.erase(*driver_id);
  if (--drivers.count == 0) drivers.ended.notify_all();
}

void driver_ended(std::uint64_t id) { counted_thread_ended(id); }

void run_driver(DriverStart start) {
  session_driver_entry(start.session, start.inputs);
  // The driver's receiving end goes first, so that any send once the owner can see the driver
  // exited reports it.
  start.inputs.receiver->channel->close();
  start.driver_exited->exchange(true);
  start.return_channel->send(std::move(start.session));
  start.return_channel->close();
}

void driver_thread_main(DriverStart start, std::uint64_t id) {
  base::name_this_thread("orch-driver");
  run_driver(std::move(start));  // everything the driver held is released before it counts as ended
  driver_ended(id);
}

}  // namespace

CountedThread::CountedThread() {
  LiveDrivers& drivers = live_drivers();
  std::lock_guard lock(drivers.mu);
  ++drivers.count;
}

CountedThread::CountedThread(CountedThread&& other) noexcept : held_(other.held_) { other.held_ = false; }

CountedThread::~CountedThread() {
  if (held_) counted_thread_ended(std::nullopt);
}

bool wait_for_session_drivers(std::chrono::milliseconds limit) {
  LiveDrivers& drivers = live_drivers();
  std::unique_lock lock(drivers.mu);
  return drivers.ended.wait_for(lock, limit, [&drivers] { return drivers.count == 0; });
}

void wait_for_session_drivers() {
  LiveDrivers& drivers = live_drivers();
  std::unique_lock lock(drivers.mu);
  drivers.ended.wait(lock, [&drivers] { return drivers.count == 0; });
}

std::size_t stop_session_drivers() {
  LiveDrivers& drivers = live_drivers();
  std::lock_guard lock(drivers.mu);
  for (auto& [id, stopping] : drivers.stoppable) {
    stopping.cancel->store(true);
    stopping.shutdown->store(true);
    // The flag alone ends a driver at its next idle wait; the command also reaches a turn that
    // waits for commands (a confirmation).
    if (auto commands = stopping.commands.lock()) (void)commands->send(Shutdown{});
  }
  return drivers.count;
}

Result<SessionHandle> start_driver_thread(Session session, bool include_turn_messages,
                                          std::shared_ptr<EventChannel> event_receiver,
                                          EventSinkFactory sink_factory) {
  auto commands = std::make_shared<CommandChannel>();
  auto returns = std::make_shared<ReturnChannel>();

  SessionHandle handle;
  handle.live_state = std::make_shared<LiveStateCell>();
  handle.cancel = make_flag();
  handle.shutdown = make_flag();
  handle.driver_exited = make_flag();
  handle.turn_finished = make_flag();
  handle.no_persist = make_flag();
  if (event_receiver) {
    handle.event_receiver = std::make_shared<EventReceiver>();
    handle.event_receiver->channel = std::move(event_receiver);
  }
  handle.return_receiver = std::make_shared<ReturnReceiver>();
  handle.return_receiver->channel = returns;

  auto receiver = std::make_shared<CommandReceiver>();
  receiver->channel = commands;

  DriverStart start{std::move(session),
                    DriverInputs{receiver, std::make_shared<DriverCommandSender>(commands), handle.live_state,
                                 std::move(sink_factory), handle.cancel, handle.shutdown, handle.turn_finished,
                                 handle.no_persist, include_turn_messages},
                    handle.driver_exited, returns};
  const std::uint64_t id = driver_started({handle.cancel, handle.shutdown, commands});
  try {
    std::thread thread(driver_thread_main, std::move(start), id);
    thread.detach();
  } catch (const std::system_error& e) {
    driver_ended(id);
    return std::unexpected(Error::format("driver 线程启动失败: {}", e.what()));
  }
  // Registered only now, so a failed start leaves no sender that would close the channel later.
  handle.command_sender = CommandSender(commands);
  return handle;
}

Result<SessionHandle> spawn_session_driver(Session session, bool include_turn_messages) {
  auto events = std::make_shared<EventChannel>();
  EventSinkFactory factory = [events](std::shared_ptr<LiveStateCell> live) {
    return std::make_shared<EventSink>(events, std::move(live));
  };
  return start_driver_thread(std::move(session), include_turn_messages, events, std::move(factory));
}

Result<SessionHandle> spawn_ide_session_driver(Session session) {
  return spawn_session_driver(std::move(session), true);
}

Result<void> send_session_command(const SessionHandle& handle, SessionCommand command) {
  return handle.command_sender.send(std::move(command));
}

RecvResult recv_session_event(const SessionHandle& handle) {
  if (!handle.event_receiver) return RecvNoReceiver{};
  std::lock_guard lock(handle.event_receiver->mu);
  auto next = handle.event_receiver->channel->try_receive();
  if (next) return std::move(*next);
  if (next.error() == base::ReceiveError::Closed) return RecvDisconnected{};
  return RecvEmpty{};
}

std::optional<Session> take_session_back(SessionHandle handle) {
  std::optional<Session> session;
  {
    std::lock_guard lock(handle.return_receiver->mu);
    auto back = handle.return_receiver->channel->receive();
    if (back) session = std::move(*back);
  }
  return session;
}

}  // namespace zelt::session
