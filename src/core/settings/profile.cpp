#include "core/settings/profile.h"

#include "core/entries/post.h"
#include "core/entries/sendthread.h"
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/news/commentlist.h"
#include "core/recovery/recovery.h"
#include "core/settings/keyring.h"
#include "core/settings/params.h"
#include "core/storage/paths.h"
#include "core/text/cp1251.h"
#include "core/workers/sendmarks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kPasswordTries = 3;

// The files a profile folder holds; deleting a user removes these and nothing else.
constexpr const char* kProfileFiles[] = {"user.cfg",     "user.bin",    "kmail.bin",
                                         "comments.bin", "sending.bin", "sending.bin.damaged"};

constexpr const char* kLockFile = ".lock";

// An exclusive lock on the profile folder's lock file; -1 when another process
// holds it (or the folder cannot take one). The lock file is never a symlink or
// anything but a regular file: opening one would create or lock a file of
// somebody's choosing; that is refused with a message.
int LockProfile(const std::string& folder) {
    const std::string path = folder + "/" + kLockFile;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat st {};
    if ((fd < 0 && errno == ELOOP) || (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))) {
        if (fd >= 0)
            ::close(fd);
        throw Exception(Cp("Файл блокировки ") + Utf8ToCp1251(path) +
                        Cp(" не является обычным файлом (возможно, это символическая ссылка). Удалите его: rm ") +
                        Utf8ToCp1251(path));
    }
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string InUseText(const std::string& login) {
    return Cp("Пользователь ") + login + Cp(" уже открыт в другой копии программы");
}

void RemoveLast(std::vector<std::string>& users, const std::string& login) {
    const auto found = std::find(users.rbegin(), users.rend(), login);
    if (found != users.rend())
        users.erase(std::next(found).base());
}

} // namespace

bool FolderExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TUserSession::TUserSession(TGeneralParams& general, MessageSink showMessage)
    : General(general)
    , ShowMessage(std::move(showMessage)) {
    // Both front ends make one session per run: the user hears it once a run.
    if (!General.ProxyPasswordLost.empty() && ShowMessage)
        ShowMessage(Cp("Сохранённый пароль прокси не удалось прочитать (") + General.ProxyPasswordLost +
                        Cp("). Он не будет отправлен: введите пароль прокси заново в настройках."),
                    Cp("Пароль прокси"), miInformation);
}

TUserSession::~TUserSession() {
    if (LockFd >= 0)
        ::close(LockFd);
}

std::string TUserSession::Login() const {
    return MyParams ? MyParams->Login : std::string();
}

bool TUserSession::Admitted(const std::string& login, const std::string& password, const PasswordPrompt& prompt) const {
    for (int attempt = 0; attempt < kPasswordTries; ++attempt) {
        std::string typed;
        if (!prompt || !prompt(login, typed))
            return false;
        if (typed == password)
            return true;
        if (ShowMessage)
            ShowMessage(Cp("Неверный пароль!"), Cp("Ошибка авторизации"), miError);
    }
    return false;
}

TLogInResult TUserSession::LogIn(const std::string& login, const PasswordPrompt& prompt, int runningThreads) {
    if (LoggedIn() && !LogOut(runningThreads))
        return TLogInResult::Busy;
    if (!IsUsableLogin(login))
        return TLogInResult::NoProfile;

    // Made in the order below and taken over only when all are loaded: an
    // exception on the way discards them unsaved.
    auto params = std::make_unique<TMyParams>(login);
    if (params->Login != login)
        return TLogInResult::NoProfile;
    const int lock = LockProfile(UserFolder(login));
    if (lock < 0 && !MayReadBesideHolder)
        throw EProfileInUse(InUseText(login));
    struct LockGuard {
        int Fd;
        ~LockGuard() {
            if (Fd >= 0)
                ::close(Fd);
        }
    } guard{lock};
    if (!params->NoLogin && !params->Password.empty() && !Admitted(login, params->Password, prompt))
        return TLogInResult::NotAdmitted;
    auto comments = std::make_unique<TCommentList>(CommentsFilePath(login));
    comments->Load();
    auto posts = std::make_unique<TPostList>(login);
    posts->Load();
    // A damaged marks file is set aside and said once; the stores load as they are.
    auto marks = std::make_unique<TSendMarks>(SendMarksPath(login));
    std::string marksDamage;
    try {
        marks->Load();
    } catch (const Exception& e) {
        marksDamage = e.what();
    }
    // Letters the service took may still be in Outbox on disk: settled now, so
    // a deferred mailbox is read for them. One that cannot be read then stays
    // unread (the marks wait for LoadMail) and fails only the commands that need it.
    bool loadMail = !DeferMailLoad;
    auto mail = std::make_unique<TKMailBox>(login);
    if (loadMail) {
        mail->Load();
    } else if (marks->HasAccepted(TSendMark::smLetter)) {
        try {
            mail->Load();
            loadMail = true;
        } catch (const Exception&) {
            mail->Clear();
        }
    }
    // Written now, not at exit: another process may change zenk.cfg meanwhile.
    if (RememberLastUser)
        General.Update([&login](TGeneralParams& general) { general.LastUser = login; });

    MyParams = std::move(params);
    CommentList = std::move(comments);
    PostList = std::move(posts);
    KMailBox = std::move(mail);
    SendMarks = std::move(marks);
    LockFd = std::exchange(guard.Fd, -1);
    FReadOnly = LockFd < 0;
    FMailLoaded = loadMail;
    if (!marksDamage.empty() && ShowMessage)
        ShowMessage(marksDamage, Cp("Ошибка"), miWarning);
    SettleAccepted();
    return TLogInResult::LoggedIn;
}

void TUserSession::SettleAccepted() {
    TSendMarks& marks = *SendMarks;
    // While a mark names an entry Id, no new entry gets it: user.bin does not
    // keep the counter, only its entries.
    for (const TSendMark& mark : marks.Items())
        if (mark.Kind == TSendMark::smEntry)
            PostList->LastId = std::max(PostList->LastId, mark.PostId);
    const std::vector<TSendMark> accepted = marks.AcceptedMarks();
    if (accepted.empty())
        return;
    bool postsChanged = false;
    bool mailChanged = false;
    for (const TSendMark& mark : accepted) {
        if (mark.Kind == TSendMark::smEntry)
            postsChanged = TSendThread::SettleAccepted(*PostList, mark) || postsChanged;
        else if (FMailLoaded)
            mailChanged = TKMSendThread::SettleAccepted(*KMailBox, mark) || mailChanged;
    }
    // The holder of the files writes them; a reader beside it only shows the lists settled.
    if (FReadOnly)
        return;
    std::vector<TSendMark> settled;
    for (const TSendMark::TKind kind : {TSendMark::smEntry, TSendMark::smLetter}) {
        // An unread mailbox settles nothing: its marks wait for LoadMail.
        if (kind == TSendMark::smLetter && !FMailLoaded)
            continue;
        try {
            if (kind == TSendMark::smEntry && postsChanged)
                PostList->Save();
            if (kind == TSendMark::smLetter && mailChanged)
                KMailBox->Save();
        } catch (const Exception& e) {
            // The items stay out of the lists in memory, and their marks on disk.
            if (ShowMessage)
                ShowMessage(Cp("Отправленное в прошлый раз не удалось убрать из списков к отправке:") + "\r\n" +
                                e.what(),
                            Cp("Ошибка"), miError);
            continue;
        }
        for (const TSendMark& mark : accepted)
            if (mark.Kind == kind)
                settled.push_back(mark);
    }
    if (settled.empty())
        return;
    marks.RemoveAccepted(settled);
    try {
        marks.Save();
    } catch (const Exception&) {
        // The marks left on disk match nothing at the next login, and go then.
    }
}

bool TUserSession::LogOut(int runningThreads) {
    if (!LoggedIn())
        return true;
    if (runningThreads != 0)
        return false;
    // The holder of the files writes them; a reader beside it must not undo that.
    if (FReadOnly) {
        Release();
        return true;
    }
    // Everything stays in memory until all three files are written, so a failed
    // save loses nothing and the next logout writes them again.
    // A mailbox never read holds nothing to write, and must not empty the file.
    if (FMailLoaded)
        KMailBox->Save();
    PostList->Save();
    // Written after every check already; again for one whose write failed.
    CommentList->Save();
    MyParams->Save();
    Release();
    return true;
}

void TUserSession::LoadMail() {
    if (!LoggedIn() || FMailLoaded)
        return;
    try {
        KMailBox->Load();
    } catch (...) {
        // The letters read before the fault are no mailbox to work on.
        KMailBox->Clear();
        throw;
    }
    FMailLoaded = true;
    if (SendMarks->HasAccepted(TSendMark::smLetter))
        SettleAccepted();
}

void TUserSession::Release() {
    SendMarks.reset();
    KMailBox.reset();
    PostList.reset();
    CommentList.reset();
    MyParams.reset();
    if (LockFd >= 0)
        ::close(LockFd);
    LockFd = -1;
    FReadOnly = false;
    FMailLoaded = false;
}

TLogInResult TUserSession::AddUser(const std::string& login, const PasswordPrompt& prompt, int runningThreads) {
    if (!IsUsableLogin(login))
        throw Exception(Cp("Недопустимый ник пользователя"));
    General.Update([&login](TGeneralParams& general) {
        auto& users = general.Users;
        if (std::find(users.begin(), users.end(), login) != users.end())
            throw Exception(Cp("Пользователь ") + login + Cp(" уже существует!"));
        users.push_back(login);
    });
    try {
        const std::string folder = UserFolder(login);
        if (!FolderExists(folder) && ::mkdir(folder.c_str(), 0700) != 0)
            throw Exception(Cp("Не удается создать директорию ") + folder);
        TMyParams params(login);
        params.Login = login;
        params.Save();
        return LogIn(login, prompt, runningThreads);
    } catch (...) {
        try {
            General.Update([&login](TGeneralParams& general) { RemoveLast(general.Users, login); });
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

bool TUserSession::DeleteUser(const std::string& login, const PasswordPrompt& prompt, int runningThreads) {
    if (LoggedIn() && MyParams->Login == login) {
        General.Update([](TGeneralParams& general) { general.LastUser.clear(); });
        if (!LogOut(runningThreads)) {
            if (ShowMessage)
                ShowMessage(Cp("Сейчас удаление невозможно. Попробуйте ещё раз."), Cp("Ошибка удаления"), miError);
            return false;
        }
    }
    General.Reload();
    const auto& users = General.Users;
    if (std::find(users.begin(), users.end(), login) == users.end())
        return false;

    std::string typed;
    if (!prompt || !prompt(login, typed))
        return false;
    // A login that cannot name a folder of its own (a damaged zenk.cfg) has no
    // files to read or remove; only its entry in Users goes.
    const bool usable = IsUsableLogin(login);
    const std::string stored = usable ? TMyParams(login).Password : std::string();
    if (typed != stored) {
        if (ShowMessage)
            ShowMessage(Cp("Неверный пароль! Удаление невозможно"), Cp("Ошибка авторизации"), miError);
        return false;
    }

    int lock = -1;
    if (usable && FolderExists(UserFolder(login)) && (lock = LockProfile(UserFolder(login))) < 0) {
        if (ShowMessage)
            ShowMessage(Cp("Сейчас удаление невозможно. Попробуйте ещё раз."), Cp("Ошибка удаления"), miError);
        return false;
    }
    try {
        General.Update([&login](TGeneralParams& general) { RemoveLast(general.Users, login); });
    } catch (...) {
        if (lock >= 0)
            ::close(lock);
        throw;
    }
    if (usable) {
        const std::string folder = UserFolder(login);
        for (const char* name : kProfileFiles)
            ::unlink((folder + "/" + name).c_str());
        RemoveRecoveryFiles(folder);
        ::unlink((folder + "/" + kLockFile).c_str());
        ::rmdir(folder.c_str());
        KeyringDelete(JournalPasswordItem(login, folder));
    }
    if (lock >= 0)
        ::close(lock);
    if (ShowMessage)
        ShowMessage(Cp("Пользователь ") + login + Cp(" удален"), Cp("Удаление пользователя"), miInformation);
    return true;
}

bool TUserSession::DeleteUser(const std::string& login, const std::string& typedPassword, int runningThreads) {
    return DeleteUser(
        login,
        [&typedPassword](const std::string&, std::string& password) {
            password = typedPassword;
            return true;
        },
        runningThreads);
}
