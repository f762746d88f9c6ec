/*
 * Tests for the per-user profile lifecycle: adding, logging in with a password prompt, logging out
 * with saves, deleting users, settling accepted send marks, deferred mailbox reads, and keeping
 * two sessions off one user's files. The ProfileTest fixture builds general settings over zenk.cfg
 * and a TUserSession whose message callback appends every shown box to Messages. Prompt() builds a
 * password callback that answers from the Answers queue and records each login it was asked for.
 * Each test drives AddUser, LogIn, LogOut or DeleteUser, then checks memory and also the disk by
 * loading fresh store objects. Failures are provoked by a directory placed where a file belongs, a
 * file size limit, or truncated files.
 */
#include "core/recovery/recovery.h"
#include "core/settings/profile.h"

#include "core/entries/post.h"
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "core/storage/paths.h"
#include "core/storage/recordfile.h"
#include "core/text/cp1251.h"
#include "core/workers/sendmarks.h"
#include "support/filesizelimit.h"
#include "support/marksondisk.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

// True whenever stat succeeds, so a directory counts as existing too; tests use it both for user
// folders and for single files.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Adds the S_ISREG check, so a path blocked by BlockFile's directory reports false; the
// failed-save test relies on this to tell written files from blocked ones.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Path of one file inside a user's folder, joined with a single slash.
std::string UserFile(const std::string& login, const std::string& name) {
    return UserFolder(login) + "/" + name;
}

// A directory with a file in it where a store's file belongs: renaming the
// written temporary file over it fails, so that store's save fails.
void BlockFile(const std::string& path) {
    // mkdir fails when anything already sits at the path, so callers remove an existing file
    // first. In a void helper a failed ASSERT returns only from this function, not from the test.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    // UnblockFile removes this inner file before rmdir, because rmdir only removes an empty
    // directory.
    WriteAll(path + "/x", "x");
}

// Return values are ignored, so calling it on a path that holds nothing just does nothing.
void UnblockFile(const std::string& path) {
    ::unlink((path + "/x").c_str());
    ::rmdir(path.c_str());
}

// Fixture shared by most tests: one general settings object, one session over it, and the queues
// that stand in for the user at prompts and message boxes.
class ProfileTest : public ::testing::Test {
protected:
    // General is bound to zenk.cfg in ProgramFolder(); the session's message callback captures
    // this and stores text, caption and icon, so tests can count and compare the boxes and clear
    // Messages between steps.
    ProfileTest()
        : General(ProgramFolder() + "/zenk.cfg")
        , Session(General, [this](const std::string& text, const std::string& caption, TMsgIcon icon) {
            Messages.push_back({text, caption, icon});
        }) {}

    // Answers the prompt with the queued texts; an empty optional cancels it.
    TUserSession::PasswordPrompt Prompt() {
        // Worked trace with Answers {"x", nullopt}: the first call sets the password to "x" and
        // returns true; the second pops the nullopt and returns false. An empty queue also returns
        // false, but pops nothing.
        return [this](const std::string& login, std::string& password) {
            // Recorded before the answer is looked at, so cancelled prompts count too;
            // PromptedFor.size() is the number of prompts shown.
            PromptedFor.push_back(login);
            if (Answers.empty() || !Answers.front()) {
                if (!Answers.empty())
                    Answers.pop_front();
                return false;
            }
            password = *Answers.front();
            Answers.pop_front();
            return true;
        };
    }

    // A stored user with the given settings, not logged in.
    void MakeUser(const std::string& login, bool noLogin, const std::string& password) {
        // AddUser logs the new user in with no prompt; the settings are changed in memory and
        // LogOut then saves them, so the stored profile carries the given NoLogin and Password.
        ASSERT_EQ(Session.AddUser(login, Prompt()), TLogInResult::LoggedIn);
        Session.MyParams->NoLogin = noLogin;
        Session.MyParams->Password = password;
        ASSERT_TRUE(Session.LogOut());
    }

    // Declared first, so it is built before General, whose file path comes from ProgramFolder() in
    // the constructor.
    TempXdg Xdg;
    TGeneralParams General;
    // Declared before Session, so the vector already exists when the session is built with a
    // callback that writes into it.
    std::vector<InlineHost::ShownMessageBox> Messages;
    TUserSession Session;
    // Consumed front first by Prompt(); an element without a value stands for a cancelled prompt.
    std::deque<std::optional<std::string>> Answers;
    // Logins the prompt was called with, in call order.
    std::vector<std::string> PromptedFor;
};

// Boundaries of IsUsableLogin: a name of exactly NAME_MAX bytes passes and NAME_MAX + 1 fails; a
// leading dot, a space and Cyrillic text pass; empty, dot-only, path separators of either kind, a
// colon, an embedded NUL and control characters fail.
TEST(ProfileLogin, UsableLogins) {
    struct Case {
        std::string Login;
        bool Usable;
    };
    // The NUL case is built with an explicit length of 3, because constructing it from the literal
    // alone would stop at the NUL and leave "a", which is usable.
    const std::vector<Case> cases = {
        {"anna", true},       {"a.b", true},      {".hidden", true},
        {"user name", true},  {Cp("Анна"), true}, {std::string(NAME_MAX, 'x'), true},
        {"", false},          {".", false},       {"..", false},
        {"....", false},      {"a/b", false},     {"/", false},
        {"a\\b", false},      {"c:", false},      {std::string("a\0b", 3), false},
        {"tab\there", false}, {"line\n", false},  {std::string(NAME_MAX + 1, 'x'), false},
    };
    // Streaming the login into the expectation names the failing case in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(IsUsableLogin(c.Login), c.Usable) << c.Login;
}

// The program's own files in its folder are no logins: a user folder "zenk.cfg"
// would make every later save of the program's settings fail.
TEST_F(ProfileTest, LoginsNamingTheProgramsOwnFilesAreRefused) {
    struct Case {
        std::string Login;
        bool Reserved;
    };
    // Reserved are the exact program file names and their temporary-file pattern: a leading dot,
    // the file name, a fixed infix, then any suffix, even an empty one. Mere prefixes, other
    // suffixes and a dotted name without the infix stay usable.
    const std::vector<Case> cases = {
        {"zenk.cfg", true},
        {"zenk.lock", true},
        {"window.lock", true},
        {"words.txt", true},
        {".words.txt.quorvel-tmp.x1Y2z3", true},
        {".zenk.cfg.quorvel-tmp.Ab3dE9", true},
        {".zenk.lock.quorvel-tmp.", true},
        {"ZENK.CFG", false}, // Linux names differ in case
        {"zenk.cfg.old", false},
        {"zenk", false},
        {"window", false},
        {".zenk.cfg", false},
    };
    // Both predicates must agree for every case: a reserved name is exactly an unusable one, and
    // for reserved names AddUser must also throw.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Login);
        EXPECT_EQ(IsProgramFileName(c.Login), c.Reserved);
        EXPECT_EQ(IsUsableLogin(c.Login), !c.Reserved);
        if (!c.Reserved)
            continue;
        // ADD_FAILURE is non-fatal, unlike FAIL, so the loop goes on to the remaining cases after
        // a missing exception.
        try {
            Session.AddUser(c.Login, Prompt());
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), Cp("Недопустимый ник пользователя"));
        }
        // A refused add leaves nobody logged in and no entry in the user list.
        EXPECT_FALSE(Session.LoggedIn());
        EXPECT_TRUE(General.Users.empty());
    }
    // zenk.cfg is still a file the settings can be saved to.
    General.Save();
    EXPECT_TRUE(IsRegularFile(ProgramFolder() + "/zenk.cfg"));
    // LogIn does not throw for a reserved name; it reports NoProfile, as it does for any name with
    // no matching profile.
    EXPECT_EQ(Session.LogIn("zenk.cfg", Prompt()), TLogInResult::NoProfile);
}

TEST_F(ProfileTest, AddUserMakesTheProfileAndLogsIn) {
    // A new user needs no password, so the prompt is never called, and the add also sets LastUser
    // and makes the user's folder.
    EXPECT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    EXPECT_TRUE(Session.LoggedIn());
    EXPECT_EQ(Session.Login(), "anna");
    EXPECT_EQ(General.Users, std::vector<std::string>{"anna"});
    EXPECT_EQ(General.LastUser, "anna");
    EXPECT_TRUE(FolderExists(UserFolder("anna")));
    // A fresh TMyParams built from the login reads the stored Login, showing the profile was saved
    // at add time, not only at logout.
    EXPECT_EQ(TMyParams("anna").Login, "anna");
    // Every store exists and starts empty right after the add, so no null check is needed before
    // use.
    ASSERT_NE(Session.CommentList, nullptr);
    EXPECT_EQ(Session.CommentList->GetCount(), 0);
    EXPECT_EQ(Session.PostList->Count(), 0);
    EXPECT_EQ(Session.KMailBox->Inbox.Count(), 0);
    EXPECT_TRUE(PromptedFor.empty());
}

// Logins are compared case-sensitively: both adds succeed, each gets its own folder, and Users
// keeps insertion order.
TEST_F(ProfileTest, LoginsDifferingInCaseAreTwoUsers) {
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    ASSERT_EQ(Session.AddUser("Anna", Prompt()), TLogInResult::LoggedIn);
    EXPECT_EQ(General.Users, (std::vector<std::string>{"anna", "Anna"}));
    EXPECT_TRUE(FolderExists(UserFolder("anna")));
    EXPECT_TRUE(FolderExists(UserFolder("Anna")));
    EXPECT_EQ(TMyParams("Anna").Login, "Anna");
}

// A second add of the same login throws, keeps the list unchanged and leaves the first session
// logged in.
TEST_F(ProfileTest, AddingAKnownUserIsRefused) {
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    try {
        Session.AddUser("anna", Prompt());
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.what(), Cp("Пользователь anna уже существует!"));
    }
    EXPECT_EQ(General.Users, std::vector<std::string>{"anna"});
    EXPECT_TRUE(Session.LoggedIn());
}

TEST_F(ProfileTest, UnusableLoginsAreRefusedWithoutTouchingFiles) {
    // Each login is tried with both calls: AddUser throws while LogIn only answers NoProfile. The
    // NUL login is kept out of this list because a const char* element would be cut at the NUL.
    for (const std::string login : {"", "..", "a/b", "a\\b", "c:"}) {
        EXPECT_THROW(Session.AddUser(login, Prompt()), Exception) << login;
        EXPECT_EQ(Session.LogIn(login, Prompt()), TLogInResult::NoProfile) << login;
    }
    const std::string zero("a\0b", 3);
    EXPECT_THROW(Session.AddUser(zero, Prompt()), Exception);
    EXPECT_TRUE(General.Users.empty());
    // "a" is what the NUL login would become if cut short, and user.cfg directly in the program
    // folder is where an empty login would have put its profile.
    EXPECT_FALSE(FileExists(UserFolder("a")));
    EXPECT_FALSE(FileExists(ProgramFolder() + "/user.cfg"));
    EXPECT_FALSE(Session.LoggedIn());
}

// A folder can already hold settings for a login not in the user list; adding that login keeps
// those settings.
TEST_F(ProfileTest, AddingAUserWithAStoredProfileKeepsItsSettings) {
    {
        // The scope ends before AddUser, so this object has saved and is gone before the session
        // loads the same file.
        TMyParams stored("boris");
        stored.Login = "somebody";
        stored.CheckInterval = 77;
        stored.KMHeader = "hello";
        stored.Save();
    }
    ASSERT_EQ(Session.AddUser("boris", Prompt()), TLogInResult::LoggedIn);
    // The stored Login "somebody" is replaced by the added name, while the other stored settings
    // survive.
    EXPECT_EQ(Session.MyParams->Login, "boris");
    EXPECT_EQ(Session.MyParams->CheckInterval, 77);
    EXPECT_EQ(Session.MyParams->KMHeader, "hello");
}

TEST_F(ProfileTest, FolderThatCannotBeMadeTakesTheLoginOutAgain) {
    // A regular file at the folder's path makes creating the directory fail.
    WriteAll(UserFolder("vera"), "a file where the folder belongs");
    try {
        Session.AddUser("vera", Prompt());
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The message is the fixed prefix followed by the folder path.
        EXPECT_EQ(e.what(), Cp("Не удается создать директорию ") + UserFolder("vera"));
    }
    // The login that was put in the list is taken out again, so a failed add leaves no user
    // behind.
    EXPECT_TRUE(General.Users.empty());
    EXPECT_FALSE(Session.LoggedIn());
}

TEST_F(ProfileTest, PasswordPrompt) {
    // Each case lists the stored settings, the queued answers, the expected result, the number of
    // prompts, and the number of wrong-password boxes.
    struct Case {
        const char* Name;
        bool NoLogin;
        std::string Password;
        std::deque<std::optional<std::string>> Answers;
        TLogInResult Result;
        std::size_t Prompts;
        std::size_t WrongMessages;
    };
    // Traces: "right at the third try" answers "x", "Secret", "secret", so two wrong boxes and a
    // login after three prompts; the comparison is case-sensitive. In "three wrong" the queued
    // fourth answer is never asked for, so three prompts are the limit. A cancel ends at once with
    // no box for itself. NoLogin, or an empty stored password, skips the prompt entirely.
    const std::vector<Case> cases = {
        {"no login on", true, "secret", {}, TLogInResult::LoggedIn, 0, 0},
        {"empty password", false, "", {}, TLogInResult::LoggedIn, 0, 0},
        {"right at once", false, "secret", {"secret"}, TLogInResult::LoggedIn, 1, 0},
        {"right at the third try", false, "secret", {"x", "Secret", "secret"}, TLogInResult::LoggedIn, 3, 2},
        {"three wrong", false, "secret", {"a", "b", "c", "secret"}, TLogInResult::NotAdmitted, 3, 3},
        {"cancelled", false, "secret", {std::nullopt, "secret"}, TLogInResult::NotAdmitted, 1, 0},
        {"cancelled after a wrong one", false, "secret", {"x", std::nullopt}, TLogInResult::NotAdmitted, 2, 1},
    };
    // Both users are stored with no prompt and no one is logged in. LastUser is set to boris so
    // each case can see whether a login moved it to anna.
    MakeUser("anna", true, "");
    MakeUser("boris", true, "");
    General.LastUser = "boris";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            TMyParams stored("anna");
            stored.NoLogin = c.NoLogin;
            stored.Password = c.Password;
            stored.Save();
        }
        Answers = c.Answers;
        PromptedFor.clear();
        Messages.clear();
        // Each attempt sees a fresh copy of the case's queue, and the captured lists are emptied
        // just before it.
        EXPECT_EQ(Session.LogIn("anna", Prompt()), c.Result);
        EXPECT_EQ(PromptedFor.size(), c.Prompts);
        for (const std::string& login : PromptedFor)
            EXPECT_EQ(login, "anna");
        ASSERT_EQ(Messages.size(), c.WrongMessages);
        for (const auto& m : Messages) {
            EXPECT_EQ(m.Text, Cp("Неверный пароль!"));
            EXPECT_EQ(m.Caption, Cp("Ошибка авторизации"));
            EXPECT_EQ(m.Icon, miError);
        }
        // LastUser changes to the login only on success; a refused or cancelled login leaves boris
        // in place.
        const bool in = c.Result == TLogInResult::LoggedIn;
        EXPECT_EQ(Session.LoggedIn(), in);
        EXPECT_EQ(General.LastUser, in ? "anna" : "boris");
        // LogOut returns true also when nobody is logged in, so the same call closes both
        // successful and failed cases; LastUser is then reset for the next case.
        ASSERT_TRUE(Session.LogOut());
        General.LastUser = "boris";
    }
}

// No folder for a name means NoProfile, and LogIn must not create the folder.
TEST_F(ProfileTest, LoginWithoutMatchingSettingsDoesNothing) {
    EXPECT_EQ(Session.LogIn("nobody", Prompt()), TLogInResult::NoProfile);
    EXPECT_FALSE(FileExists(UserFolder("nobody")));
    {
        // A folder whose stored Login differs in case ("Carl" versus "carl") counts as no profile
        // for "carl".
        TMyParams other("carl");
        other.Login = "Carl";
        other.Save();
    }
    EXPECT_EQ(Session.LogIn("carl", Prompt()), TLogInResult::NoProfile);
    EXPECT_FALSE(Session.LoggedIn());
    // A refused login creates none of the store files, and LastUser stays empty.
    EXPECT_FALSE(FileExists(UserFile("carl", "user.bin")));
    EXPECT_FALSE(FileExists(UserFile("carl", "kmail.bin")));
    EXPECT_TRUE(General.LastUser.empty());
}

// One value in each store (entry, inbox letter, check interval, comment) goes through a logout and
// a login again.
TEST_F(ProfileTest, LogoutSavesAndLoginLoadsAgain) {
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    TPost post;
    post.Text = "entry";
    Session.PostList->Add(post);
    TLetter letter;
    letter.Title = "letter";
    Session.KMailBox->Inbox.Add(letter);
    Session.MyParams->CheckInterval = 45;
    TComment comment;
    comment.CommentText = "kept until cleared";
    Session.CommentList->Add(comment);

    ASSERT_TRUE(Session.LogOut());
    EXPECT_FALSE(Session.LoggedIn());
    // After logout the session's store pointers are reset to null and the login is empty, so
    // nothing in memory outlives the session.
    EXPECT_EQ(Session.MyParams, nullptr);
    EXPECT_EQ(Session.KMailBox, nullptr);
    EXPECT_TRUE(Session.Login().empty());

    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    ASSERT_EQ(Session.PostList->Count(), 1);
    EXPECT_EQ(Session.PostList->begin()->Text, "entry");
    ASSERT_EQ(Session.KMailBox->Inbox.Count(), 1);
    EXPECT_EQ(Session.KMailBox->Inbox[0]->Title, "letter");
    EXPECT_EQ(Session.MyParams->CheckInterval, 45);
    ASSERT_EQ(Session.CommentList->GetCount(), 1);
    EXPECT_EQ(Session.CommentList->Item(0).CommentText, "kept until cleared");
    // A comment loaded from disk is not counted as new, even though it was added in the previous
    // session.
    EXPECT_EQ(Session.CommentList->NewCount(), 0);
}

// The marks of items on their way come back at login; a damaged marks file is
// set aside and said once, and the stores load as they are.
TEST_F(ProfileTest, LoginReadsTheSendMarksAndSetsADamagedFileAside) {
    // The entry's Id comes from PostList->Add, so the mark names an entry that really exists in
    // the store.
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    TPost post;
    post.Text = "entry";
    const std::int32_t id = Session.PostList->Add(post)->Id;
    // Add puts a mark for an item on its way; Save writes it to sending.bin before logout.
    Session.SendMarks->Add(TSendMark::Entry(id));
    Session.SendMarks->Save();
    ASSERT_TRUE(Session.LogOut());

    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    EXPECT_TRUE(Session.SendMarks->Has(TSendMark::Entry(id)));
    ASSERT_TRUE(Session.LogOut());

    const std::string marks = UserFolder("anna") + "/sending.bin";
    // Writing arbitrary bytes over sending.bin makes it unreadable as marks.
    WriteAll(marks, "damaged");
    Messages.clear();
    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    // The entries load normally even though the marks file could not be read, and the marks start
    // empty.
    EXPECT_EQ(Session.PostList->Count(), 1);
    EXPECT_TRUE(Session.SendMarks->Empty());
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, DamagedMarksText());
    EXPECT_EQ(Messages[0].Icon, miWarning);
    // The damaged content is kept byte for byte in a file with the ".damaged" suffix next to the
    // marks file.
    EXPECT_EQ(ReadAll(marks + ".damaged"), "damaged");
    ASSERT_TRUE(Session.LogOut());
    Messages.clear();
    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    // The second login finds no damaged marks file to report, so no box is shown.
    EXPECT_TRUE(Messages.empty()) << "said once";
}

// Titles of a folder, in order.
std::vector<std::string> TitlesOf(const TLetterList& folder) {
    std::vector<std::string> titles;
    for (int i = 0; i < folder.Count(); ++i)
        titles.push_back(folder[i]->Title);
    return titles;
}

// Ids in the order the list iterates its posts.
std::vector<std::int32_t> IdsOf(const TPostList& posts) {
    std::vector<std::int32_t> ids;
    for (const TPost& post : posts)
        ids.push_back(post.Id);
    return ids;
}

// A letter addressed to "bob" with the given time. Time, recipient, title and text are the same
// four values given to TSendMark::Letter, so a mark built from equal values names this letter.
TLetter OwnLetter(const std::string& title, TDateTime time, const std::string& text = "text") {
    TLetter letter(time);
    letter.To = "bob";
    letter.Title = title;
    letter.Text = text;
    return letter;
}

// What a run left accepted (the service took the item, the store on disk still
// lists it) is settled at login, also when the command line defers the
// mailbox: the items leave the lists without a question, the stores are saved,
// the marks go. Nothing else moves: not an item on its way, not a twin the run
// left to send, not an item that merely looks alike.
TEST_F(ProfileTest, LoginSettlesAcceptedItemsAndTouchesNothingElse) {
    // The loop runs once with the mailbox read at login and once deferred; each round uses its own
    // login so it starts from a fresh profile.
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "mailbox deferred" : "mailbox read at login");
        const std::string login = deferred ? "deferred" : "anna";
        // Reset before AddUser, so the mailbox is always read when the user is added; only the
        // later login varies.
        Session.DeferMailLoad = false;
        ASSERT_EQ(Session.AddUser(login, Prompt()), TLogInResult::LoggedIn);
        // The three posts get Ids 1, 2 and 3; the expected result {1, 3} below follows from
        // accepting Entry(2) and only adding Entry(3).
        for (const char* title : {"one", "two", "three"}) {
            TPost post;
            post.Title = title;
            post.Text = "text";
            Session.PostList->Add(post);
        }
        TKMailBox& box = *Session.KMailBox;
        // The Outbox order is sent, twin, twin, a "sent" with other text, waiting. A letter mark
        // has to match the text as well, so the fourth letter is never taken for the first.
        box.Outbox.Add(OwnLetter("sent", 100.5));
        box.Outbox.Add(OwnLetter("twin", 101.5));
        box.Outbox.Add(OwnLetter("twin", 101.5));
        box.Outbox.Add(OwnLetter("sent", 100.5, "other text"));
        box.Outbox.Add(OwnLetter("waiting", 102.5));
        TSendMarks& marks = *Session.SendMarks;
        // Accept marks what the service took; Add marks what is still on its way. Entry(9) has no
        // post in the list, yet its Id still counts later.
        marks.Accept(TSendMark::Entry(2));
        marks.Accept(TSendMark::Entry(9)); // saved away already
        marks.Add(TSendMark::Entry(3));    // its outcome is unknown
        marks.Accept(TSendMark::Letter(100.5, "bob", "sent", "text"));
        // The extra argument leaves one of the two identical twins to send, so only one of them
        // moves.
        marks.Accept(TSendMark::Letter(101.5, "bob", "twin", "text"), 1); // one twin left to send
        marks.Add(TSendMark::Letter(102.5, "bob", "waiting", "text"));
        marks.Save();
        ASSERT_TRUE(Session.LogOut());

        // Deferred only from this login on, after the marks were saved by the earlier session.
        Session.DeferMailLoad = deferred;
        Messages.clear();
        ASSERT_EQ(Session.LogIn(login, Prompt()), TLogInResult::LoggedIn);
        EXPECT_TRUE(Messages.empty()) << "never asked about";
        // Even when deferred, the mailbox is loaded at login, because accepted letter marks are
        // waiting to be settled.
        EXPECT_TRUE(Session.MailLoaded());
        EXPECT_EQ(IdsOf(*Session.PostList), (std::vector<std::int32_t>{1, 3}));
        // Traced: "sent" and one "twin" leave the Outbox, giving twin, sent (other text), waiting;
        // the moved letters land in Sent in that order, with Read set to 1.
        EXPECT_EQ(TitlesOf(Session.KMailBox->Outbox), (std::vector<std::string>{"twin", "sent", "waiting"}));
        EXPECT_EQ(TitlesOf(Session.KMailBox->Sent), (std::vector<std::string>{"sent", "twin"}));
        EXPECT_EQ(Session.KMailBox->Sent[0]->Read, 1);
        EXPECT_EQ(Session.KMailBox->Sent[1]->Read, 1);
        EXPECT_EQ(Session.KMailBox->Outbox[1]->Text, "other text");
        // On disk before the marks went.
        TPostList posts(login);
        posts.Load();
        EXPECT_EQ(IdsOf(posts), (std::vector<std::int32_t>{1, 3}));
        TKMailBox mail(login);
        mail.Load();
        EXPECT_EQ(TitlesOf(mail.Outbox), (std::vector<std::string>{"twin", "sent", "waiting"}));
        EXPECT_EQ(TitlesOf(mail.Sent), (std::vector<std::string>{"sent", "twin"}));
        TSendMarks stored(SendMarksPath(login));
        stored.Load();
        // Only the two marks never accepted remain: Entry(3) and the "waiting" letter.
        ASSERT_EQ(stored.Count(), 2);
        EXPECT_TRUE(stored.Has(TSendMark::Entry(3)));
        EXPECT_TRUE(stored.Has(TSendMark::Letter(102.5, "bob", "waiting", "text")));
        // No new entry takes the Id of a marked one.
        TPost fresh;
        fresh.Text = "new";
        // The largest marked Id was 9, so new Ids start above it and a marked Id is never reused.
        EXPECT_GT(Session.PostList->Add(fresh)->Id, 9);
        ASSERT_TRUE(Session.LogOut());
    }
}

// A settling whose save fails keeps the accepted marks on disk, and the items
// out of the lists in memory so that nothing goes out again; a later login
// over a store saved meanwhile finds nothing left to move, and moves nothing twice.
TEST_F(ProfileTest, FailedSettlingSaveKeepsTheMarks) {
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    // A 20000-character text makes the mailbox file larger than the 8192-byte limit set below, so
    // saving it fails.
    Session.KMailBox->Outbox.Add(OwnLetter("long", 100.5, std::string(20000, 'x')));
    const TSendMark mark = TSendMark::Letter(100.5, "bob", "long", std::string(20000, 'x'));
    Session.SendMarks->Accept(mark);
    Session.SendMarks->Save();
    ASSERT_TRUE(Session.LogOut());
    {
        // The limit lasts only for this scope; Ok is checked so the test does not go on when the
        // limit could not be set.
        const FileSizeLimit full(8192);
        ASSERT_TRUE(full.Ok);
        Messages.clear();
        ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    }
    // The one box shown contains the write error text somewhere within it.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(std::string(Messages[0].Text).find(WriteErrorText()), std::string::npos) << Messages[0].Text;
    // In memory the letter has already moved to Sent, so it cannot go out again from the Outbox.
    EXPECT_EQ(Session.KMailBox->Outbox.Count(), 0);
    EXPECT_EQ(Session.KMailBox->Sent.Count(), 1);
    TSendMarks stored(SendMarksPath("anna"));
    stored.Load();
    // The accepted mark stays on disk because the settled mailbox could not be saved.
    ASSERT_EQ(stored.AcceptedMarks().size(), 1u);
    TKMailBox mail("anna");
    mail.Load();
    // The failed save left the previous kmail.bin, which still lists the letter in its Outbox.
    EXPECT_EQ(mail.Outbox.Count(), 1) << "the old file is whole";

    // This logout saves the in-memory mailbox with the letter in Sent. The next login finds
    // nothing in the Outbox to move, and it drops the leftover mark.
    ASSERT_TRUE(Session.LogOut());
    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    EXPECT_EQ(Session.KMailBox->Outbox.Count(), 0);
    EXPECT_EQ(Session.KMailBox->Sent.Count(), 1);
    EXPECT_TRUE(Session.SendMarks->Empty());
    stored.Load();
    EXPECT_TRUE(stored.Empty());
}

TEST_F(ProfileTest, LoginOfAnotherUserLogsTheFirstOutWithSaving) {
    // Boris is stored and logged out, then anna is added and logged in.
    MakeUser("boris", true, "");
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    TPost post;
    post.Text = "entry";
    Session.PostList->Add(post);
    // Logging in as another user first logs out the current one, saving her stores; a fresh
    // TPostList load shows the entry reached disk.
    ASSERT_EQ(Session.LogIn("boris", Prompt()), TLogInResult::LoggedIn);
    EXPECT_EQ(Session.Login(), "boris");
    TPostList saved("anna");
    saved.Load();
    EXPECT_EQ(saved.Count(), 1);
}

// A nonzero last argument makes LogOut refuse and LogIn return Busy; the current user, her data in
// memory and her files all stay as they were.
TEST_F(ProfileTest, LogoutRefusesWhileWorkersRun) {
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    // Adding boris logs anna out with a save, so her user.bin exists but holds no entry yet; the
    // later load shows 0 because the refused logout saved nothing.
    MakeUser("boris", true, "");
    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    TPost post;
    post.Text = "entry";
    Session.PostList->Add(post);
    EXPECT_FALSE(Session.LogOut(1));
    EXPECT_EQ(Session.LogIn("boris", Prompt(), 1), TLogInResult::Busy);
    EXPECT_EQ(Session.Login(), "anna");
    EXPECT_EQ(Session.PostList->Count(), 1);
    TPostList saved("anna");
    saved.Load();
    EXPECT_EQ(saved.Count(), 0);
}

// The saves come in the order kmail.bin, user.bin, comments.bin, user.cfg; a
// failing one keeps the user logged in with everything in memory, and the next
// logout retries.
TEST_F(ProfileTest, FailedSaveAtLogoutKeepsTheUserLoggedIn) {
    struct Case {
        const char* Failing;
        bool MailWritten;
        bool EntriesWritten;
        bool CommentsWritten;
    };
    // Each case blocks one file; the files saved before it in the order kmail.bin, user.bin,
    // comments.bin, user.cfg are written, the rest are not.
    const std::vector<Case> cases = {
        {"kmail.bin", false, false, false},
        {"user.bin", true, false, false},
        {"comments.bin", true, true, false},
        {"user.cfg", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Failing);
        // A distinct login per case, so each case starts from a freshly added profile.
        const std::string login = std::string("user-") + c.Failing;
        ASSERT_EQ(Session.AddUser(login, Prompt()), TLogInResult::LoggedIn);
        TPost post;
        post.Text = "entry";
        Session.PostList->Add(post);
        TLetter letter;
        letter.Title = "letter";
        Session.KMailBox->Outbox.Add(letter);
        Session.MyParams->CheckInterval = 99;
        TComment comment;
        comment.Url = "http://h/c1";
        Session.CommentList->Add(comment);
        const std::string blocked = UserFile(login, c.Failing);
        ::unlink(blocked.c_str());
        BlockFile(blocked);

        try {
            Session.LogOut();
            FAIL() << "no exception";
        } catch (const Exception& e) {
            // rfind with position 0 only matches at the start, so the message must begin with the
            // write error text.
            EXPECT_EQ(std::string(e.what()).rfind(WriteErrorText(), 0), 0u) << e.what();
        }
        EXPECT_TRUE(Session.LoggedIn());
        EXPECT_EQ(Session.Login(), login);
        EXPECT_EQ(Session.PostList->Count(), 1);
        EXPECT_EQ(Session.KMailBox->Outbox.Count(), 1);
        EXPECT_EQ(Session.MyParams->CheckInterval, 99);
        EXPECT_EQ(IsRegularFile(UserFile(login, "kmail.bin")), c.MailWritten);
        EXPECT_EQ(IsRegularFile(UserFile(login, "user.bin")), c.EntriesWritten);
        EXPECT_EQ(IsRegularFile(UserFile(login, "comments.bin")), c.CommentsWritten);
        EXPECT_EQ(Session.CommentList->GetCount(), 1);
        // 30 is the interval saved when the user was added; until user.cfg is written the stored
        // value stays 30, not the 99 held in memory.
        if (std::string(c.Failing) != "user.cfg") {
            EXPECT_EQ(TMyParams(login).CheckInterval, 30);
        }

        // With the path free again, the retried logout saves all four files; each is then checked
        // by loading it fresh.
        UnblockFile(blocked);
        ASSERT_TRUE(Session.LogOut());
        EXPECT_FALSE(Session.LoggedIn());
        TKMailBox mail(login);
        mail.Load();
        EXPECT_EQ(mail.Outbox.Count(), 1);
        TPostList posts(login);
        posts.Load();
        EXPECT_EQ(posts.Count(), 1);
        TCommentList comments(CommentsFilePath(login));
        comments.Load();
        EXPECT_EQ(comments.GetCount(), 1);
        EXPECT_EQ(TMyParams(login).CheckInterval, 99);
    }
}

// A damaged file while loading: what was made is dropped unsaved, nobody is
// logged in, and the read error goes on.
TEST_F(ProfileTest, ReadErrorWhileLoadingDiscardsEverything) {
    // Each name is damaged in turn while another user is logged in with an unsaved entry.
    for (const std::string name : {"user.cfg", "user.bin", "kmail.bin", "comments.bin"}) {
        SCOPED_TRACE(name);
        const std::string login = "damaged-" + name;
        MakeUser(login, true, "");
        MakeUser("other", true, "");
        ASSERT_EQ(Session.LogIn("other", Prompt()), TLogInResult::LoggedIn);
        TPost post;
        post.Text = "kept";
        Session.PostList->Add(post);

        const std::string path = UserFile(login, name);
        std::string damaged;
        if (name == "user.cfg") {
            // The file as stored, cut inside the footer template.
            damaged = ReadAll(path);
            damaged.resize(damaged.size() - 30);
        } else {
            // Header, then a count of five records and no records.
            damaged = ReadAll(UserFile("other", "user.cfg")).substr(0, 16) + std::string("\5\0\0\0", 4);
        }
        ::unlink(UserFile(login, "kmail.bin").c_str());
        if (name != "user.bin")
            ::unlink(UserFile(login, "user.bin").c_str());
        if (name != "comments.bin")
            ::unlink(UserFile(login, "comments.bin").c_str());
        WriteAll(path, damaged);

        // LogIn first logs out "other" with a save, then meets the damaged file and rethrows the
        // read error.
        try {
            Session.LogIn(login, Prompt());
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), ReadErrorText());
        }
        // Every store pointer is null again and LastUser still names the previous user, so nothing
        // of the half-made session survives.
        EXPECT_FALSE(Session.LoggedIn());
        EXPECT_EQ(Session.MyParams, nullptr);
        EXPECT_EQ(Session.CommentList, nullptr);
        EXPECT_EQ(Session.PostList, nullptr);
        EXPECT_EQ(Session.KMailBox, nullptr);
        EXPECT_EQ(General.LastUser, "other");
        // The damaged file is left exactly as it was, not overwritten.
        EXPECT_EQ(ReadAll(path), damaged);
        if (name != "kmail.bin") {
            EXPECT_FALSE(FileExists(UserFile(login, "kmail.bin")));
        }
        // The user logged in before was saved on the way out.
        TPostList saved("other");
        saved.Load();
        EXPECT_EQ(saved.Count(), 1);
        ::unlink(UserFile("other", "user.bin").c_str());
        General.Update([](TGeneralParams& general) { general.Users.clear(); });
    }
}

// quorvel-cli defers the mailbox: a login without it, and a logout that has not
// read it, must leave kmail.bin exactly as it is; LoadMail reads it whole.
TEST_F(ProfileTest, DeferredMailboxIsReadOnDemandAndNeverWrittenUnread) {
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    TLetter letter;
    letter.Title = "kept";
    Session.KMailBox->Inbox.Add(letter);
    ASSERT_TRUE(Session.LogOut());
    const std::string path = UserFile("anna", "kmail.bin");
    const std::string saved = ReadAll(path);
    // The inode is taken before the deferred login. A save that writes a temporary file and
    // renames it over kmail.bin would give a new inode even with equal bytes.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    Session.DeferMailLoad = true;
    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    // With the mailbox deferred, login leaves it unread and empty in memory.
    EXPECT_FALSE(Session.MailLoaded());
    EXPECT_EQ(Session.KMailBox->Inbox.Count(), 0);
    ASSERT_TRUE(Session.LogOut());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "kmail.bin was replaced";
    EXPECT_EQ(saved, ReadAll(path));

    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    // LoadMail reads the whole file into the existing box, after which the letter stored earlier
    // is visible.
    Session.LoadMail();
    EXPECT_TRUE(Session.MailLoaded());
    ASSERT_EQ(Session.KMailBox->Inbox.Count(), 1);
    EXPECT_EQ(Session.KMailBox->Inbox[0]->Title, "kept");
    // Once the mailbox has been read, logout saves it: the inbox letter plus the added Outbox
    // letter make two on disk.
    Session.KMailBox->Outbox.Add(letter);
    ASSERT_TRUE(Session.LogOut());
    TKMailBox written("anna", path);
    written.Load();
    EXPECT_EQ(written.Inbox.Count() + written.Outbox.Count(), 2);
}

// A damaged kmail.bin read on demand: the error reaches the caller, the user
// stays logged in with an empty mailbox that counts as unread, and the file
// is never written over with what was read before the fault.
TEST_F(ProfileTest, DeferredMailboxThatCannotBeReadStaysUnreadAndUnwritten) {
    MakeUser("anna", true, "");
    const std::string path = UserFile("anna", "kmail.bin");
    TLetter letter;
    letter.Title = "first";
    // The letters are written directly through a store object while nobody is logged in.
    TKMailBox box("anna", path);
    box.Inbox.Add(letter);
    box.Inbox.Add(letter);
    box.Save();
    std::string damaged = ReadAll(path);
    // Cutting 60 bytes off a two-letter file leaves it unreadable.
    damaged.resize(damaged.size() - 60);
    WriteAll(path, damaged);

    Session.DeferMailLoad = true;
    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    try {
        Session.LoadMail();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.what(), ReadErrorText());
    }
    EXPECT_TRUE(Session.LoggedIn());
    EXPECT_FALSE(Session.MailLoaded());
    // The letters read before the error are not kept, so the box stays empty and MailLoaded stays
    // false.
    EXPECT_EQ(Session.KMailBox->Inbox.Count(), 0);
    ASSERT_TRUE(Session.LogOut());
    // Logout saw an unread mailbox, so the cut file stays byte for byte.
    EXPECT_EQ(damaged, ReadAll(path));
}

// A deferred mailbox that cannot be read at login keeps the accepted letter
// marks for later and fails no command that has no use for it; once it reads,
// the letters are settled then.
TEST_F(ProfileTest, UnreadableDeferredMailboxSettlesWhenItIsRead) {
    MakeUser("anna", true, "");
    const std::string path = UserFile("anna", "kmail.bin");
    TKMailBox box("anna", path);
    box.Outbox.Add(OwnLetter("sent", 100.5));
    box.Save();
    const std::string whole = ReadAll(path);
    // 20 bytes are cut off so that the deferred read fails; the whole content is kept to write
    // back later.
    WriteAll(path, whole.substr(0, whole.size() - 20));
    {
        // The accepted mark is saved by its own object, which is gone before the login.
        TSendMarks marks(SendMarksPath("anna"));
        marks.Accept(TSendMark::Letter(100.5, "bob", "sent", "text"));
        marks.Save();
    }

    Session.DeferMailLoad = true;
    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    EXPECT_FALSE(Session.MailLoaded());
    // The deferred login left the mailbox unread, so the single accepted mark is still on disk.
    EXPECT_EQ(MarksOnDisk(SendMarksPath("anna")), std::vector<std::string>{"sent:a"});
    EXPECT_THROW(Session.LoadMail(), Exception);

    // With the whole file back, LoadMail reads it and settles the accepted letter then: it moves
    // from Outbox to Sent, the mark is removed, and the mailbox is saved.
    WriteAll(path, whole);
    Session.LoadMail();
    EXPECT_EQ(TitlesOf(Session.KMailBox->Outbox), std::vector<std::string>{});
    EXPECT_EQ(TitlesOf(Session.KMailBox->Sent), std::vector<std::string>{"sent"});
    EXPECT_TRUE(MarksOnDisk(SendMarksPath("anna")).empty());
    TKMailBox disk("anna", path);
    disk.Load();
    EXPECT_EQ(TitlesOf(disk.Sent), std::vector<std::string>{"sent"});
}

TEST_F(ProfileTest, DeleteRemovesTheProfileAndReAddingStartsEmpty) {
    // Anna is stored with a password that must be typed; adding boris leaves him logged in.
    MakeUser("anna", false, "secret");
    ASSERT_EQ(Session.AddUser("boris", Prompt()), TLogInResult::LoggedIn);
    // The queued answer opens anna's profile; logging boris in afterwards saves her three store
    // files, which the asserts then check.
    Answers = {"secret"};
    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    TLetter letter;
    letter.Title = "letter";
    Session.KMailBox->Inbox.Add(letter);
    TPost post;
    post.Text = "entry";
    Session.PostList->Add(post);
    Session.CommentList->Add(TComment{"post", "comment", "http://h/c1", "", "", ""});
    ASSERT_TRUE(Session.LogIn("boris", Prompt()) == TLogInResult::LoggedIn);
    ASSERT_TRUE(FileExists(UserFile("anna", "kmail.bin")));
    ASSERT_TRUE(FileExists(UserFile("anna", "user.bin")));
    ASSERT_TRUE(FileExists(UserFile("anna", "comments.bin")));

    Messages.clear();
    // This overload takes the password as a string, so no prompt is used.
    EXPECT_TRUE(Session.DeleteUser("anna", std::string("secret")));
    EXPECT_FALSE(FileExists(UserFolder("anna")));
    EXPECT_EQ(General.Users, std::vector<std::string>{"boris"});
    // Boris stays logged in and LastUser, which names him, is kept.
    EXPECT_EQ(General.LastUser, "boris");
    EXPECT_EQ(Session.Login(), "boris");
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, Cp("Пользователь anna удален"));
    EXPECT_EQ(Messages[0].Caption, Cp("Удаление пользователя"));
    EXPECT_EQ(Messages[0].Icon, miInformation);

    // Re-adding the deleted login finds no old files, so every store starts empty and the password
    // is empty.
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    EXPECT_EQ(Session.KMailBox->Inbox.Count(), 0);
    EXPECT_EQ(Session.PostList->Count(), 0);
    EXPECT_EQ(Session.CommentList->GetCount(), 0);
    EXPECT_TRUE(Session.MyParams->Password.empty());
}

TEST_F(ProfileTest, DeleteNeedsTheStoredPassword) {
    MakeUser("anna", true, "secret");
    // An empty answer does not match "secret": the delete is refused with one error box, and the
    // profile stays.
    Answers = {""};
    EXPECT_FALSE(Session.DeleteUser("anna", Prompt()));
    ASSERT_EQ(PromptedFor, std::vector<std::string>{"anna"});
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, Cp("Неверный пароль! Удаление невозможно"));
    EXPECT_EQ(Messages[0].Caption, Cp("Ошибка авторизации"));
    EXPECT_TRUE(FileExists(UserFile("anna", "user.cfg")));
    EXPECT_EQ(General.Users, std::vector<std::string>{"anna"});

    // A cancelled prompt refuses the delete without any box.
    Answers = {std::nullopt};
    Messages.clear();
    EXPECT_FALSE(Session.DeleteUser("anna", Prompt()));
    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(FileExists(UserFile("anna", "user.cfg")));
}

TEST_F(ProfileTest, DeleteWithAnEmptyStoredPasswordStillPrompts) {
    // NoLogin is false and the stored password empty; the delete still prompts once, and the empty
    // answer matches.
    MakeUser("anna", false, "");
    Answers = {""};
    EXPECT_TRUE(Session.DeleteUser("anna", Prompt()));
    EXPECT_EQ(PromptedFor.size(), 1u);
    EXPECT_FALSE(FileExists(UserFolder("anna")));
}

TEST_F(ProfileTest, DeletingTheLoggedInUserLogsOutAndForgetsLastUser) {
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    // Deleting the logged-in user logs it out first and clears LastUser, which had named it since
    // the add.
    EXPECT_TRUE(Session.DeleteUser("anna", std::string()));
    EXPECT_FALSE(Session.LoggedIn());
    EXPECT_TRUE(General.LastUser.empty());
    EXPECT_FALSE(FileExists(UserFolder("anna")));
}

TEST_F(ProfileTest, DeleteWhileWorkersRunIsRefused) {
    ASSERT_EQ(Session.AddUser("anna", Prompt()), TLogInResult::LoggedIn);
    // A nonzero last argument refuses the delete with a box, and the user stays logged in.
    EXPECT_FALSE(Session.DeleteUser("anna", std::string(), 1));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, Cp("Сейчас удаление невозможно. Попробуйте ещё раз."));
    EXPECT_EQ(Messages[0].Caption, Cp("Ошибка удаления"));
    EXPECT_TRUE(Session.LoggedIn());
    EXPECT_TRUE(General.LastUser.empty());
}

// Only the three profile files go; anything else keeps the folder in place.
TEST_F(ProfileTest, DeleteRemovesOnlyTheProfileFiles) {
    MakeUser("anna", true, "");
    // A file that is not part of the profile keeps the folder from being removed.
    WriteAll(UserFile("anna", "notes.txt"), "mine");
    EXPECT_TRUE(Session.DeleteUser("anna", std::string()));
    EXPECT_FALSE(FileExists(UserFile("anna", "user.cfg")));
    EXPECT_EQ(ReadAll(UserFile("anna", "notes.txt")), "mine");
}

TEST_F(ProfileTest, DeleteAlsoRemovesRecoveryFiles) {
    MakeUser("anna", true, "");
    TRecovery entry;
    entry.Text = "typed";
    // A recovery file and a damaged recovery file are both removed with the profile, so the folder
    // can go as well.
    SaveRecovery(NewRecoveryPath(UserFolder("anna")), entry);
    WriteAll(UserFile("anna", "recovery-1-1.bin.damaged"), "x");
    EXPECT_TRUE(Session.DeleteUser("anna", std::string()));
    EXPECT_FALSE(FileExists(UserFolder("anna")));
}

// Another process (quorvel-cli) changes zenk.cfg while this session runs.
TEST_F(ProfileTest, UsersChangedElsewhereAreKept) {
    MakeUser("anna", true, "");
    // A second settings object on the same file adds a user that this session's General has not
    // read.
    TGeneralParams elsewhere(General.FileName);
    elsewhere.Update([](TGeneralParams& general) { general.Users.push_back("boris"); });
    // The add merges with the file as it is on disk, so boris sits between anna and vera.
    ASSERT_EQ(Session.AddUser("vera", Prompt()), TLogInResult::LoggedIn);
    EXPECT_EQ((std::vector<std::string>{"anna", "boris", "vera"}), TGeneralParams(General.FileName).Users);
    ASSERT_TRUE(Session.LogOut());

    elsewhere.Update([](TGeneralParams& general) { general.Users.push_back("gleb"); });
    // The delete also merges: gleb, added elsewhere after the logout, stays, and General is left
    // equal to the file.
    EXPECT_TRUE(Session.DeleteUser("anna", std::string()));
    EXPECT_EQ((std::vector<std::string>{"boris", "vera", "gleb"}), TGeneralParams(General.FileName).Users);
    EXPECT_EQ(General.Users, TGeneralParams(General.FileName).Users);
    // vera stays LastUser after her logout, because deleting anna does not touch it.
    EXPECT_EQ("vera", TGeneralParams(General.FileName).LastUser);
}

TEST_F(ProfileTest, DeletingAnUnusableLoginOnlyForgetsIt) {
    // The file sits where joining ".." to the program folder would point.
    WriteAll(ProgramFolder() + "/../user.cfg", "outside");
    General.Update([](TGeneralParams& general) { general.Users = {".."}; });
    // An unusable login is only dropped from the list; no path is formed from it, so the outside
    // file stays unchanged.
    EXPECT_TRUE(Session.DeleteUser("..", std::string()));
    EXPECT_TRUE(General.Users.empty());
    EXPECT_EQ(ReadAll(ProgramFolder() + "/../user.cfg"), "outside");
}

TEST_F(ProfileTest, DeletingAnUnknownUserDoesNothing) {
    // An unknown login returns false with no prompt and no box.
    EXPECT_FALSE(Session.DeleteUser("ghost", Prompt()));
    EXPECT_TRUE(PromptedFor.empty());
    EXPECT_TRUE(Messages.empty());
}

} // namespace

namespace {

// Two processes (the window and quorvel-cli) must never hold one user's files at
// once: the second would overwrite the first's changes at its logout.
TEST_F(ProfileTest, AUserLoggedInElsewhereCannotBeLoggedInOrDeleted) {
    MakeUser("anna", true, "");
    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);

    // A second session over the same General, whose messages go to the same Messages list.
    TUserSession other(General, [this](const std::string& text, const std::string& caption, TMsgIcon icon) {
        Messages.push_back({text, caption, icon});
    });
    try {
        other.LogIn("anna", Prompt());
        FAIL() << "logged in twice";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), Cp("Пользователь anna уже открыт в другой копии программы"));
    }
    EXPECT_FALSE(other.LoggedIn());
    // Deleting a user held by another session is refused too, and the profile stays.
    EXPECT_FALSE(other.DeleteUser("anna", std::string()));
    EXPECT_TRUE(IsRegularFile(UserFile("anna", "user.cfg")));

    ASSERT_TRUE(Session.LogOut());
    // Once the holder logs out, the other session can log in and then delete the user.
    EXPECT_EQ(other.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    ASSERT_TRUE(other.LogOut());
    EXPECT_TRUE(other.DeleteUser("anna", std::string()));
    EXPECT_FALSE(FolderExists(UserFolder("anna")));
}

// A reader beside the holder (quorvel-cli listing what the window holds) sees the
// files as saved and never writes them back over the holder's later saves.
TEST_F(ProfileTest, AReaderBesideTheHolderSeesTheFilesAndWritesNothing) {
    MakeUser("anna", true, "");
    ASSERT_EQ(Session.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    Session.KMailBox->Contacts.Add("vera");
    Session.KMailBox->Save();

    // A null message callback is passed here, so this session shows no boxes.
    TUserSession reader(General, nullptr);
    // With this flag set, a login beside the holder succeeds read-only instead of throwing, and
    // sees the files as the holder last saved them.
    reader.MayReadBesideHolder = true;
    ASSERT_EQ(reader.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    EXPECT_TRUE(reader.ReadOnly());
    EXPECT_EQ(reader.KMailBox->Contacts.Count(), 1);

    Session.KMailBox->Contacts.Add("boris");
    Session.KMailBox->Save();
    const std::string saved = ReadAll(UserFile("anna", "kmail.bin"));
    // The reader's in-memory change is dropped at logout: kmail.bin keeps the holder's later save.
    reader.KMailBox->Contacts.Add("mallory");
    ASSERT_TRUE(reader.LogOut());
    // Read-only ends with the logout.
    EXPECT_FALSE(reader.ReadOnly());
    EXPECT_EQ(ReadAll(UserFile("anna", "kmail.bin")), saved);

    // Once the holder has gone, the same session holds the files itself.
    ASSERT_TRUE(Session.LogOut());
    // With no holder left, the same session takes the files itself and sees both contacts the
    // holder saved.
    ASSERT_EQ(reader.LogIn("anna", Prompt()), TLogInResult::LoggedIn);
    EXPECT_FALSE(reader.ReadOnly());
    EXPECT_EQ(reader.KMailBox->Contacts.Count(), 2);
    ASSERT_TRUE(reader.LogOut());
}

// Logins are windows-1251 texts; Linux file names are UTF-8.
TEST_F(ProfileTest, CyrillicLoginGetsAUtf8FolderName) {
    // The login is passed in its stored encoding, while the folder is looked up under the UTF-8
    // spelling written in the source.
    MakeUser(Cp("Анна"), true, "");
    EXPECT_TRUE(IsRegularFile(ProgramFolder() + "/Анна/user.cfg"));
    ASSERT_EQ(Session.LogIn(Cp("Анна"), Prompt()), TLogInResult::LoggedIn);
    // The session reports the login in the same form it was given.
    EXPECT_EQ(Session.Login(), Cp("Анна"));
}

} // namespace
