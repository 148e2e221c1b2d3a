// Linked into every test binary. The program's start-up sets OpenSSL up before any thread
// starts, without its clean-up at exit (base::install_crypto_provider); a test binary has no such
// start-up, so the first OpenSSL user of a test decided it, and OpenSSL freed its tables at exit.
// A test may leave a thread behind on purpose (a request held past its caller's wait), and when
// that thread reached OpenSSL while the process was exiting, it crashed in the freed tables.
// This object makes the same decision as the program, before main: no clean-up at exit. It loads
// nothing else, so the tests of the provider set-up still find OpenSSL as the program's start-up
// does.
#include <openssl/crypto.h>

namespace {

[[maybe_unused]] const bool g_no_openssl_cleanup_at_exit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace
