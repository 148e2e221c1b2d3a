// Hand-over of a run to the installed current version of the agent, so that an update installed
// into the versions folder takes effect on the next start of any older copy.
#pragma once

namespace zelt::core {

// Does nothing when ZELT_AGENT_NO_REEXEC or PELORA_LAUNCHED_BY_LAUNCHER is set (to any value,
// also empty), or when the install layout names no current version other than the running
// executable; the caller then goes on. When it hands over it starts the current version with the
// same arguments and ZELT_AGENT_NO_REEXEC=1 and ends this process with exit code 0. Main thread,
// before anything else runs.
void reexec_current_version();

}  // namespace zelt::core
