/*
 * The command-line client's dispatcher: Run strips the global options, looks the command word up
 * in a static table and answers help and version itself, and for other commands it sets the
 * service host, loads the general settings and opens a user session before calling the command's
 * member function. Each table entry says whether the command only reads the profile, changes it,
 * or reads only when bare, and whether the mailbox may load on demand; OnlyReads turns that into
 * the session's permission to read beside another holder. Commands mark changed stores in the
 * Unsaved bit mask. Finish then writes the queued general-settings changes and the still-unsaved
 * stores after the command, whether it returned or raised.
 */
#include "cli/app.h"

#include "cli/args.h"
#include "cli/listing.h"
#include "cli/terminal.h"
#include "core/entries/post.h"
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/net/http.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "version.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <utility>

namespace {

// The top of the full usage; UsageText puts every command's own Usage lines between this and
// kUsageTail.
const char* const kUsageHead = "usage: quorvel-cli [--service [https://]HOST[:PORT]] [--ca-file FILE] [--user LOGIN]\n"
                               "                  [--replace-unknown] COMMAND ...\n"
                               "       quorvel-cli --help | --version | COMMAND --help\n";

// Shared by the full usage and by the usage of a single command.
const char* const kUsageTail = "\n"
                               "--user defaults to the user added last with add-user. A password the user's\n"
                               "settings ask for is read from the terminal without echo, or as a line of stdin.\n"
                               "--json prints one UTF-8 JSON document instead of the listing.\n"
                               "Texts are UTF-8. A character windows-1251 cannot hold is refused unless\n"
                               "--replace-unknown stores it as \"?\".\n"
                               "Exit status: 0 success, 1 failure, 2 wrong use.\n";

// "--help" among a command's options (not after "--").
bool AsksForHelp(const std::vector<std::string>& args) {
    // Stops at the first "--", so {"--", "--help"} gives false: a help word after it is an
    // ordinary argument.
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--help")
            return true;
    }
    return false;
}

} // namespace

// The commands appear in table order, each with its own prewritten indented lines.
std::string UsageText() {
    std::string text = std::string(kUsageHead) + "\n";
    for (const CliApp::Command& command : CliApp::Commands())
        text += command.Usage;
    return text + kUsageTail;
}

// An unknown name falls back to the full usage. A known one gets a one-line head naming the
// command, its own lines and the common tail.
std::string CommandUsageText(const std::string& command) {
    const CliApp::Command* found = CliApp::FindCommand(command);
    if (!found)
        return UsageText();
    return "usage: quorvel-cli [--service [https://]HOST[:PORT]] [--ca-file FILE] [--user LOGIN] [--replace-unknown] " +
           command + " ...\n\n" + found->Usage + kUsageTail;
}

// Points at per-command help only for a name the table knows; anything else points at the full
// help.
std::string UsageHint(const std::string& command) {
    return CliApp::FindCommand(command) ? "Try 'quorvel-cli help " + command + "'"
                                        : std::string("Try 'quorvel-cli --help'");
}

// CliApp

CliApp::CliApp(std::vector<std::string> args)
    : Arguments(std::move(args)) {}

CliApp::~CliApp() {
    // Nothing is saved here: Finish has written what the command changed. The
    // stores stay allocated on purpose: the process ends next, and freeing a
    // large mailbox letter by letter took a fifth of a listing's time. They stay
    // reachable from here, so leak checkers have nothing to say.
    static auto* const kept = new std::vector<std::unique_ptr<TUserSession>>();
    // Session is null when Run ended before setup (help, version, a usage error or a
    // ProfileUse::None command), and then nothing is kept.
    if (Session)
        kept->push_back(std::move(Session));
}

// Walks the arguments from the start and stops at the first one that is not a global option, which
// becomes the command. For example, {"--user=LOGIN", "--service", "HOST", "users"} stops at index
// 3 and leaves {"users"}.
void CliApp::ParseGlobalOptions() {
    std::string userUtf8;
    std::size_t i = 0;
    for (; i < Arguments.size(); ++i) {
        const std::string& arg = Arguments[i];
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        // Only arguments beginning with "--" are split at the first '='; a word such as "a=b"
        // stays whole and ends the loop as the command.
        if (const auto eq = arg.find('='); arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // Compared as the whole argument, so "--replace-unknown=yes" does not match here; its name
        // matches none of the three valued options either, so the loop ends there and Run later
        // reports it as an unknown option.
        if (arg == "--replace-unknown") {
            SetReplaceUnknown(true);
            continue;
        }
        if (name != "--service" && name != "--ca-file" && name != "--user")
            break;
        // A valued option at the very end has nothing to take, which is a usage error.
        if (!hasValue) {
            if (i + 1 >= Arguments.size())
                throw UsageError(name + " needs a value");
            // The next argument is taken as the value even if it starts with "--".
            value = Arguments[++i];
        }
        if (name == "--service") {
            ServiceOption = value;
        } else if (name == "--ca-file") {
            CaFileOption = value;
        } else {
            userUtf8 = value;
            HasUserOption = true;
        }
    }
    // Drops the consumed options, so Arguments.front() is now the command word.
    Arguments.erase(Arguments.begin(), Arguments.begin() + static_cast<std::ptrdiff_t>(i));
    // After every option: --replace-unknown may come after --user.
    if (HasUserOption)
        UserOption = FromArg(userUtf8);
}

// Each entry holds the name, its usage lines, how it uses the profile, the member to call and, for
// some, MailUse::OnDemand. The table is built once, so the pointers FindCommand returns stay valid
// for the whole run.
const std::vector<CliApp::Command>& CliApp::Commands() {
    // Listing commands only read the user's files, so they also run while the
    // window holds the user; the stores are replaced by rename, never half written.
    static const std::vector<Command> commands = {
        {"users", "  users [--json]                    the known users (* marks the default one)\n", ProfileUse::Reads,
         &CliApp::Users},
        {"add-user", "  add-user LOGIN                    add a user and make it the default one\n",
         ProfileUse::Changes, &CliApp::AddUser},
        {"delete-user", "  delete-user LOGIN                 delete a user's profile (asks for its password)\n",
         ProfileUse::Changes, &CliApp::DeleteUser},
        {"settings",
         "  settings [NAME[=VALUE] ...]       show all settings, show NAME, or set NAME=VALUE;\n"
         "                                    \"settings Password\" and \"settings ProxyPassword\" read\n"
         "                                    the new password from the terminal or stdin\n",
         ProfileUse::ReadsWhenBare, &CliApp::Settings, MailUse::OnDemand},
        {"entries", "  entries [--json]                  the unpublished entries: id, date, flags, title, text\n",
         ProfileUse::Reads, &CliApp::Entries, MailUse::OnDemand},
        {"write",
         "  write [--title T] [--private] [--no-comments] [--not-send] [--attach FILE]\n"
         "        [--music TEXT] [--publish]  a new entry; its text from stdin, with [B] [I] [U]\n",
         ProfileUse::Changes, &CliApp::Write, MailUse::OnDemand},
        {"delete-entry", "  delete-entry ID                   delete an unpublished entry\n", ProfileUse::Changes,
         &CliApp::DeleteEntry, MailUse::OnDemand},
        {"publish",
         "  publish [ID] [--resend]           publish one entry or all; --resend also those marked\n"
         "                                    \"возможно, уже отправлено\"\n",
         ProfileUse::Changes, &CliApp::Publish, MailUse::OnDemand},
        {"check",
         "  check [--comments] [--kmail] [--friends] [--quiet] [--json]\n"
         "                                    ask the service for news (default: the kinds of\n"
         "                                    the settings CheckComments, CheckKMail, CheckFriends);\n"
         "                                    --quiet prints nothing unless something is new\n",
         ProfileUse::Changes, &CliApp::Check, MailUse::OnDemand},
        {"comments",
         "  comments [--json] | --clear       the comments kept until cleared: date, time,\n"
         "                                    author, text, address; --clear empties the list\n",
         ProfileUse::ReadsWhenBare, &CliApp::Comments, MailUse::OnDemand},
        {"mail",
         "  mail [inbox|outbox|sent|deleted] [--json]\n"
         "                                    list a folder, newest first\n",
         ProfileUse::Reads, &CliApp::Mail, MailUse::OnDemand},
        {"read", "  read [FOLDER] N [--json]          show letter N of the listing and mark it read\n",
         ProfileUse::Changes, &CliApp::Read},
        {"delete", "  delete [FOLDER] N                 move letter N to deleted (from deleted: for good)\n",
         ProfileUse::Changes, &CliApp::DeleteLetter},
        {"letter",
         "  letter --to LOGIN [--title T] [--save-only]\n"
         "                                    write a letter; its text from stdin\n",
         ProfileUse::Changes, &CliApp::Letter},
        {"reply", "  reply N [--title T] [--save-only] reply to letter N of inbox; text from stdin\n",
         ProfileUse::Changes, &CliApp::Reply},
        {"forward",
         "  forward [FOLDER] N --to LOGIN [--title T] [--save-only]\n"
         "                                    forward letter N; text from stdin\n",
         ProfileUse::Changes, &CliApp::Forward},
        {"send-all",
         "  send-all [--resend]               send every letter of outbox; --resend also those\n"
         "                                    marked \"возможно, уже отправлено\"\n",
         ProfileUse::Changes, &CliApp::SendAll},
        {"friends",
         "  friends [--json]                  the friends and their new entries\n"
         "  friends fetch [--json]            take the friend list from the service\n"
         "  friends send [--empty] [--json]   send the friend list, one login a line on stdin\n"
         "  friends read NAME | read-all      mark a friend's (everybody's) entries as seen\n",
         ProfileUse::ReadsWhenBare, &CliApp::Friends, MailUse::OnDemand},
        {"contacts",
         "  contacts [--json] | add LOGIN | delete LOGIN\n"
         "                                    list, add or delete the mail contacts\n",
         ProfileUse::ReadsWhenBare, &CliApp::Contacts, MailUse::OnDemand},
        {"search",
         "  search WORDS... [--json]          letters of every folder, entries and kept comments\n"
         "                                    holding every word (any letter case, ё as е);\n"
         "                                    status 0 found, 1 nothing found, 2 error\n",
         ProfileUse::Reads, &CliApp::Search},
        {"help", "  help [COMMAND]                    this text, or the usage of one command\n", ProfileUse::None,
         &CliApp::Help},
    };
    return commands;
}

// An exact, case-sensitive match against the table, in table order.
const CliApp::Command* CliApp::FindCommand(const std::string& name) {
    for (const Command& command : Commands())
        if (name == command.Name)
            return &command;
    return nullptr;
}

// For ReadsWhenBare commands: "comments --json" only reads, "comments --clear" and "friends fetch"
// change, and an empty argument list is bare because all_of over nothing is true.
bool CliApp::OnlyReads(const Command& command, const Args& args) {
    if (command.Use == ProfileUse::Reads)
        return true;
    if (command.Use == ProfileUse::Changes)
        return false;
    // Bare: options only, no action word or name; "comments --clear" is an action.
    return std::all_of(args.begin(), args.end(),
                       [](const std::string& arg) { return arg.rfind("--", 0) == 0 && arg != "--clear"; });
}

int CliApp::Run() {
    ParseGlobalOptions();
    if (Arguments.empty())
        throw UsageError("no command given");
    const std::string command = Arguments.front();
    const Args args(Arguments.begin() + 1, Arguments.end());
    // These are recognised only as the command word, after any global options.
    if (command == "--help" || command == "-h") {
        std::cout << UsageText();
        return 0;
    }
    if (command == "--version") {
        std::cout << "quorvel-cli " QUORVEL_VERSION "\n";
        return 0;
    }
    const Command* found = FindCommand(command);
    // A word with a leading '-' is reported as an unknown option, anything else as an unknown
    // command.
    if (!found)
        throw UsageError((command.rfind('-', 0) == 0 ? "unknown option " : "unknown command ") + command);
    // Its usage errors name the whole usage.
    if (found->Use == ProfileUse::None)
        return (this->*(found->Run))(args);
    // Answered before any setup, so per-command help needs no service, settings or profile.
    if (AsksForHelp(args)) {
        std::cout << CommandUsageText(command);
        return 0;
    }

    // The service and its CA file are set before the session exists, from the values
    // ParseGlobalOptions collected.
    SetServiceHost(ResolveServiceHost(ServiceOption));
    SetServiceCaFile(ResolveCaFile(CaFileOption));
    General = std::make_unique<TGeneralParams>();
    // Messages the session raises are shown through Host.
    Session = std::make_unique<TUserSession>(*General, [this](const std::string& text, const std::string& caption,
                                                              TMsgIcon icon) { Host.Show(text, caption, icon); });

    // Starts at 1, so any caught failure leaves the status at 1.
    int status = 1;
    try {
        // Set before the command runs, because the login inside the command relies on both flags.
        Session->MayReadBesideHolder = OnlyReads(*found, args);
        Session->DeferMailLoad = found->Mail == MailUse::OnDemand;
        status = (this->*(found->Run))(args);
    } catch (UsageError& e) {
        // Raised before anything changed; nothing to write.
        e.Command = command;
        // Rethrown with the command's name set; Finish is skipped.
        throw;
    } catch (const Exception& e) {
        PrintErr(std::string(e.what()) + "\n");
        status = 1;
    } catch (const std::exception& e) {
        std::cerr << "quorvel-cli: " << VisibleText(e.what()) << "\n";
        status = 1;
    }
    // Runs after both a returned status and a caught failure. Its own failure also makes the
    // status 1, even after a command that succeeded.
    try {
        Finish();
    } catch (const Exception& e) {
        PrintErr(std::string(e.what()) + "\n");
        status = 1;
    }
    return status;
}

// "help --help" shows the full usage, just as a bare "help" does.
int CliApp::Help(const Args& args) {
    if (args.size() > 1)
        throw UsageError("help: one command at most");
    const bool all = args.empty() || args[0] == "--help";
    if (!all && !FindCommand(args[0]))
        throw UsageError("help: unknown command " + args[0]);
    std::cout << (all ? UsageText() : CommandUsageText(args[0]));
    return 0;
}

// The returned callback asks through ReadSecretLine with a prompt naming the login, and passes on
// its result.
TUserSession::PasswordPrompt CliApp::Prompt() {
    return [](const std::string& login, std::string& password) {
        return ReadSecretLine(Cp("Пароль для ") + login + ": ", password);
    };
}

void CliApp::LogIn() {
    // --user wins over the last user recorded in the general settings.
    const std::string login = HasUserOption ? UserOption : General->LastUser;
    if (login.empty())
        throw Exception(Cp("Пользователь не выбран: укажите --user или добавьте пользователя командой add-user"));
    // Choosing a user for one command does not change the default user.
    Session->RememberLastUser = false;
    TLogInResult result = TLogInResult::NoProfile;
    // A profile held elsewhere becomes a message that names the window and lists the commands that
    // still work beside it.
    try {
        result = Session->LogIn(login, Prompt());
    } catch (const EProfileInUse&) {
        throw Exception(Cp("Пользователь ") + login +
                        Cp(" открыт в окне Quorvel (или другой командой quorvel-cli), а эта команда меняет "
                           "его данные. Закройте окно или смените в нём пользователя; просмотр (entries, mail, "
                           "friends, contacts, settings) работает и рядом с окном."));
    }
    switch (result) {
    case TLogInResult::LoggedIn:
        break;
    case TLogInResult::NoProfile:
        throw Exception(Cp("Пользователь ") + login + Cp(" не найден"));
    // Both refusals end with the same message.
    case TLogInResult::NotAdmitted:
    case TLogInResult::Busy:
        throw Exception(Cp("Вход не выполнен"));
    }
}

// Both steps are tried. Only the first failure's message is kept, and it is raised once both have
// run.
void CliApp::Finish() {
    std::string failure;
    // Before the logout: a change may still read the user's settings.
    if (General && !GeneralChanges.empty()) {
        try {
            General->Update([this](TGeneralParams& general) {
                for (const auto& change : GeneralChanges)
                    change(general);
            });
        } catch (const Exception& e) {
            failure = e.what();
        }
    }
    // Stores are written only for a logged-in, writable session with something marked in Unsaved.
    if (Session && Session->LoggedIn() && !Session->ReadOnly() && Unsaved != 0) {
        try {
            Save(Unsaved);
        } catch (const Exception& e) {
            if (failure.empty())
                failure = e.what();
        }
    }
    if (!failure.empty())
        throw Exception(failure);
}

// The files argument is a mask of kMailFile, kEntriesFile, kCommentsFile and kSettingsFile. Each
// bit is cleared only after its save returns, so if the entries save throws with files =
// kEntriesFile | kCommentsFile, both bits stay set for Finish.
void CliApp::Save(unsigned files) {
    // In the order of a logout: the mailbox, the entries, the comments, the settings.
    const std::pair<unsigned, std::function<void()>> stores[] = {
        // A mailbox never read has not changed.
        {kMailFile,
         [this] {
             // A mailbox that was never loaded is left alone even when its bit is set.
             if (Session->MailLoaded())
                 Session->KMailBox->Save();
         }},
        {kEntriesFile, [this] { Session->PostList->Save(); }},
        {kCommentsFile, [this] { Session->CommentList->Save(); }},
        {kSettingsFile, [this] { Session->MyParams->Save(); }},
    };
    // Whatever a failed write leaves unwritten stays for Finish.
    Unsaved |= files;
    for (const auto& [file, save] : stores) {
        if (!(files & file))
            continue;
        save();
        Unsaved &= ~file;
    }
}

// With resend set every query is answered yes; otherwise the refusal is shown as an error and the
// answer is no.
TConfirmResend CliApp::ResendAnswer(bool resend) {
    return [this, resend](const TResendQuery& query) {
        if (resend)
            return true;
        Host.Show(ResendRefusal(query), Cp("Ошибка"), miError);
        return false;
    };
}

// For the job's run, a signal makes the handler call Terminate and then Abort on the job. The
// signal is read inside the block, before the handler is torn down.
int CliApp::RunJob(THTTPRequest& job) {
    int signal = 0;
    {
        // An exchange under way whose request went out still takes its reply, so
        // what the service accepted is recorded before the job stops.
        CliSignalStop stop([&job] {
            job.Terminate();
            job.Abort();
        });
        job.Resume();
        job.WaitFor();
        signal = stop.Signal();
    }
    // A fatal message from the job outranks a signal and raises.
    if (!job.FatalMessage().empty())
        throw Exception(job.FatalMessage());
    // After a signal the user is told what was kept, and the signal number goes back to the
    // caller; it is 0 when none came.
    if (signal != 0)
        PrintErr(Cp(signal == SIGINT ? "Прервано (SIGINT): " : "Прервано (SIGTERM): ") +
                 Cp("то, что сервис принял, сохранено; остальное не отправлено.\n"));
    return signal;
}

// Marks the file unsaved while the job runs. If Host reported no new failure meanwhile, Unsaved
// goes back to its earlier value. A reported failure, or an exception from RunJob, leaves the file
// marked for Finish.
int CliApp::RunSavingJob(THTTPRequest& job, unsigned file) {
    const unsigned before = Unsaved;
    const int failures = Host.Failures;
    Unsaved |= file;
    const int stopped = RunJob(job);
    if (Host.Failures == failures)
        Unsaved = before;
    return stopped;
}

// For example, it gives " [" + MaybeSentText() + "]" when marked, and an empty string otherwise.
std::string MaybeSentSuffix(bool marked) {
    return marked ? " [" + MaybeSentText() + "]" : std::string();
}
