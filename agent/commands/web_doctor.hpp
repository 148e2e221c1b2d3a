// `zelt-agent doctor`: why the browser cannot open the web admin page. Checks, in order, the
// server's process, the listening port, /health over HTTP and HTTPS, the admin page and the TLS
// files, then prints access advice and a conclusion; each finding one line ("✓" passed, "✗" a
// problem, "○" information). Main thread.
#pragma once

namespace zelt::commands {

// Prints the report to standard output; true when every check passed. Never fails: each problem
// becomes a line of the report.
bool run_web_doctor();

}  // namespace zelt::commands
