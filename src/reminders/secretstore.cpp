// SPDX-License-Identifier: GPL-3.0-or-later
#include "reminders/secretstore.h"

#include <cstdlib>

#ifdef ZT_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace zt {

#ifdef ZT_HAVE_LIBSECRET
namespace {
// Entries are keyed by the server and user attributes. The schema is static, so the returned
// pointer stays valid for every call.
const SecretSchema* Schema() {
    static const SecretSchema schema = {"org.zettrix.Mail",
                                        SECRET_SCHEMA_NONE,
                                        {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}
} // namespace

// ZT_NO_SECRET_STORE disables the keyring whenever it is set, even to an empty value.
bool SecretStoreAvailable() {
    // Without a session bus libsecret would try to start one; do not.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus && !std::getenv("ZT_NO_SECRET_STORE");
}

// Returns false when the keyring is unavailable, holds no entry, or reports an error; the error is
// freed and not passed on. The password is written only on success.
bool LookupMailPassword(const std::string& server, const std::string& user, std::string& password) {
    if (!SecretStoreAvailable()) return false;
    GError* error = nullptr;
    gchar* pw = secret_password_lookup_sync(Schema(), nullptr, &error, "server", server.c_str(), "user",
                                            user.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!pw) return false;
    password = pw;
    // The string is copied before secret_password_free releases it.
    secret_password_free(pw);
    return true;
}

// Stores in the default collection under the label "… user@server"; returns false when unavailable
// or when storing failed.
bool StoreMailPassword(const std::string& server, const std::string& user, const std::string& password) {
    if (!SecretStoreAvailable()) return false;
    GError* error = nullptr;
    const std::string label = "Zettrix E-Mail " + user + "@" + server;
    const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   password.c_str(), nullptr, &error, "server", server.c_str(),
                                                   "user", user.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok;
}

// Removes the entry for this server and user; failures are ignored.
void ClearMailPassword(const std::string& server, const std::string& user) {
    if (!SecretStoreAvailable()) return;
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "server", server.c_str(), "user", user.c_str(), nullptr);
    if (error) g_error_free(error);
}
#else
// Without libsecret, lookups and stores always fail and clearing does nothing.
bool SecretStoreAvailable() { return false; }
bool LookupMailPassword(const std::string&, const std::string&, std::string&) { return false; }
bool StoreMailPassword(const std::string&, const std::string&, const std::string&) { return false; }
void ClearMailPassword(const std::string&, const std::string&) {}
#endif

} // namespace zt
