#pragma once

#include "cli/clihost.h"
#include "cli/news.h"
#include "core/settings/profile.h"
#include "core/workers/sendmarks.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TGeneralParams;
class THTTPRequest;
class TKMailBox;
class TLetterList;
struct TLetter;

// The whole usage (--help), one command's usage (help COMMAND), and the line that
// follows a usage error: where to read the usage of command ("" for all).
std::string UsageText();
std::string CommandUsageText(const std::string& command);
std::string UsageHint(const std::string& command);

// One run of quorvel-cli: the global options, the logged-in user and the command.
class CliApp {
public:
    using Args = std::vector<std::string>;
    using Handler = int (CliApp::*)(const Args&);

    // What a command does with the user's files.
    enum class ProfileUse {
        None,          // reads no file: runs before the settings are read
        Reads,         // only lists: runs beside the window that holds the user
        ReadsWhenBare, // lists without an action word ("friends"), changes with one
        Changes,       // refused while another process holds the user
    };
    // When a command's login reads kmail.bin.
    enum class MailUse {
        AtLogin,  // whole, at the login, as the window does
        OnDemand, // only when and as far as the command needs it (MailBox, listings)
    };
    // One command: its name, its lines of the usage, what it does with the
    // user's files and what runs it. A new command is one entry of Commands().
    struct Command {
        const char* Name;
        const char* Usage;
        ProfileUse Use;
        Handler Run;
        MailUse Mail = MailUse::AtLogin;
    };
    // Every command, in the order --help lists them.
    static const std::vector<Command>& Commands();
    // The command of that name; null when there is none.
    static const Command* FindCommand(const std::string& name);

    // args: everything after the program's name, as UTF-8.
    explicit CliApp(std::vector<std::string> args);
    ~CliApp();

    // The exit status; raises UsageError for a wrong command line.
    int Run();

private:
    void ParseGlobalOptions();
    // Logs in the --user or LastUser; raises Exception when that fails.
    void LogIn();
    // Writes what the command changed: zenk.cfg, then the user's files.
    void Finish();
    TUserSession::PasswordPrompt Prompt();

    static bool OnlyReads(const Command& command, const Args& args);

    // The commands, one file per group: users.cpp, settings.cpp, entries.cpp,
    // check.cpp, mail.cpp, friends.cpp, search.cpp; help is in app.cpp.
    int Help(const Args& args);
    int Users(const Args& args);
    int AddUser(const Args& args);
    int DeleteUser(const Args& args);
    int Settings(const Args& args);
    int Entries(const Args& args);
    int Write(const Args& args);
    int DeleteEntry(const Args& args);
    int Publish(const Args& args);
    int Check(const Args& args);
    // Runs one news check of kinds and gathers what it brought; nullopt when the
    // check failed or was refused (said on stderr).
    std::optional<CheckNews> RunCheck(std::uint8_t kinds);
    int Comments(const Args& args);
    int Mail(const Args& args);
    int Read(const Args& args);
    int DeleteLetter(const Args& args);
    int Letter(const Args& args);
    int Reply(const Args& args);
    int Forward(const Args& args);
    int SendAll(const Args& args);
    int Friends(const Args& args);
    int Contacts(const Args& args);
    int Search(const Args& args);

    // Runs a job that writes its own store (file): while it runs the store counts
    // as unsaved, and stays so after a failure it reported (a write it could not
    // make), so Finish writes it as before. Status 0 or 1.
    int RunSavingJob(THTTPRequest& job, unsigned file);
    // Runs the publishing thread for one entry or all; status 0 or 1. A marked
    // entry goes out again only with resend.
    int RunPublish(std::int32_t postId, bool resend = false);
    // Runs the sending thread for one letter or all; status 0 or 1.
    int RunSend(const TLetter* letter, bool resend = false);
    // What the jobs ask before sending a marked item: refused, and said on
    // stderr, unless --resend was given.
    TConfirmResend ResendAnswer(bool resend);
    // Runs a sending job whose SIGINT or SIGTERM stops it before its next item,
    // after what the service accepted is recorded; status 1 then.
    int RunJob(THTTPRequest& job);
    // Puts a letter written here into Outbox and sends it unless it is saved only.
    int StoreLetter(TLetter letter, const std::string& body, bool saveOnly);
    TLetterList& FolderByName(const std::string& name);
    // The logged-in user's mailbox, read whole first when it is not yet.
    TKMailBox& MailBox();

    Args Arguments;
    std::string ServiceOption;
    std::string CaFileOption;
    std::string UserOption;
    bool HasUserOption = false;

    CliHost Host;
    std::unique_ptr<TGeneralParams> General;
    std::unique_ptr<TUserSession> Session;
    // The logged-in user's files, as bits of Unsaved.
    enum UserFile : unsigned {
        kMailFile = 1,     // kmail.bin
        kEntriesFile = 2,  // user.bin
        kCommentsFile = 4, // comments.bin
        kSettingsFile = 8, // user.cfg
        kAllFiles = 15,
    };
    // What the command changed in memory and is not on disk yet. Finish writes
    // these and nothing else: an unchanged mailbox of many megabytes is never
    // rewritten.
    unsigned Unsaved = 0;
    // Writes the files of the bits now, before the command says it is done;
    // a file whose write fails stays in Unsaved, so Finish tries it again.
    void Save(unsigned files);
    // Changes of zenk.cfg, applied at the end under its lock to the file's
    // current content, so a window running meanwhile loses nothing.
    std::vector<std::function<void(TGeneralParams&)>> GeneralChanges;
};
