#include "core/settings/params.h"

#include "core/error.h"
#include "core/settings/autorun.h"
#include "core/settings/keyring.h"
#include "core/settings/secret.h"
#include "core/settings/settingfields.h"
#include "core/storage/paths.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "core/text/wipe.h"

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace {

constexpr std::size_t kScramblePrefix = 10;

// A byte drawn evenly from low..high inclusive.
unsigned char RandomByte(unsigned low, unsigned high) {
    return static_cast<unsigned char>(low + randombytes_uniform(high - low + 1));
}

void WriteFlag(RecordWriter& file, bool value) {
    WriteByte(file, value ? 1 : 0);
}

bool ReadFlag(RecordReader& file) {
    return ReadByte(file) != 0;
}

// Reads one field of the record as its row says; false for a kind the record
// reads itself (the protected proxy password).
template <class Record> bool ReadField(RecordReader& file, const TSettingField& field, Record& record) {
    switch (field.Store) {
    case TSettingStore::Byte:
        MemberOf<bool>(field, record) = ReadFlag(file);
        return true;
    case TSettingStore::Int32:
        MemberOf<std::int32_t>(field, record) = ReadInt(file);
        return true;
    case TSettingStore::FlagInt32:
        MemberOf<bool>(field, record) = ReadInt(file) != 0;
        return true;
    case TSettingStore::String:
        MemberOf<std::string>(field, record) = ReadString(file);
        return true;
    case TSettingStore::Scrambled: {
        std::string scrambled = ReadString(file);
        const WipeOnExit wipeScrambled(scrambled);
        MemberOf<std::string>(field, record) = Unscramble(scrambled);
        return true;
    }
    case TSettingStore::Friends:
        if constexpr (std::is_same_v<Record, TMyParams>)
            MemberOf<TFriendList>(field, record).LoadFrom(file);
        return true;
    case TSettingStore::StringList:
        if constexpr (std::is_same_v<Record, TGeneralParams>)
            ReadStringList(file, MemberOf<std::vector<std::string>>(field, record));
        return true;
    case TSettingStore::Protected:
    case TSettingStore::None:
        break;
    }
    return false;
}

// Writes one field of the record as its row says; false for a kind the record
// writes itself.
template <class Record> bool WriteField(RecordWriter& file, const TSettingField& field, const Record& record) {
    switch (field.Store) {
    case TSettingStore::Byte:
        WriteFlag(file, MemberOf<bool>(field, record));
        return true;
    case TSettingStore::Int32:
        WriteInt(file, MemberOf<std::int32_t>(field, record));
        return true;
    case TSettingStore::FlagInt32:
        WriteInt(file, MemberOf<bool>(field, record) ? 1 : 0);
        return true;
    case TSettingStore::String:
        WriteString(file, MemberOf<std::string>(field, record));
        return true;
    case TSettingStore::Scrambled: {
        std::string scrambled = Scramble(MemberOf<std::string>(field, record));
        const WipeOnExit wipeScrambled(scrambled);
        WriteString(file, scrambled);
        return true;
    }
    case TSettingStore::Friends:
        if constexpr (std::is_same_v<Record, TMyParams>)
            MemberOf<TFriendList>(field, record).SaveTo(file);
        return true;
    case TSettingStore::StringList:
        if constexpr (std::is_same_v<Record, TGeneralParams>)
            WriteStringList(file, MemberOf<std::vector<std::string>>(field, record));
        return true;
    case TSettingStore::Protected:
    case TSettingStore::None:
        break;
    }
    return false;
}

// Holds the exclusive lock of zenk.lock beside zenk.cfg. The lock file is the
// program's own: a symlink or anything but a regular file of this user is
// refused, since locking it would create or hold a file of somebody's choosing.
class TConfigLock {
public:
    explicit TConfigLock(const std::string& configPath) {
        const std::string path = FolderOf(configPath) + "/zenk.lock";
        Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // A folder that takes no file: the same failure as the save itself.
        if (Fd < 0 && errno != ELOOP)
            throw Exception(WriteErrorText() + configPath);
        struct stat st {};
        if (Fd < 0 || ::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            if (Fd >= 0)
                ::close(Fd);
            throw Exception(Cp("Файл блокировки ") + Utf8ToCp1251(path) +
                            Cp(" недоступен или не является обычным файлом. Удалите его: rm ") + Utf8ToCp1251(path));
        }
        int rc;
        do
            rc = ::flock(Fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(Fd);
            throw Exception(WriteErrorText() + configPath);
        }
    }
    ~TConfigLock() { ::close(Fd); } // closing drops the lock
    TConfigLock(const TConfigLock&) = delete;
    TConfigLock& operator=(const TConfigLock&) = delete;

private:
    int Fd = -1;
};

} // namespace

std::string UserConfigPath(const std::string& login) {
    return UserFolder(login) + "/user.cfg";
}

std::string Scramble(const std::string& password) {
    if (sodium_init() < 0)
        throw Exception(Cp("Не удается запустить библиотеку шифрования"));
    std::string stored;
    stored.reserve(kScramblePrefix + 2 * password.size());
    for (std::size_t i = 0; i < kScramblePrefix; ++i)
        stored += static_cast<char>(RandomByte(5, 245));
    for (const char p : password) {
        const unsigned char mask = RandomByte(127, 254);
        stored += static_cast<char>(static_cast<unsigned char>(p) ^ mask);
        stored += static_cast<char>(mask);
    }
    return stored;
}

std::string Unscramble(const std::string& stored) {
    if (stored.size() <= kScramblePrefix)
        return {};
    if ((stored.size() - kScramblePrefix) % 2 != 0)
        throw Exception(ReadErrorText());
    std::string password;
    password.reserve((stored.size() - kScramblePrefix) / 2);
    for (std::size_t i = kScramblePrefix; i < stored.size(); i += 2)
        password += static_cast<char>(stored[i] ^ stored[i + 1]);
    return password;
}

TMyParams::TMyParams(const std::string& login)
    : TMyParams(login, UserConfigPath(login), IsUsableLogin(login)) {}

TMyParams::TMyParams(const std::string& login, const std::string& fileName)
    : TMyParams(login, fileName, true) {}

TMyParams::~TMyParams() {
    Wipe(Password);
}

TMyParams::TMyParams(const std::string&, const std::string& fileName, bool usable)
    : FileName(fileName)
    , UsableLogin(usable) {
    TakeSettingDefaults(*this);
    // A login that would lead outside its own folder (a damaged zenk.cfg, a
    // command line) reads nothing and cannot be saved.
    if (UsableLogin)
        Load();
    AutoRun = ReadAutoRun();
}

void TMyParams::Load() {
    RecordReader file(FileName);
    std::int32_t version = 0;
    if (!ReadHeader(file, version))
        return;
    for (const TSettingField* field : StoredSettingFields(TSettingFile::User))
        if (version >= field->Since)
            ReadField(file, *field, *this);
    // A password still in the file is taken from there; the next save moves it.
    if (Password.empty() && !Login.empty()) {
        std::string found;
        const WipeOnExit wipeFound(found);
        if (KeyringLookup(KeyringItem(), found) == TKeyringStatus::Done)
            Password = found;
    }
    HadPassword = !Password.empty();
}

TKeyringItem TMyParams::KeyringItem() const {
    return JournalPasswordItem(Login, FolderOf(FileName));
}

void TMyParams::Save() const {
    const std::string error = WriteErrorText() + FileName;
    if (!UsableLogin || !MakeFolders(FolderOf(FileName)))
        throw Exception(error);
    // The keyring first: when it takes the password, the file gets an empty field.
    const bool inKeyring = !Password.empty() && KeyringStore(KeyringItem(), Password) == TKeyringStatus::Done;
    RecordWriter file(FileName, error);
    WriteHeader(file);
    for (const TSettingField* field : StoredSettingFields(TSettingFile::User)) {
        if (field->Store == TSettingStore::Scrambled && inKeyring) {
            std::string scrambled = Scramble({});
            const WipeOnExit wipeScrambled(scrambled);
            WriteString(file, scrambled);
        } else {
            WriteField(file, *field, *this);
        }
    }
    file.Commit();
    // Cleared by the user: its item goes too.
    if (Password.empty() && HadPassword)
        KeyringDelete(KeyringItem());
    HadPassword = !Password.empty();
}

TGeneralParams::TGeneralParams()
    : TGeneralParams(ProgramFolder() + "/zenk.cfg") {}

TGeneralParams::~TGeneralParams() {
    Wipe(ProxyPassword);
}

TGeneralParams::TGeneralParams(const std::string& fileName)
    : FileName(fileName) {
    TakeSettingDefaults(*this);
    Load();
}

void TGeneralParams::Load() {
    RecordReader file(FileName);
    std::int32_t version = 0;
    if (!ReadHeader(file, version))
        return;
    for (const TSettingField* field : StoredSettingFields(TSettingFile::General)) {
        if (version < field->Since || ReadField(file, *field, *this))
            continue;
        // A password stored in the clear (older files) is taken as it is.
        const std::string stored = ReadString(file);
        ProxyPassword = UnprotectSecret(stored, &ProxyPasswordLost);
        if (!ProxyPasswordLost.empty())
            SealedProxyPassword = stored;
    }
    // A password still in the file is taken from there; the next save moves it.
    if (ProxyPassword.empty() && ProxyPasswordLost.empty() && !(ProxyUser.empty() && ProxyHost.empty())) {
        std::string found;
        const WipeOnExit wipeFound(found);
        if (KeyringLookup(ProxyPasswordItem(ProxyUser, ProxyHost, ProxyPort), found) == TKeyringStatus::Done)
            ProxyPassword = found;
    }
    if (!ProxyPassword.empty())
        HeldProxyItem = ProxyPasswordItem(ProxyUser, ProxyHost, ProxyPort);
}

void TGeneralParams::Update(const std::function<void(TGeneralParams&)>& change) {
    const TConfigLock lock(FileName);
    TGeneralParams current(FileName);
    change(current);
    current.Save();
    *this = std::move(current);
}

void TGeneralParams::Reload() {
    // Saves rename a whole file into place, so a read without the lock sees
    // one complete version.
    *this = TGeneralParams(FileName);
}

void TGeneralParams::Save() const {
    // The keyring first: when it takes the password, the file gets an empty field.
    const TKeyringItem item = ProxyPasswordItem(ProxyUser, ProxyHost, ProxyPort);
    const bool inKeyring = !ProxyPassword.empty() && KeyringStore(item, ProxyPassword) == TKeyringStatus::Done;
    // Protected before the file is opened: a key failure leaves the old file.
    const std::string protectedPassword = inKeyring ? std::string()
                                          : ProxyPassword.empty() && !ProxyPasswordLost.empty()
                                              ? SealedProxyPassword
                                              : ProtectSecret(ProxyPassword);
    RecordWriter file(FileName, WriteErrorText() + FileName);
    WriteHeader(file);
    for (const TSettingField* field : StoredSettingFields(TSettingFile::General))
        if (!WriteField(file, *field, *this))
            WriteString(file, protectedPassword);
    file.Commit();
    // The user cleared the password, or it belongs to another proxy now.
    if (!HeldProxyItem.Attributes.empty() && (ProxyPassword.empty() || HeldProxyItem.Attributes != item.Attributes))
        KeyringDelete(HeldProxyItem);
    HeldProxyItem = ProxyPassword.empty() ? TKeyringItem{} : item;
    // A new password replaced the lost one: clearing it later stores it empty.
    if (!ProxyPassword.empty()) {
        ProxyPasswordLost.clear();
        SealedProxyPassword.clear();
    }
}
