#include "cli/app.h"

#include "cli/args.h"
#include "cli/terminal.h"
#include "core/error.h"
#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"

#include <iostream>
#include <map>

const char* const UsageText =
    R"(usage: quorvel-cli [--service HOST[:PORT]] [--user LOGIN] COMMAND ...

  users                             the known users (* marks the default one)
  add-user LOGIN                    add a user and make it the default one
  delete-user LOGIN                 delete a user's profile (asks for its password)
  settings [NAME[=VALUE] ...]       show all settings, show NAME, or set NAME=VALUE;
                                    "settings Password" and "settings ProxyPassword" read
                                    the new password from the terminal or stdin
  entries                           the unpublished entries: id, date, flags, title, text
  write [--title T] [--private] [--no-comments] [--not-send] [--attach FILE]
        [--music TEXT] [--publish]  a new entry; its text from stdin, with [B] [I] [U]
  delete-entry ID                   delete an unpublished entry
  publish [ID]                      publish one entry or all
  check [--comments] [--kmail] [--friends]
                                    ask the service for news (default: the kinds of
                                    the settings CheckComments, CheckKMail, CheckFriends)
  mail [inbox|outbox|sent|deleted]  list a folder, newest first
  read [FOLDER] N                   show letter N of the listing and mark it read
  delete [FOLDER] N                 move letter N to deleted (from deleted: for good)
  letter --to LOGIN [--title T] [--save-only]
                                    write a letter; its text from stdin
  reply N [--title T] [--save-only] reply to letter N of inbox; text from stdin
  forward [FOLDER] N --to LOGIN [--title T] [--save-only]
                                    forward letter N; text from stdin
  send-all                          send every letter of outbox
  friends                           the friends and their new entries
  friends fetch                     take the friend list from the service
  friends send [--empty]            send the friend list, one login a line on stdin
  friends read NAME | read-all      mark a friend's (everybody's) entries as seen
  contacts [add LOGIN | delete LOGIN]

--user defaults to the user added last with add-user. A password the user's
settings ask for is read from the terminal without echo, or as a line of stdin.
Exit status: 0 success, 1 failure, 2 wrong use.
)";

// CliApp

CliApp::CliApp(std::vector<std::string> args)
    : Arguments(std::move(args)) {}

CliApp::~CliApp() {
    // Nothing is saved here: Finish has written what the command changed.
    Session.reset();
    if (GeneralParams == General.get())
        GeneralParams = nullptr;
}

void CliApp::ParseGlobalOptions() {
    std::size_t i = 0;
    for (; i < Arguments.size(); ++i) {
        const std::string& arg = Arguments[i];
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        if (name != "--service" && name != "--user")
            break;
        if (!hasValue) {
            if (i + 1 >= Arguments.size())
                throw UsageError(name + " needs a value");
            value = Arguments[++i];
        }
        if (name == "--service") {
            ServiceOption = value;
        } else {
            UserOption = FromArg(value);
            HasUserOption = true;
        }
    }
    Arguments.erase(Arguments.begin(), Arguments.begin() + static_cast<std::ptrdiff_t>(i));
}

const std::map<std::string, CliApp::Handler>& CliApp::Handlers() {
    static const std::map<std::string, Handler> handlers = {
        {"users", &CliApp::Users},
        {"add-user", &CliApp::AddUser},
        {"delete-user", &CliApp::DeleteUser},
        {"settings", &CliApp::Settings},
        {"entries", &CliApp::Entries},
        {"write", &CliApp::Write},
        {"delete-entry", &CliApp::DeleteEntry},
        {"publish", &CliApp::Publish},
        {"check", &CliApp::Check},
        {"mail", &CliApp::Mail},
        {"read", &CliApp::Read},
        {"delete", &CliApp::DeleteLetter},
        {"letter", &CliApp::Letter},
        {"reply", &CliApp::Reply},
        {"forward", &CliApp::Forward},
        {"send-all", &CliApp::SendAll},
        {"friends", &CliApp::Friends},
        {"contacts", &CliApp::Contacts},
    };
    return handlers;
}

int CliApp::Run() {
    ParseGlobalOptions();
    if (Arguments.empty())
        throw UsageError("no command given");
    const std::string command = Arguments.front();
    const Args args(Arguments.begin() + 1, Arguments.end());
    if (command == "help" || command == "--help" || command == "-h") {
        std::cout << UsageText;
        return 0;
    }

    const auto handler = Handlers().find(command);
    if (handler == Handlers().end())
        throw UsageError("unknown command " + command);

    SetServiceHost(ResolveServiceHost(ServiceOption));
    General = std::make_unique<TGeneralParams>();
    GeneralParams = General.get();
    Session = std::make_unique<TUserSession>(*General, [this](const std::string& text, const std::string& caption,
                                                              TMsgIcon icon) { Host.Show(text, caption, icon); });

    int status = 1;
    try {
        status = (this->*(handler->second))(args);
    } catch (const UsageError&) {
        // Raised before anything changed; nothing to write.
        throw;
    } catch (const Exception& e) {
        PrintErr(std::string(e.what()) + "\n");
        status = 1;
    } catch (const std::exception& e) {
        std::cerr << "quorvel-cli: " << VisibleText(e.what()) << "\n";
        status = 1;
    }
    try {
        Finish();
    } catch (const Exception& e) {
        PrintErr(std::string(e.what()) + "\n");
        status = 1;
    }
    return status;
}

TUserSession::PasswordPrompt CliApp::Prompt() {
    return [](const std::string& login, std::string& password) {
        return ReadSecretLine(Cp("Пароль для ") + login + ": ", password);
    };
}

void CliApp::LogIn() {
    const std::string login = HasUserOption ? UserOption : General->LastUser;
    if (login.empty())
        throw Exception(Cp("Пользователь не выбран: укажите --user или добавьте пользователя командой add-user"));
    // Choosing a user for one command does not change the default user.
    Session->RememberLastUser = false;
    switch (Session->LogIn(login, Prompt())) {
    case TLogInResult::LoggedIn:
        break;
    case TLogInResult::NoProfile:
        throw Exception(Cp("Пользователь ") + login + Cp(" не найден"));
    case TLogInResult::NotAdmitted:
    case TLogInResult::Busy:
        throw Exception(Cp("Вход не выполнен"));
    }
}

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
    if (Session && Session->LoggedIn() && UserChanged) {
        try {
            Session->LogOut();
        } catch (const Exception& e) {
            if (failure.empty())
                failure = e.what();
        }
    }
    if (!failure.empty())
        throw Exception(failure);
}
