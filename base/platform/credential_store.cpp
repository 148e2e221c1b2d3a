#include "base/platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <thread>

namespace zelt::platform {
namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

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
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a GError and gives its message, freeing it.
std::string take_message(GError*& error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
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
          if (!stop.stop_requested()) g_cancellable_cancel(cancellable);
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
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    GError* error = nullptr;
    gchar* secret = nullptr;
    {
      CancelAfter watchdog(cancellable.get(), limit_);
      secret = secret_password_lookup_sync(&kCredentialSchema, cancellable.get(), &error,
                                           "service", s.c_str(), "account", a.c_str(), nullptr);
    }
    if (error != nullptr) {
      if (secret != nullptr) secret_password_free(secret);
      return std::unexpected(failure(cancellable.get(), error));
    }
    if (secret == nullptr)
      return std::unexpected(CredentialError{CredentialFailure::NotFound, "no matching entry"});
    std::string text(secret);
    secret_password_free(secret);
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
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    GError* error = nullptr;
    gboolean stored = FALSE;
    {
      CancelAfter watchdog(cancellable.get(), limit_);
      stored = secret_password_store_sync(&kCredentialSchema, SECRET_COLLECTION_DEFAULT,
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
    if (g_cancellable_is_cancelled(cancellable)) {
      g_clear_error(&error);
      available_ = false;
      return {CredentialFailure::Failed,
              "the Secret Service did not answer within " + std::to_string(limit_.count()) + " ms"};
    }
    return {CredentialFailure::Failed, take_message(error)};
  }

  bool available_locked() {
    if (!available_) available_ = probe();
    return *available_;
  }

  // Asks the bus named by DBUS_SESSION_BUS_ADDRESS whether a Secret Service is there or can be
  // started. Without an address nothing is tried: GLib would otherwise launch a bus of its own.
  bool probe() const {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') return false;
    if (std::string_view(address).starts_with("autolaunch:")) return false;
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    CancelAfter watchdog(cancellable.get(), limit_);
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable.get(), &error));
    if (!bus) {
      g_clear_error(&error);
      return false;
    }
    const int timeout_ms = static_cast<int>(limit_.count());
    GVariant* owned = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, timeout_ms, cancellable.get(), &error);
    bool found = false;
    if (owned != nullptr) {
      gboolean has_owner = FALSE;
      g_variant_get(owned, "(b)", &has_owner);
      g_variant_unref(owned);
      found = has_owner;
    }
    g_clear_error(&error);
    if (!found) {
      GVariant* names = g_dbus_connection_call_sync(
          bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
          timeout_ms, cancellable.get(), &error);
      if (names != nullptr) {
        GVariantIter* iter = nullptr;
        g_variant_get(names, "(as)", &iter);
        const gchar* name = nullptr;
        while (g_variant_iter_loop(iter, "&s", &name)) {
          if (std::string_view(name) == kSecretServiceName) found = true;
        }
        g_variant_iter_free(iter);
        g_variant_unref(names);
      }
      g_clear_error(&error);
    }
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (found) {
      // The session bus connection that libsecret will use ends the whole process when the bus
      // goes away, unless told otherwise; losing the keyring must not stop the agent.
      if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable.get(), nullptr)) {
        g_dbus_connection_set_exit_on_close(session, FALSE);
        g_object_unref(session);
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
