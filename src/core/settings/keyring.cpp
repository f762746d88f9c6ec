/*
 * Stores, looks up and deletes passwords in the desktop's Secret Service through libsecret. The
 * library is loaded with dlopen on first use and called only through the TSecretApi table that
 * LoadedApi fills. Every public operation goes through WithKeyring. KeyringReachable first checks,
 * over a private bus connection with short timeouts, that the service's name is owned or can be
 * started and that the service answers a ping. Then the item's texts are checked for UTF-8, GIO's
 * shared session bus is held with exit-on-close off, and the item's attributes are put into a hash
 * table for the libsecret call. Passwords are converted between windows-1251 and UTF-8 here, and
 * the two item builders fix the attributes each kind of password is found by.
 */
#include "core/settings/keyring.h"

#include "core/net/servicehost.h"
#include "core/storage/conffile.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "core/text/wipe.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

// libsecret and the GLib calls around it, found when the keyring is first asked
// for: linked, they would load GIO and a dozen libraries into every quorvel-cli
// run, which mostly never needs a password from the keyring.
#define QUORVEL_SECRET_CALLS(X)                                                                                        \
    X(g_object_unref)                                                                                                  \
    X(g_error_free)                                                                                                    \
    X(g_dbus_connection_call_sync)                                                                                     \
    X(g_variant_new)                                                                                                   \
    X(g_variant_get)                                                                                                   \
    X(g_variant_unref)                                                                                                 \
    X(g_variant_iter_loop)                                                                                             \
    X(g_variant_iter_free)                                                                                             \
    X(g_bus_get_sync)                                                                                                  \
    X(g_dbus_connection_set_exit_on_close)                                                                             \
    X(g_hash_table_new)                                                                                                \
    X(g_str_hash)                                                                                                      \
    X(g_str_equal)                                                                                                     \
    X(g_hash_table_insert)                                                                                             \
    X(g_hash_table_unref)                                                                                              \
    X(g_utf8_validate)                                                                                                 \
    X(g_dbus_connection_new_for_address_sync)                                                                          \
    X(g_dbus_connection_close_sync)                                                                                    \
    X(secret_password_storev_sync)                                                                                     \
    X(secret_password_lookupv_sync)                                                                                    \
    X(secret_password_free)                                                                                            \
    X(secret_password_clearv_sync)

// Holds one pointer per listed call, typed from that function's own header declaration, so calls
// through it are checked against the real signatures. All pointers start null.
struct TSecretApi {
#define QUORVEL_DECLARE(name) decltype(&::name) name = nullptr;
    QUORVEL_SECRET_CALLS(QUORVEL_DECLARE)
#undef QUORVEL_DECLARE
};

// Null when libsecret is not installed or lacks a call: no keyring then.
const TSecretApi* LoadedApi() {
    // A function-local static is initialised once, on the first call, so dlopen and each dlsym run
    // once per process. A failed load is kept as well and is never retried.
    static const TSecretApi* const api = []() -> const TSecretApi* {
        // Never closed: GLib cannot be unloaded once its types are registered.
        void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        // Static so the pointer handed out stays valid for the life of the process. It is returned
        // only when every lookup succeeded, so no caller sees a half-filled table.
        static TSecretApi found;
        bool complete = true;
#define QUORVEL_FIND(name)                                                                                             \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(library, #name));                                      \
    complete = complete && found.name;
        QUORVEL_SECRET_CALLS(QUORVEL_FIND)
#undef QUORVEL_FIND
        return complete ? &found : nullptr;
    }();
    return api;
}

// Only after LoadedApi() answered.
const TSecretApi& Api() {
    // Each path in this file that reaches Api() comes after KeyringReachable has seen LoadedApi()
    // non-null. The holder destructors call it only when they hold something, and holding
    // something requires a loaded API.
    return *LoadedApi();
}

constexpr const char* kSecretsName = "org.freedesktop.secrets";
// A running service answers a ping at once; one the bus starts first needs longer.
constexpr int kPingRunningMs = 3000;
constexpr int kPingStartingMs = 10000;
// Timeout for questions put to the bus daemon itself.
constexpr int kBusCallMs = 2000;

// Five string attributes are set; the rest of the schema's attribute array stays zeroed, which
// ends the list. JournalPasswordItem and ProxyPasswordItem take all their attribute names from
// this list.
const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.quorvel.Password";
        s.flags = SECRET_SCHEMA_NONE;
        const char* names[] = {"kind", "profile", "user", "host", "port"};
        for (std::size_t i = 0; i < sizeof names / sizeof *names; ++i)
            s.attributes[i] = {names[i], SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Compared without letter case, so OFF or No also switch the keyring off. Any other text leaves it
// on.
bool IsOffWord(const std::string& value) {
    for (const char* word : {"off", "no", "0", "false"})
        if (::strcasecmp(value.c_str(), word) == 0)
            return true;
    return false;
}

// The address GIO's session bus would use; empty when it would have to launch
// one (which may wait for a display, or never return).
std::string SessionBusAddress() {
    // A non-empty variable is used as given, without checks. Otherwise only XDG_RUNTIME_DIR/bus is
    // tried, and only when it is a socket.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    // D-Bus address escaping: every byte but [-0-9A-Za-z_/.*] becomes %xx.
    std::string address = "unix:path=";
    // Example: /run/user/1000/bus is all plain and gives unix:path=/run/user/1000/bus, while a
    // blank (byte 0x20) would become %20. The '\0' test matters because strchr also finds the
    // string's terminator, which would otherwise make a zero byte plain.
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c != '\0' && std::strchr("-_/.*", c));
        if (plain) {
            address += c;
        } else {
            static const char* const kHex = "0123456789abcdef";
            address += '%';
            address += kHex[byte >> 4];
            address += kHex[byte & 15];
        }
    }
    return address;
}

// Owns a GLib object reference.
template <class T> struct GRef {
    T* Ptr = nullptr;
    ~GRef() {
        if (Ptr)
            Api().g_object_unref(Ptr);
    }
};

struct GErrorHolder {
    GError* Error = nullptr;
    ~GErrorHolder() {
        if (Error)
            Api().g_error_free(Error);
    }
};

// Calls a method of the bus itself; null on any failure.
GVariant* BusCall(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType) {
    // The reply type string is cast to a GVariantType, which GLib allows for type strings, and a
    // floating parameters value is consumed by the call. NO_AUTO_START keeps these questions from
    // starting any service. The error is only freed; callers look only at whether the reply is
    // null.
    GErrorHolder error;
    return Api().g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", method, parameters,
                                             reinterpret_cast<const GVariantType*>(replyType),
                                             G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusCallMs, nullptr, &error.Error);
}

bool NameHasOwner(GDBusConnection* bus) {
    GVariant* reply = BusCall(bus, "NameHasOwner", Api().g_variant_new("(s)", kSecretsName), "(b)");
    if (!reply)
        return false;
    gboolean owned = FALSE;
    Api().g_variant_get(reply, "(b)", &owned);
    Api().g_variant_unref(reply);
    return owned;
}

bool NameActivatable(GDBusConnection* bus) {
    // Walks the names, with the &s format borrowing each string, and stops at the first one equal
    // to the secrets name. The iterator and the reply are both freed once the walk ends.
    GVariant* reply = BusCall(bus, "ListActivatableNames", nullptr, "(as)");
    if (!reply)
        return false;
    GVariantIter* names = nullptr;
    Api().g_variant_get(reply, "(as)", &names);
    bool found = false;
    const gchar* name = nullptr;
    while (!found && Api().g_variant_iter_loop(names, "&s", &name))
        found = std::strcmp(name, kSecretsName) == 0;
    Api().g_variant_iter_free(names);
    Api().g_variant_unref(reply);
    return found;
}

bool ServiceAnswers(GDBusConnection* bus, int timeoutMs) {
    GErrorHolder error;
    // Pings over the standard Peer interface. Unlike BusCall, this call may let the bus start the
    // service, which is why the activatable case gets a longer timeout. A null reply type accepts
    // any reply.
    GVariant* reply = Api().g_dbus_connection_call_sync(bus, kSecretsName, "/org/freedesktop/secrets",
                                                        "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                        G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error.Error);
    if (!reply)
        return false;
    Api().g_variant_unref(reply);
    return true;
}

// Holds GIO's shared session bus, the one libsecret uses, for a call. It must not
// end the process when the bus goes away (GIO's default for it): a password then
// stays in the file, nothing more.
class TSessionBus {
public:
    // g_bus_get_sync returns GIO's process-wide session connection with a new reference; it is the
    // same connection libsecret uses. The destructor drops only this reference, so the connection
    // itself stays open.
    TSessionBus()
        : Bus(Api().g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        if (Bus)
            Api().g_dbus_connection_set_exit_on_close(Bus, FALSE);
    }
    ~TSessionBus() {
        if (Bus)
            Api().g_object_unref(Bus);
    }
    TSessionBus(const TSessionBus&) = delete;
    TSessionBus& operator=(const TSessionBus&) = delete;
    explicit operator bool() const { return Bus != nullptr; }

private:
    GDBusConnection* Bus;
};

// The item's attributes as libsecret takes them; the strings stay the item's.
class TAttributes {
public:
    // The table has no free functions, so its keys and values point into item's strings. The item
    // must therefore outlive this object, as it does in WithKeyring.
    explicit TAttributes(const TKeyringItem& item)
        : Table(Api().g_hash_table_new(Api().g_str_hash, Api().g_str_equal)) {
        for (const auto& [name, value] : item.Attributes)
            Api().g_hash_table_insert(Table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    }
    ~TAttributes() { Api().g_hash_table_unref(Table); }
    TAttributes(const TAttributes&) = delete;
    TAttributes& operator=(const TAttributes&) = delete;
    GHashTable* Table;
};

// D-Bus carries UTF-8 only: a path in another encoding cannot name an item.
bool IsValidUtf8(const TKeyringItem& item) {
    if (!Api().g_utf8_validate(item.Label.c_str(), static_cast<gssize>(item.Label.size()), nullptr))
        return false;
    for (const auto& [name, value] : item.Attributes)
        if (!Api().g_utf8_validate(value.c_str(), static_cast<gssize>(value.size()), nullptr))
            return false;
    return true;
}

// Runs call (a libsecret call on the item's attributes) when the keyring can
// take the item; Unavailable otherwise.
template <class Call> TKeyringStatus WithKeyring(const TKeyringItem& item, Call call) {
    // The order keeps failures cheap: reachability and encoding are settled before the shared bus
    // is taken. The bus stays held for the whole call, so exit-on-close stays off while libsecret
    // uses it. call reads *error to tell a failure from an empty result, and the error is freed
    // after call returns.
    if (!KeyringReachable() || !IsValidUtf8(item))
        return TKeyringStatus::Unavailable;
    const TSessionBus bus;
    if (!bus)
        return TKeyringStatus::Unavailable;
    const TAttributes attributes(item);
    GErrorHolder error;
    return call(attributes.Table, &error.Error);
}

} // namespace

// A non-empty QUORVEL_KEYRING decides on its own. For example, QUORVEL_KEYRING=on uses the keyring
// whatever the configuration file says.
bool KeyringEnabled() {
    if (const char* value = std::getenv("QUORVEL_KEYRING"); value && *value)
        return !IsOffWord(value);
    return !IsOffWord(ConfigValue(ProgramConfPath(), "keyring"));
}

// Checks in order: the keyring is enabled, a bus address exists, libsecret is loaded, and a
// private connection can be authenticated and registered with the bus so the daemon's methods can
// be called. If the name is owned, the service gets kPingRunningMs to answer; if it can only be
// started, kPingStartingMs; otherwise the result is false with no wait. The connection is closed
// before GRef drops it.
bool KeyringReachable() {
    if (!KeyringEnabled())
        return false;
    // A connection of our own, asked about the name before libsecret is: its
    // calls wait 25 seconds for a service that never answers.
    const std::string address = SessionBusAddress();
    if (address.empty() || !LoadedApi())
        return false;
    GErrorHolder error;
    GRef<GDBusConnection> bus{Api().g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error.Error)};
    if (!bus.Ptr)
        return false;
    bool answers = false;
    if (NameHasOwner(bus.Ptr))
        answers = ServiceAnswers(bus.Ptr, kPingRunningMs);
    else if (NameActivatable(bus.Ptr))
        answers = ServiceAnswers(bus.Ptr, kPingStartingMs);
    Api().g_dbus_connection_close_sync(bus.Ptr, nullptr, nullptr);
    return answers;
}

TKeyringStatus KeyringStore(const TKeyringItem& item, const std::string& password) {
    // The UTF-8 copy is wiped when the function returns, on every path. A failed store gives
    // Unavailable, and the password goes to the default collection.
    std::string text = Cp1251ToUtf8(password);
    const WipeOnExit wipeText(text);
    return WithKeyring(item, [&](GHashTable* attributes, GError** error) {
        const bool stored = Api().secret_password_storev_sync(Schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                              item.Label.c_str(), text.c_str(), nullptr, error);
        return stored ? TKeyringStatus::Done : TKeyringStatus::Unavailable;
    });
}

TKeyringStatus KeyringLookup(const TKeyringItem& item, std::string& password) {
    return WithKeyring(item, [&](GHashTable* attributes, GError** error) {
        // password is assigned only on Done. A null result with no error set means no matching
        // item, so Missing; a null result with an error gives Unavailable.
        gchar* found = Api().secret_password_lookupv_sync(Schema(), attributes, nullptr, error);
        if (!found)
            return *error ? TKeyringStatus::Unavailable : TKeyringStatus::Missing;
        password = Utf8ToCp1251(found);
        Api().secret_password_free(found); // wipes it
        return TKeyringStatus::Done;
    });
}

TKeyringStatus KeyringDelete(const TKeyringItem& item) {
    return WithKeyring(item, [](GHashTable* attributes, GError** error) {
        // The call's result says whether anything was removed, so it is ignored and only an error
        // counts. A missing item therefore gives Done.
        Api().secret_password_clearv_sync(Schema(), attributes, nullptr, error);
        return *error ? TKeyringStatus::Unavailable : TKeyringStatus::Done;
    });
}

// profileFolder goes in as given, without conversion, so a folder path that is not UTF-8 fails
// IsValidUtf8 and the password stays in the file. The host appears only in the label, so the same
// item is found whatever service a run uses.
TKeyringItem JournalPasswordItem(const std::string& login, const std::string& profileFolder) {
    const std::string utf8Login = Cp1251ToUtf8(login);
    // The folder alone names the profile: user.cfg holds one password whatever
    // service a run talks to.
    return {"Quorvel: пароль журнала " + utf8Login + " (" + ServiceHost() + ")",
            {{"kind", "journal"}, {"profile", profileFolder}}};
}

// Example: user u, host h and port 8080 give the attributes kind=proxy, user=u, host=h and
// port=8080, with a label ending in u@h:8080. Each distinct user, host and port makes its own
// item.
TKeyringItem ProxyPasswordItem(const std::string& user, const std::string& host, int port) {
    const std::string utf8User = Cp1251ToUtf8(user);
    const std::string utf8Host = Cp1251ToUtf8(host);
    return {"Quorvel: пароль прокси " + utf8User + "@" + utf8Host + ":" + std::to_string(port),
            {{"kind", "proxy"}, {"user", utf8User}, {"host", utf8Host}, {"port", std::to_string(port)}}};
}
