#include "cli/app.h"

#include "cli/args.h"
#include "cli/terminal.h"
#include "core/entries/post.h"
#include "core/error.h"
#include "core/friends/friendsthread.h"
#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/mail/lettertext.h"
#include "core/net/reply.h"
#include "core/net/servicehost.h"
#include "core/news/checkthread.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <map>

const char* const UsageText =
    R"(usage: quorvel-cli [--service [https://]HOST[:PORT]] [--ca-file FILE] [--user LOGIN] COMMAND ...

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

namespace {

const char* const kDateFormat = "dd.mm.yyyy hh:nn";
constexpr int kEntryDigest = 150;

std::string Number(long long value) {
    return std::to_string(value);
}

bool IsFailureIcon(TMsgIcon icon) {
    return icon == miError || icon == miWarning;
}

} // namespace

// CliHost

int CliHost::MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) {
    const int answer = InlineHost::MessageBox(text, caption, icon);
    Synchronize([&] { Show(text, caption, icon); });
    return answer;
}

void CliHost::Show(const std::string& text, const std::string& /*caption*/, TMsgIcon icon) {
    if (IsFailureIcon(icon))
        ++Failures;
    PrintErr(ToTerminalLines(text) + "\n");
}

// CliActivityBar

CliActivityBar::CliActivityBar()
    : Enabled(StderrIsTerminal()) {}

void CliActivityBar::SetVisible(bool visible) {
    if (!Enabled || visible == Visible)
        return;
    Visible = visible;
    if (!visible)
        std::cerr << "\r" << std::string(40, ' ') << "\r" << std::flush;
}

void CliActivityBar::SetPosition(int percent) {
    Draw(percent);
}

void CliActivityBar::MoveTo(int percent, int /*ms*/) {
    Draw(percent);
}

void CliActivityBar::Draw(int percent) {
    if (!Enabled || !Visible)
        return;
    percent = std::clamp(percent, 0, 100);
    const int filled = percent * 30 / 100;
    std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(30 - filled), ' ') << "] " << percent << "%" << std::flush;
}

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
        if (name != "--service" && name != "--ca-file" && name != "--user")
            break;
        if (!hasValue) {
            if (i + 1 >= Arguments.size())
                throw UsageError(name + " needs a value");
            value = Arguments[++i];
        }
        if (name == "--service") {
            ServiceOption = value;
        } else if (name == "--ca-file") {
            CaFileOption = value;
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
    SetServiceCaFile(ResolveCaFile(CaFileOption));
    General = std::make_unique<TGeneralParams>();
    GeneralParams = General.get();
    StoredLastUser = General->LastUser;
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
        std::cerr << "quorvel-cli: " << e.what() << "\n";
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
    switch (Session->LogIn(login, Prompt())) {
    case TLogInResult::LoggedIn:
        break;
    case TLogInResult::NoProfile:
        throw Exception(Cp("Пользователь ") + login + Cp(" не найден"));
    case TLogInResult::NotAdmitted:
    case TLogInResult::Busy:
        throw Exception(Cp("Вход не выполнен"));
    }
    // Choosing a user for one command does not change the default user.
    General->LastUser = StoredLastUser;
}

void CliApp::Finish() {
    std::string failure;
    if (Session && Session->LoggedIn() && UserChanged) {
        try {
            Session->LogOut();
        } catch (const Exception& e) {
            failure = e.what();
        }
    }
    if (General && GeneralChanged)
        General->Save();
    if (!failure.empty())
        throw Exception(failure);
}

// Users

int CliApp::Users(const Args& args) {
    ExpectPositional(ParseCommandArgs(args, {}, {}), 0, 0, "users");
    for (const std::string& login : General->Users)
        PrintOut((login == General->LastUser ? "* " : "  ") + login + "\n");
    return 0;
}

int CliApp::AddUser(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {});
    ExpectPositional(parsed, 1, 1, "add-user");
    const std::string login = FromArg(parsed.Positional[0]);
    const TLogInResult result = Session->AddUser(login, Prompt());
    // The user is known from here on, logged in or not.
    GeneralChanged = true;
    UserChanged = true;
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
    if (General->LastUser == login)
        General->LastUser.clear();
    GeneralChanged = true;
    return 0;
}

// Entries

int CliApp::Entries(const Args& args) {
    ExpectPositional(ParseCommandArgs(args, {}, {}), 0, 0, "entries");
    LogIn();
    TPostList& posts = *Session->PostList;
    std::lock_guard<std::recursive_mutex> guard(posts.Lock);
    for (const TPost& post : posts) {
        std::string flags;
        flags += post.Private ? 'P' : '-';
        flags += post.NotSend ? 'N' : '-';
        flags += post.AttachFile ? 'A' : '-';
        flags += post.NoComments ? 'C' : '-';
        PrintOut(Number(post.Id) + "\t" + FormatDateTime(kDateFormat, post.Time) + "\t" + flags + "\t" +
                 Escape(post.Title) + "\t" + Digest(post.Text, kEntryDigest) + "\n");
    }
    return 0;
}

int CliApp::Write(const Args& args) {
    const CommandArgs parsed =
        ParseCommandArgs(args, {"title", "attach", "music"}, {"private", "no-comments", "not-send", "publish"});
    ExpectPositional(parsed, 0, 0, "write");
    std::string attachment;
    if (parsed.Has("attach")) {
        attachment = parsed.Values.at("attach");
        // Stored as a full path: the entry may be published from another folder.
        if (char* full = ::realpath(attachment.c_str(), nullptr)) {
            attachment = full;
            std::free(full);
        }
    }
    LogIn();
    TPost post;
    post.Text = ReadTextFromStdin();
    if (post.Text.empty())
        throw Exception(Cp("Вы забыли ввести текст записи"));
    if (parsed.Has("attach") && !TPostList::CheckAttachment(attachment))
        throw Exception(Cp("Вложенный файл не найден по указанному пути или его размер превышает ограничение в ") +
                        Number(TPostList::MaxAttachmentSize / 1000) + Cp(" кб"));
    post.Title = parsed.Has("title") ? FromArg(parsed.Values.at("title")) : std::string();
    post.Private = parsed.Flag("private");
    post.NoComments = parsed.Flag("no-comments");
    post.NotSend = parsed.Flag("not-send");
    post.AttachFile = parsed.Has("attach");
    // A file system path: kept as its bytes, so the file opens again.
    post.AttachName = attachment;
    post.CurrentMusic = parsed.Has("music") ? FromArg(parsed.Values.at("music")) : std::string();

    TPostList& posts = *Session->PostList;
    const std::int32_t id = posts.Add(post)->Id;
    UserChanged = true;
    posts.Save();
    PrintOut(Number(id) + "\n");
    if (parsed.Flag("publish") || Session->MyParams->SendImmediately)
        return RunPublish(id);
    return 0;
}

int CliApp::DeleteEntry(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {});
    ExpectPositional(parsed, 1, 1, "delete-entry");
    const std::int32_t id = ParseNumber(parsed.Positional[0], 1, INT32_MAX, "ID");
    LogIn();
    TPostList& posts = *Session->PostList;
    const auto found = posts.Find(id);
    if (found == posts.end())
        throw Exception(Cp("Запись ") + Number(id) + Cp(" не найдена"));
    posts.Erase(found);
    UserChanged = true;
    posts.Save();
    return 0;
}

int CliApp::Publish(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {});
    ExpectPositional(parsed, 0, 1, "publish");
    const std::int32_t id = parsed.Positional.empty() ? 0 : ParseNumber(parsed.Positional[0], 1, INT32_MAX, "ID");
    LogIn();
    if (id != 0 && Session->PostList->Find(id) == Session->PostList->end())
        throw Exception(Cp("Запись ") + Number(id) + Cp(" не найдена"));
    return RunPublish(id);
}

int CliApp::RunPublish(std::int32_t postId) {
    TPostList& posts = *Session->PostList;
    TMyParams& params = *Session->MyParams;
    if (posts.Count() == 0)
        return 0;
    if (params.Login.empty() || params.Password.empty())
        throw Exception(Cp("Вы не указали свой логин и пароль, зарегистрированные на форуме!"));
    const int before = posts.Count();
    const int failures = Host.Failures;
    UserChanged = true;
    CliActivityBar bar;
    TSendThread thread(Host, params, posts, postId, TConnectionSettings::Current(General.get()));
    thread.ActivityBar = &bar;
    thread.Resume();
    thread.WaitFor();
    if (!thread.FatalMessage().empty())
        throw Exception(thread.FatalMessage());
    const int published = before - posts.Count();
    if (published > 0)
        PrintOut(Cp("Опубликовано записей: ") + Number(published) + "\n");
    return Host.Failures > failures ? 1 : 0;
}

// News

int CliApp::Check(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"comments", "kmail", "friends"});
    ExpectPositional(parsed, 0, 0, "check");
    LogIn();
    TMyParams& params = *Session->MyParams;
    std::uint8_t kinds = 0;
    if (parsed.Flags.empty()) {
        kinds = static_cast<std::uint8_t>((params.CheckComments ? ckComments : 0) | (params.CheckKMail ? ckKMail : 0) |
                                          (params.CheckFriends ? ckFriends : 0));
    } else {
        kinds =
            static_cast<std::uint8_t>((parsed.Flag("comments") ? ckComments : 0) |
                                      (parsed.Flag("kmail") ? ckKMail : 0) | (parsed.Flag("friends") ? ckFriends : 0));
    }

    TKMailBox& box = *Session->KMailBox;
    const int inboxBefore = box.Inbox.Count();
    UserChanged = true;
    CliActivityBar bar;
    TCheckThread thread(Host, params, *Session->CommentList, box, kinds, TConnectionSettings::Current(General.get()));
    thread.ActivityBar = &bar;
    thread.Resume();
    thread.WaitFor();

    if (kinds & ckComments) {
        const std::vector<TComment> comments = Session->CommentList->Snapshot();
        PrintOut(Cp("Новые комментарии: ") + Number(static_cast<long long>(comments.size())) + "\n");
        for (const TComment& c : comments)
            PrintOut("  " + c.CommentDate + " " + c.CommentTime + "\t" + c.UserName + "\t" + Escape(c.CommentText) +
                     "\t" + c.Url + "\n");
    }
    if (kinds & ckKMail) {
        const int added = box.Inbox.Count() - inboxBefore;
        PrintOut(Cp("Новые письма: ") + Number(added) + "\n");
        // Numbered as the inbox listing numbers them: the newest is 1.
        for (int n = 1; n <= added; ++n) {
            const TLetter& letter = *box.Inbox[box.Inbox.Count() - n];
            PrintOut("  " + Number(n) + "\t" + letter.From + "\t" + Escape(letter.Title) + "\n");
        }
    }
    if (kinds & ckFriends) {
        long long total = 0;
        for (int i = 0; i < params.Friends.Count(); ++i)
            total += std::max(0, params.Friends[i].NewPosts);
        PrintOut(Cp("Новые записи друзей: ") + Number(total) + "\n");
        for (int i = 0; i < params.Friends.Count(); ++i)
            if (params.Friends[i].NewPosts > 0)
                PrintOut("  " + params.Friends[i].Name + "\t" + Number(params.Friends[i].NewPosts) + "\n");
    }
    if (!thread.FatalMessage().empty())
        throw Exception(thread.FatalMessage());
    if (!thread.Failure.empty()) {
        PrintErr(Cp("Проверка прервана: ") + thread.Failure + "\n");
        return 1;
    }
    return 0;
}

// Mail

TLetterList& CliApp::FolderByName(const std::string& name) {
    TKMailBox& box = *Session->KMailBox;
    if (name == "inbox")
        return box.Inbox;
    if (name == "outbox")
        return box.Outbox;
    if (name == "sent")
        return box.Sent;
    return box.Deleted;
}

namespace {

bool IsFolderName(const std::string& name) {
    return name == "inbox" || name == "outbox" || name == "sent" || name == "deleted";
}

// [FOLDER] N: the folder's name and the letter's number, checked before login.
std::pair<std::string, int> FolderAndNumber(const CommandArgs& parsed, const std::string& command) {
    ExpectPositional(parsed, 1, 2, command);
    std::string folder = "inbox";
    std::size_t index = 0;
    if (parsed.Positional.size() == 2) {
        folder = parsed.Positional[0];
        if (!IsFolderName(folder))
            throw UsageError(command + ": unknown folder " + folder);
        index = 1;
    }
    return {folder, ParseNumber(parsed.Positional[index], 1, INT32_MAX, "N")};
}

} // namespace

int CliApp::Mail(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {});
    ExpectPositional(parsed, 0, 1, "mail");
    const std::string name = parsed.Positional.empty() ? "inbox" : parsed.Positional[0];
    if (!IsFolderName(name))
        throw UsageError("mail: unknown folder " + name);
    LogIn();
    const TLetterList& folder = FolderByName(name);
    const bool showTo = name == "outbox" || name == "sent";
    for (int n = 1; n <= folder.Count(); ++n) {
        const TLetter& letter = *folder[folder.Count() - n];
        PrintOut(Number(n) + "\t" + (letter.Read ? " " : "*") + "\t" + FormatDateTime(kDateFormat, letter.TimeSent) +
                 "\t" + (showTo ? letter.To : letter.From) + "\t" + Escape(letter.Title) + "\n");
    }
    return 0;
}

namespace {

TLetter* FindLetter(TLetterList& folder, int n) {
    if (n < 1 || n > folder.Count())
        throw Exception(Cp("Письмо ") + Number(n) + Cp(" не найдено"));
    return folder[folder.Count() - n];
}

} // namespace

int CliApp::Read(const Args& args) {
    const auto [name, n] = FolderAndNumber(ParseCommandArgs(args, {}, {}), "read");
    LogIn();
    TLetter* letter = FindLetter(FolderByName(name), n);
    PrintOut(Cp("От кого: ") + letter->From + "\n" + Cp("Кому: ") + letter->To + "\n" + Cp("Тема: ") + letter->Title +
             "\n" + Cp("Получено: ") + FormatDateTime(kDateFormat, letter->Time) + "\n" + Cp("Написано: ") +
             FormatDateTime(kDateFormat, letter->TimeSent) + "\n\n" + ToTerminalLines(letter->Text) + "\n");
    if (!letter->Read) {
        letter->Read = 1;
        UserChanged = true;
    }
    return 0;
}

int CliApp::DeleteLetter(const Args& args) {
    const auto [name, n] = FolderAndNumber(ParseCommandArgs(args, {}, {}), "delete");
    LogIn();
    TKMailBox& box = *Session->KMailBox;
    TLetterList& folder = FolderByName(name);
    TLetter* letter = FindLetter(folder, n);
    if (&folder != &box.Deleted)
        box.Deleted.Add(*letter);
    folder.Remove(letter);
    UserChanged = true;
    return 0;
}

int CliApp::StoreLetter(TLetter letter, const std::string& body, bool saveOnly) {
    TMyParams& params = *Session->MyParams;
    TKMailBox& box = *Session->KMailBox;
    letter.Text = ApplyTemplates(params.KMHeader, params.KMFooter, letter.To, params.Login, body).Text;
    if (letter.To.empty() || letter.Text.empty())
        throw Exception(Cp("Поле 'Кому' и текст сообщения не должны быть пустыми!"));
    RememberRecent(box, letter.To, letter.Title);
    letter.SaveOnly = saveOnly ? 1 : 0;
    TLetter* stored = box.Outbox[box.Outbox.Add(letter)];
    UserChanged = true;
    box.Save();
    if (saveOnly)
        return 0;
    return RunSend(stored);
}

int CliApp::Letter(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {"to", "title"}, {"save-only"});
    ExpectPositional(parsed, 0, 0, "letter");
    if (!parsed.Has("to"))
        throw UsageError("letter: --to LOGIN is required");
    LogIn();
    TLetter letter;
    letter.From = Session->MyParams->Login;
    letter.To = FromArg(parsed.Values.at("to"));
    letter.Title = parsed.Has("title") ? FromArg(parsed.Values.at("title")) : std::string();
    return StoreLetter(letter, ReadTextFromStdin(), parsed.Flag("save-only"));
}

int CliApp::Reply(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {"title"}, {"save-only"});
    ExpectPositional(parsed, 1, 1, "reply");
    const int n = ParseNumber(parsed.Positional[0], 1, INT32_MAX, "N");
    LogIn();
    // Only received letters are answered.
    const TLetter& original = *FindLetter(Session->KMailBox->Inbox, n);
    TLetter letter = MakeReplyLetter(original, Session->MyParams->Login);
    if (parsed.Has("title"))
        letter.Title = FromArg(parsed.Values.at("title"));
    // What the user types goes where the editor puts the caret: before the quote.
    const std::string body = ReadTextFromStdin() + letter.Text;
    return StoreLetter(letter, body, parsed.Flag("save-only"));
}

int CliApp::Forward(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {"to", "title"}, {"save-only"});
    const auto [name, n] = FolderAndNumber(parsed, "forward");
    if (!parsed.Has("to"))
        throw UsageError("forward: --to LOGIN is required");
    LogIn();
    const TLetter& original = *FindLetter(FolderByName(name), n);
    TLetter letter = MakeForwardLetter(original, Session->MyParams->Login);
    letter.To = FromArg(parsed.Values.at("to"));
    if (parsed.Has("title"))
        letter.Title = FromArg(parsed.Values.at("title"));
    const std::string typed = ReadTextFromStdin();
    const std::string body = typed.empty() ? letter.Text : typed + "\r\n" + letter.Text;
    return StoreLetter(letter, body, parsed.Flag("save-only"));
}

int CliApp::SendAll(const Args& args) {
    ExpectPositional(ParseCommandArgs(args, {}, {}), 0, 0, "send-all");
    LogIn();
    return RunSend(nullptr);
}

int CliApp::RunSend(const TLetter* letter) {
    TKMailBox& box = *Session->KMailBox;
    if (box.Outbox.Count() == 0)
        return 0;
    const int sentBefore = box.Sent.Count();
    const int failures = Host.Failures;
    UserChanged = true;
    box.Busy = true;
    CliActivityBar bar;
    TKMSendThread thread(Host, *Session->MyParams, box, letter, TConnectionSettings::Current(General.get()));
    thread.ActivityBar = &bar;
    thread.Resume();
    thread.WaitFor();
    box.Busy = false;
    if (!thread.FatalMessage().empty())
        throw Exception(thread.FatalMessage());
    const int sent = box.Sent.Count() - sentBefore;
    if (sent > 0)
        PrintOut(Cp("Отправлено писем: ") + Number(sent) + "\n");
    return Host.Failures > failures ? 1 : 0;
}

// Friends and contacts

namespace {

void PrintFriends(const TFriendList& friends) {
    for (int i = 0; i < friends.Count(); ++i)
        PrintOut(friends[i].Name + "\t" + Number(friends[i].Id) + "\t" + Number(friends[i].Posts) + "\t" +
                 Number(friends[i].NewPosts) + "\n");
}

void MarkRead(TFriend& item) {
    item.Posts += item.NewPosts;
    item.NewPosts = 0;
}

} // namespace

int CliApp::Friends(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"empty"});
    const std::string action = parsed.Positional.empty() ? "" : parsed.Positional[0];
    if (action.empty() || action == "fetch" || action == "read-all")
        ExpectPositional(parsed, 0, 1, "friends");
    else if (action == "read")
        ExpectPositional(parsed, 2, 2, "friends read");
    else if (action == "send")
        ExpectPositional(parsed, 1, 1, "friends send");
    else
        throw UsageError("friends: unknown action " + action);
    if (parsed.Flag("empty") && action != "send")
        throw UsageError("--empty belongs to friends send");

    LogIn();
    TMyParams& params = *Session->MyParams;
    if (action.empty()) {
        PrintFriends(params.Friends);
        return 0;
    }
    if (action == "read") {
        const std::string name = FromArg(parsed.Positional[1]);
        for (int i = 0; i < params.Friends.Count(); ++i) {
            if (params.Friends[i].Name != name)
                continue;
            MarkRead(params.Friends[i]);
            UserChanged = true;
            PrintOut(ServiceBaseAddress() + "/journal.php?userid=" + Number(params.Friends[i].Id) + "\n");
            return 0;
        }
        throw Exception(Cp("Друг ") + name + Cp(" не найден"));
    }
    if (action == "read-all") {
        for (int i = 0; i < params.Friends.Count(); ++i)
            MarkRead(params.Friends[i]);
        UserChanged = true;
        PrintOut(ServiceBaseAddress() + "/journal.php?action=friends&login=" + params.Login + "\n");
        return 0;
    }

    std::string list;
    if (action == "send") {
        list = ReadTextFromStdin();
        if (list.find_first_not_of(" \t\r\n") == std::string::npos && !parsed.Flag("empty"))
            throw UsageError("friends send: the list on stdin is empty; pass --empty to remove every friend");
    }
    const int failures = Host.Failures;
    UserChanged = true;
    CliActivityBar bar;
    TFriendsThread thread(Host, params, params.Login, params.Password, action == "fetch", list,
                          TConnectionSettings::Current(General.get()));
    thread.ActivityBar = &bar;
    thread.Resume();
    thread.WaitFor();
    if (!thread.FatalMessage().empty())
        throw Exception(thread.FatalMessage());
    if (Host.Failures > failures)
        return 1;
    PrintFriends(params.Friends);
    return 0;
}

int CliApp::Contacts(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {});
    const std::string action = parsed.Positional.empty() ? "" : parsed.Positional[0];
    if (action.empty())
        ExpectPositional(parsed, 0, 0, "contacts");
    else if (action == "add" || action == "delete")
        ExpectPositional(parsed, 2, 2, "contacts " + action);
    else
        throw UsageError("contacts: unknown action " + action);

    LogIn();
    TSortedTextList& contacts = Session->KMailBox->Contacts;
    if (action.empty()) {
        for (const std::string& login : contacts.Strings())
            PrintOut(login + "\n");
        return 0;
    }
    const std::string login = FromArg(parsed.Positional[1]);
    if (action == "add") {
        if (login.empty())
            throw UsageError("contacts add: the login is empty");
        contacts.Add(login);
    } else {
        const int index = contacts.IndexOf(login);
        if (index < 0)
            throw Exception(Cp("Контакт ") + login + Cp(" не найден"));
        contacts.Delete(index);
    }
    UserChanged = true;
    return 0;
}
