// The user commands: users, add-user, delete-user.

#include "cli/app.h"

#include "cli/args.h"
#include "cli/json.h"
#include "cli/listing.h"
#include "cli/terminal.h"
#include "core/error.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"

#include <algorithm>

// Users

int CliApp::Users(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"json"});
    ExpectPositional(parsed, 0, 0, "users");
    if (parsed.Flag("json")) {
        std::vector<std::string> users;
        for (const std::string& login : General->Users)
            users.push_back(JsonObject().Text("login", login).Bool("default", login == General->LastUser).Str());
        PrintJson(JsonObject().Raw("users", JsonArray(users)).Str());
        return 0;
    }
    for (const std::string& login : General->Users)
        PrintOut((login == General->LastUser ? "* " : "  ") + ListingField(login) + "\n");
    return 0;
}

int CliApp::AddUser(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {});
    ExpectPositional(parsed, 1, 1, "add-user");
    const std::string login = FromArg(parsed.Positional[0]);
    const TLogInResult result = Session->AddUser(login, Prompt());
    // Users and LastUser are already in zenk.cfg; the user's files are written at the end.
    Unsaved |= kAllFiles;
    if (result != TLogInResult::LoggedIn)
        throw Exception(Cp("Вход не выполнен"));
    return 0;
}

int CliApp::DeleteUser(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {});
    ExpectPositional(parsed, 1, 1, "delete-user");
    const std::string login = FromArg(parsed.Positional[0]);
    const auto& users = General->Users;
    if (std::find(users.begin(), users.end(), login) == users.end())
        throw Exception(Cp("Пользователь ") + login + Cp(" не найден"));
    if (!Session->DeleteUser(login, Prompt()))
        return 1;
    // The window forgets the deleted user when it was logged in; here the
    // default user plays that part.
    General->Update([&login](TGeneralParams& general) {
        if (general.LastUser == login)
            general.LastUser.clear();
    });
    return 0;
}
