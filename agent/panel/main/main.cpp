// zelt-agent-panel: the desktop panel of the agent.
#include "agent/panel/app/run_panel.hpp"

int main() { return zelt::panel::run_panel(); }
