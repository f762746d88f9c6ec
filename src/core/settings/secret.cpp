/*
 * Seals and opens the proxy password with libsodium's secretbox under a per-user key file in
 * ConfigFolder(). ProtectSecret reads that key, creating it when it is missing, seals the text
 * with a fresh random nonce and returns the prefix plus Base64 of nonce, MAC and ciphertext.
 * UnprotectSecret passes unprefixed text through, decodes the rest and reads the key without ever
 * creating one; every failure gives the empty text and a reason. ReadKey is the one gate to the
 * key bytes, for both functions and for CreateKey when another process wins the race, and
 * KeyHolder wipes those bytes on every exit, exceptions included.
 */
#include "core/settings/secret.h"

#include "core/error.h"
#include "core/storage/fileio.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// UnprotectSecret compares only the first kPrefixSize characters, so kPrefixSize must stay equal
// to the length of kPrefix.
constexpr const char* kPrefix = "qvp1:";
constexpr std::size_t kPrefixSize = 5;
// Both directions must use the same variant, or stored texts stop decoding.
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key Bytes{};
    ~KeyHolder() { sodium_memzero(Bytes.data(), Bytes.size()); }
};

std::string KeyPath() {
    return ConfigFolder() + "/secret.key";
}

// Every refusal in ProtectSecret ends here as an Exception whose text begins with the common
// message.
[[noreturn]] void Fail(const std::string& why) {
    throw Exception(Cp("Не удается защитить пароль прокси: ") + why);
}

std::string SystemText(int error) {
    return std::system_category().message(error);
}

// A negative result is the only failure; a repeated call after a successful one is harmless.
void InitSodium() {
    if (sodium_init() < 0)
        Fail(Cp("библиотека шифрования не запускается"));
}

enum class KeyState { Loaded, Missing, Unusable };

// Reads the key file; never changes it.
KeyState ReadKey(const std::string& path, Key& key, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = SystemText(errno);
        // Only a missing file may be created by the caller; any other open error counts as
        // Unusable, so an existing key is never replaced.
        return errno == ENOENT ? KeyState::Missing : KeyState::Unusable;
    }
    struct stat st {};
    // Each check below that does not reach the read leaves Unusable, with this generic reason
    // unless a more exact one is set.
    KeyState state = KeyState::Unusable;
    const std::string shownPath = Utf8ToCp1251(path);
    why = Cp("неверный файл ключа ") + shownPath;
    if (::fstat(fd, &st) != 0) {
        // why stays
    } else if (st.st_uid != ::geteuid()) {
        // Somebody else could have put it there, or can read it: never ours.
        why = Cp("файл ключа ") + shownPath + Cp(" принадлежит другому пользователю; удалите его: rm ") + shownPath;
    } else if ((st.st_mode & 077) != 0) {
        // Any group or other bit refuses the file: mode 0640 leaves 040 and is refused, while 0600
        // leaves 0.
        why =
            Cp("файл ключа ") + shownPath + Cp(" доступен другим пользователям; закройте его: chmod 600 ") + shownPath;
    } else if (S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(key.size())) {
        // Only a regular file of exactly the key's size (crypto_secretbox_KEYBYTES, 32) is read; a
        // directory or a file of any other length falls through as Unusable.
        std::size_t done = 0;
        // Short reads are continued and EINTR retried; end of file or an error stops the loop
        // early, leaving done short and the state Unusable.
        while (done < key.size()) {
            const ssize_t n = ::read(fd, key.data() + done, key.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done == key.size())
            state = KeyState::Loaded;
    }
    ::close(fd);
    return state;
}

// Makes a new key file. The key is written to a temporary file and linked into
// place, so a half-written key never appears and a key made at the same time
// by another process is kept (and used) rather than replaced.
void CreateKey(const std::string& path, Key& key) {
    const std::string folder = ConfigFolder();
    if (!MakeFolders(folder, 0700))
        Fail(SystemText(errno) + ": " + folder);
    // mkostemp replaces the Xs and creates the file exclusively; keeping it beside the key lets
    // link work within one file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        Fail(SystemText(errno) + ": " + folder);
    randombytes_buf(key.data(), key.size());
    // The explicit 0600 makes the new file pass ReadKey's permission check.
    const bool written = ::fchmod(fd, 0600) == 0 && WriteFully(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    // errno is saved before close can change it, so the reported error is the write chain's unless
    // only close failed.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        Fail(SystemText(written ? errno : writeError) + ": " + path);
    }
    // Unlike rename, link fails with EEXIST instead of replacing, so a key another process linked
    // first survives; the temporary name goes either way.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (linked)
        return;
    if (linkError != EEXIST)
        Fail(SystemText(linkError) + ": " + path);
    std::string why;
    // The winner's key overwrites the random bytes, so both processes seal with the same key.
    if (ReadKey(path, key, why) != KeyState::Loaded)
        Fail(why);
}

std::string ToBase64(const std::vector<unsigned char>& bytes) {
    // The encoded length includes the terminating zero: 3 bytes give 4 characters plus 1.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), kBase64Variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kBase64Variant);
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

bool FromBase64(const std::string& text, std::vector<unsigned char>& bytes) {
    // Every 4 characters decode to at most 3 bytes; 8 characters give room for 9, more than the 6
    // they can hold.
    bytes.assign(text.size() / 4 * 3 + 3, 0);
    std::size_t length = 0;
    const char* end = nullptr;
    // end must reach the text's end, so trailing junk is refused; with no ignore set, whitespace
    // is refused too.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          kBase64Variant) != 0 ||
        end != text.data() + text.size())
        return false;
    bytes.resize(length);
    return true;
}

} // namespace

std::string ProtectSecret(const std::string& plain) {
    // No key is read or made for an empty password.
    if (plain.empty())
        return plain;
    InitSodium();
    const std::string path = KeyPath();
    KeyHolder key;
    std::string why;
    switch (ReadKey(path, key.Bytes, why)) {
    case KeyState::Loaded:
        break;
    case KeyState::Missing:
        CreateKey(path, key.Bytes);
        break;
    case KeyState::Unusable:
        Fail(why);
    }
    // Layout is nonce, then MAC, then ciphertext: an 8-byte password needs 24 + 16 + 8 = 48 bytes,
    // 64 Base64 characters.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    // A fresh nonce per call makes two seals of the same password differ.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce, key.Bytes.data());
    return kPrefix + ToBase64(box);
}

std::string UnprotectSecret(const std::string& stored, std::string* lostWhy) {
    // A text shorter than the prefix compares unequal and is returned as it is.
    if (stored.compare(0, kPrefixSize, kPrefix) != 0)
        return stored;
    // Our sealed form that does not open is never passed on as it is: the
    // password is lost and counts as empty.
    const auto lost = [lostWhy](const std::string& why) {
        if (lostWhy)
            *lostWhy = why;
        return std::string();
    };
    if (sodium_init() < 0)
        return lost(Cp("библиотека шифрования не запускается"));
    std::vector<unsigned char> box;
    // 40 bytes, nonce and MAC with an empty ciphertext, is the smallest box that can open.
    if (!FromBase64(stored.substr(kPrefixSize), box) ||
        box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return lost(Cp("сохранённый пароль повреждён"));
    KeyHolder key;
    std::string why;
    const std::string path = KeyPath();
    switch (ReadKey(path, key.Bytes, why)) {
    case KeyState::Loaded:
        break;
    case KeyState::Missing:
        // A missing key is not created here: a new key could not open the box anyway.
        return lost(Cp("нет файла ключа ") + Utf8ToCp1251(path));
    case KeyState::Unusable:
        return lost(why);
    }
    const std::size_t plainSize = box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
    std::string plain(plainSize, '\0');
    // Opening checks the MAC over everything after the nonce; on failure the partly written buffer
    // is wiped before it is dropped.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   box.data() + crypto_secretbox_NONCEBYTES, box.size() - crypto_secretbox_NONCEBYTES,
                                   box.data(), key.Bytes.data()) != 0) {
        sodium_memzero(plain.data(), plain.size());
        return lost(Cp("файл ключа ") + Utf8ToCp1251(path) + Cp(" не подходит к сохранённому паролю"));
    }
    return plain;
}
