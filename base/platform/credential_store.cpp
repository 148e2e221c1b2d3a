#include "base/platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/platform/shared_library.hpp"

namespace zelt::platform {
namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

// libsecret and the GLib libraries under it are opened when the store is first used, not linked:
// most runs never touch the credential store, and loading GLib, GIO and GObject costs every start
// of the program. The headers give the types only; every call goes through these pointers.
struct SecretLibrary {
  decltype(&::secret_password_lookup_sync) password_lookup_sync = nullptr;
  decltype(&::secret_password_store_sync) password_store_sync = nullptr;
  decltype(&::secret_password_free) password_free = nullptr;
  decltype(&::g_object_unref) object_unref = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
  decltype(&::g_cancellable_new) cancellable_new = nullptr;
  decltype(&::g_cancellable_cancel) cancellable_cancel = nullptr;
  decltype(&::g_cancellable_is_cancelled) cancellable_is_cancelled = nullptr;
  decltype(&::g_dbus_connection_new_for_address_sync) connection_new_for_address_sync = nullptr;
  decltype(&::g_dbus_connection_call_sync) connection_call_sync = nullptr;
  decltype(&::g_dbus_connection_close_sync) connection_close_sync = nullptr;
  decltype(&::g_dbus_connection_set_exit_on_close) connection_set_exit_on_close = nullptr;
  decltype(&::g_bus_get_sync) bus_get_sync = nullptr;
  decltype(&::g_variant_new) variant_new = nullptr;
  decltype(&::g_variant_get) variant_get = nullptr;
  decltype(&::g_variant_unref) variant_unref = nullptr;
  decltype(&::g_variant_iter_loop) variant_iter_loop = nullptr;
  decltype(&::g_variant_iter_free) variant_iter_free = nullptr;
};

// Opens the library once per process (never closed: GLib cannot be unloaded). Nothing when it
// is not installed or lacks a function; the store is then unavailable.
const SecretLibrary* secret_library() {
  static const SecretLibrary* loaded =
      open_function_table<SecretLibrary>(
          {"libsecret-1.so.0", "the desktop key store", "libsecret-1-0", nullptr},
          [](SecretLibrary& lib) {
            // The library's dependencies (GLib, GIO) are searched too.
            return std::vector<SymbolSlot>{
                {lib.password_lookup_sync, "secret_password_lookup_sync"},
                {lib.password_store_sync, "secret_password_store_sync"},
                {lib.password_free, "secret_password_free"},
                {lib.object_unref, "g_object_unref"},
                {lib.error_free, "g_error_free"},
                {lib.cancellable_new, "g_cancellable_new"},
                {lib.cancellable_cancel, "g_cancellable_cancel"},
                {lib.cancellable_is_cancelled, "g_cancellable_is_cancelled"},
                {lib.connection_new_for_address_sync, "g_dbus_connection_new_for_address_sync"},
                {lib.connection_call_sync, "g_dbus_connection_call_sync"},
                {lib.connection_close_sync, "g_dbus_connection_close_sync"},
                {lib.connection_set_exit_on_close, "g_dbus_connection_set_exit_on_close"},
                {lib.bus_get_sync, "g_bus_get_sync"},
                {lib.variant_new, "g_variant_new"},
                {lib.variant_get, "g_variant_get"},
                {lib.variant_unref, "g_variant_unref"},
                {lib.variant_iter_loop, "g_variant_iter_loop"},
                {lib.variant_iter_free, "g_variant_iter_free"},
            };
          })
          .value_or(nullptr);
  return loaded;
}

// The library, for code that runs only after secret_library() gave one.
const SecretLibrary& lib() { return *secret_library(); }

// A GVariant type from its type string, as G_VARIANT_TYPE does without the checked call.
const GVariantType* variant_type(const char* type_string) {
  return reinterpret_cast<const GVariantType*>(type_string);
}

void clear_error(GError*& error) {
  if (error != nullptr) lib().error_free(error);
  error = nullptr;
}

// Entries are looked up by these two attributes only, so that another program that knows the
// service and account finds the same entry.
const SecretSchema kCredentialSchema = {
    "zelt-agent.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) lib().object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a GError and gives its message, freeing it.
std::string take_message(GError*& error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  clear_error(error);
  return text;
}

// Cancels `cancellable` when the scope has not ended within `limit`: libsecret and GDBus block
// on the bus (service activation, an unlock prompt nobody answers), and a caller must never hang.
class CancelAfter {
 public:
  CancelAfter(GCancellable* cancellable, std::chrono::milliseconds limit)
      : thread_([cancellable, limit](std::stop_token stop) {
          std::mutex mu;
          std::condition_variable_any wake;
          std::unique_lock lock(mu);
          wake.wait_for(lock, stop, limit, [] { return false; });
          if (!stop.stop_requested()) lib().cancellable_cancel(cancellable);
        }) {}

 private:
  std::jthread thread_;  // stopped and joined when the scope ends
};

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds limit) : limit_(limit) {}

  bool available() override {
    std::lock_guard lock(mu_);
    return available_locked();
  }

  std::expected<std::string, CredentialError> get_secret(std::string_view service,
                                                         std::string_view account) override {
    std::lock_guard lock(mu_);
    const std::string s(service), a(account);
    if (!available_locked())
      return std::unexpected(CredentialError{CredentialFailure::Unavailable, kUnavailableText});
    GObjectPtr<GCancellable> cancellable(lib().cancellable_new());
    GError* error = nullptr;
    gchar* secret = nullptr;
    {
      CancelAfter watchdog(cancellable.get(), limit_);
      secret = lib().password_lookup_sync(&kCredentialSchema, cancellable.get(), &error,
                                           "service", s.c_str(), "account", a.c_str(), nullptr);
    }
    if (error != nullptr) {
      if (secret != nullptr) lib().password_free(secret);
      return std::unexpected(failure(cancellable.get(), error));
    }
    if (secret == nullptr)
      return std::unexpected(CredentialError{CredentialFailure::NotFound, "no matching entry"});
    std::string text(secret);
    lib().password_free(secret);
    return text;
  }

  std::expected<void, CredentialError> set_secret(std::string_view service,
                                                  std::string_view account,
                                                  std::string_view secret) override {
    std::lock_guard lock(mu_);
    const std::string s(service), a(account), value(secret);
    const std::string label = s + " (" + a + ")";
    if (!available_locked())
      return std::unexpected(CredentialError{CredentialFailure::Unavailable, kUnavailableText});
    GObjectPtr<GCancellable> cancellable(lib().cancellable_new());
    GError* error = nullptr;
    gboolean stored = FALSE;
    {
      CancelAfter watchdog(cancellable.get(), limit_);
      stored = lib().password_store_sync(&kCredentialSchema, SECRET_COLLECTION_DEFAULT,
                                          label.c_str(), value.c_str(), cancellable.get(), &error,
                                          "service", s.c_str(), "account", a.c_str(), nullptr);
    }
    if (error != nullptr) {
      return std::unexpected(failure(cancellable.get(), error));
    }
    if (!stored)
      return std::unexpected(CredentialError{CredentialFailure::Failed, "the store refused the entry"});
    return {};
  }

 private:
  static constexpr const char* kUnavailableText = "no Secret Service on the session bus";

  // The error of a call. A call the time limit cut off (an unlock prompt nobody answers, a hung
  // service) makes the store unavailable for the rest of the process: every later call would
  // wait just as long, and the callers have their fall-back.
  CredentialError failure(GCancellable* cancellable, GError*& error) {
    if (lib().cancellable_is_cancelled(cancellable)) {
      clear_error(error);
      available_ = false;
      return {CredentialFailure::Failed,
              "the Secret Service did not answer within " + std::to_string(limit_.count()) + " ms"};
    }
    return {CredentialFailure::Failed, take_message(error)};
  }

  bool available_locked() {
    if (!available_) available_ = secret_library() != nullptr && probe();
    return *available_;
  }

  // Asks the bus named by DBUS_SESSION_BUS_ADDRESS whether a Secret Service is there or can be
  // started. Without an address nothing is tried: GLib would otherwise launch a bus of its own.
  bool probe() const {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') return false;
    if (std::string_view(address).starts_with("autolaunch:")) return false;
    GObjectPtr<GCancellable> cancellable(lib().cancellable_new());
    CancelAfter watchdog(cancellable.get(), limit_);
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(lib().connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable.get(), &error));
    if (!bus) {
      clear_error(error);
      return false;
    }
    const int timeout_ms = static_cast<int>(limit_.count());
    GVariant* owned = lib().connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", lib().variant_new("(s)", kSecretServiceName), variant_type("(b)"),
        G_DBUS_CALL_FLAGS_NONE, timeout_ms, cancellable.get(), &error);
    bool found = false;
    if (owned != nullptr) {
      gboolean has_owner = FALSE;
      lib().variant_get(owned, "(b)", &has_owner);
      lib().variant_unref(owned);
      found = has_owner;
    }
    clear_error(error);
    if (!found) {
      GVariant* names = lib().connection_call_sync(
          bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ListActivatableNames", nullptr, variant_type("(as)"), G_DBUS_CALL_FLAGS_NONE,
          timeout_ms, cancellable.get(), &error);
      if (names != nullptr) {
        GVariantIter* iter = nullptr;
        lib().variant_get(names, "(as)", &iter);
        const gchar* name = nullptr;
        while (lib().variant_iter_loop(iter, "&s", &name)) {
          if (std::string_view(name) == kSecretServiceName) found = true;
        }
        lib().variant_iter_free(iter);
        lib().variant_unref(names);
      }
      clear_error(error);
    }
    lib().connection_close_sync(bus.get(), nullptr, nullptr);
    if (found) {
      // The session bus connection that libsecret will use ends the whole process when the bus
      // goes away, unless told otherwise; losing the keyring must not stop the agent.
      if (GDBusConnection* session = lib().bus_get_sync(G_BUS_TYPE_SESSION, cancellable.get(), nullptr)) {
        lib().connection_set_exit_on_close(session, FALSE);
        lib().object_unref(session);
      }
    }
    return found;
  }

  const std::chrono::milliseconds limit_;
  std::mutex mu_;                  // serialises the store's calls
  std::optional<bool> available_;  // guarded by mu_
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds time_limit) {
  return std::make_unique<SecretServiceStore>(time_limit);
}

CredentialStore& system_credential_store() {
  static CredentialStore* store = make_secret_service_store(std::chrono::seconds(3)).release();
  return *store;
}

}  // namespace zelt::platform
