// The mail commands: mail, read, delete, letter, reply, forward, send-all,
// contacts.

#include "cli/app.h"

#include "cli/args.h"
#include "cli/items.h"
#include "cli/json.h"
#include "cli/listing.h"
#include "cli/terminal.h"
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/mail/lettertext.h"
#include "core/net/connection.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"

#include <climits>

// Mail

TKMailBox& CliApp::MailBox() {
    // Loads the full mail before returning the box, so every caller of MailBox or FolderByName
    // sees letters with their text; the Mail and Contacts listings read the box directly to avoid
    // this.
    Session->LoadMail();
    return *Session->KMailBox;
}

namespace {

TLetterList& FolderOf(TKMailBox& box, const std::string& name) {
    if (name == "inbox")
        return box.Inbox;
    if (name == "outbox")
        return box.Outbox;
    if (name == "sent")
        return box.Sent;
    // Any name not matched above maps to Deleted, so callers validate names first, as Mail and
    // FolderAndNumber do with IsFolderName.
    return box.Deleted;
}

} // namespace

TLetterList& CliApp::FolderByName(const std::string& name) {
    return FolderOf(MailBox(), name);
}

namespace {

bool IsFolderName(const std::string& name) {
    return name == "inbox" || name == "outbox" || name == "sent" || name == "deleted";
}

// [FOLDER] N: the folder's name and the letter's number, checked before login.
std::pair<std::string, int> FolderAndNumber(const CommandArgs& parsed, const std::string& command) {
    // One positional is the number alone, in the inbox; two are folder then number, e.g. "read
    // sent 3" gives {"sent", 3}.
    ExpectPositional(parsed, 1, 2, command);
    std::string folder = "inbox";
    std::size_t index = 0;
    if (parsed.Positional.size() == 2) {
        folder = parsed.Positional[0];
        if (!IsFolderName(folder))
            throw UsageError(command + ": unknown folder " + folder);
        index = 1;
    }
    // N is only checked to be at least 1 here, before login; whether the folder holds that many
    // letters is checked later by FindLetter.
    return {folder, ParseNumber(parsed.Positional[index], 1, INT32_MAX, "N")};
}

} // namespace

std::string LetterRow(const TLetter& letter, bool showTo, bool maybeSent) {
    // An unread letter shows "*" in the first tab-separated field; showTo picks the recipient
    // instead of the sender.
    return std::string(letter.Read ? " " : "*") + "\t" + FormatDateTime(kDateFormat, letter.TimeSent) + "\t" +
           ListingField(showTo ? letter.To : letter.From) + "\t" + ListingField(letter.Title) +
           MaybeSentSuffix(maybeSent);
}

// One letter for --json; number as the listing numbers it.
JsonObject LetterJson(const TLetter& letter, int number, bool maybeSent) {
    JsonObject object;
    object.Number("number", number)
        .Bool("read", letter.Read != 0)
        .Text("from", letter.From)
        .Text("to", letter.To)
        .Text("title", letter.Title)
        .Utf8("sent", FormatDateTime(kJsonDateFormat, letter.TimeSent))
        .Utf8("received", FormatDateTime(kJsonDateFormat, letter.Time));
    // maybeSent is written only when true, so a missing member means false.
    if (maybeSent)
        object.Bool("maybeSent", true);
    return object;
}

int CliApp::Mail(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"json"});
    ExpectPositional(parsed, 0, 1, "mail");
    const std::string name = parsed.Positional.empty() ? "inbox" : parsed.Positional[0];
    if (!IsFolderName(name))
        throw UsageError("mail: unknown folder " + name);
    LogIn();
    const TSendMarks& marks = *Session->SendMarks;
    // A listing reads only its folder, and no text: a sending mark is made
    // from the letter's text, so Outbox's come along while there are marks.
    TKMailBox& box = *Session->KMailBox;
    // The listing reads this folder directly from the box; MailBox would load every letter's text
    // first.
    const TLetterList& folder = FolderOf(box, name);
    if (!Session->MailLoaded())
        box.LoadListing(&folder, name == "outbox" && !marks.Empty());
    // Only letters of Outbox can be on their way.
    const auto maybeSent = [&](const TLetter& letter) {
        // The outbox and empty-marks tests come first, so letters of other folders, or any letter
        // when there are no marks, never compute a mark.
        return name == "outbox" && !marks.Empty() && marks.Has(TKMSendThread::MarkOf(letter));
    };
    if (parsed.Flag("json")) {
        std::vector<std::string> letters;
        // Listing number n counts from the end of the list: with 5 letters, n=1 reads index 4 and
        // n=5 reads index 0, the same mapping FindLetter and search use.
        for (int n = 1; n <= folder.Count(); ++n) {
            const TLetter& letter = *folder[folder.Count() - n];
            letters.push_back(LetterJson(letter, n, maybeSent(letter)).Str());
        }
        PrintJson(JsonObject().Utf8("folder", name).Raw("letters", JsonArray(letters)).Str());
        return 0;
    }
    // The own folders show whom a letter went to; inbox and deleted show who sent it.
    const bool showTo = name == "outbox" || name == "sent";
    for (int n = 1; n <= folder.Count(); ++n) {
        const TLetter& letter = *folder[folder.Count() - n];
        PrintOut(Number(n) + "\t" + LetterRow(letter, showTo, maybeSent(letter)) + "\n");
    }
    return 0;
}

namespace {

TLetter* FindLetter(TLetterList& folder, int n) {
    // A number outside 1..Count throws an Exception, which main reports with exit status 1.
    if (n < 1 || n > folder.Count())
        throw Exception(Cp("Письмо ") + Number(n) + Cp(" не найдено"));
    return folder[folder.Count() - n];
}

} // namespace

int CliApp::Read(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"json"});
    const auto [name, n] = FolderAndNumber(parsed, "read");
    LogIn();
    // FolderByName loads the whole mailbox, which the letter's text requires.
    TLetter* letter = FindLetter(FolderByName(name), n);
    if (parsed.Flag("json"))
        PrintJson(LetterJson(*letter, n).Utf8("folder", name).Text("text", letter->Text).Str());
    else
        PrintOut(Cp("От кого: ") + ListingField(letter->From) + "\n" + Cp("Кому: ") + ListingField(letter->To) + "\n" +
                 Cp("Тема: ") + ListingField(letter->Title) + "\n" + Cp("Получено: ") +
                 FormatDateTime(kDateFormat, letter->Time) + "\n" + Cp("Написано: ") +
                 FormatDateTime(kDateFormat, letter->TimeSent) + "\n\n" + ToTerminalLines(letter->Text) + "\n");
    // The letter is marked read only after printing, so --json shows the read value it had before
    // this call; the mail file is then flagged for saving.
    if (!letter->Read) {
        letter->Read = 1;
        Unsaved |= kMailFile;
    }
    return 0;
}

int CliApp::DeleteLetter(const Args& args) {
    // The folder and number are parsed before LogIn, so a usage error needs no connection.
    const auto [name, n] = FolderAndNumber(ParseCommandArgs(args, {}, {}), "delete");
    LogIn();
    TKMailBox& box = MailBox();
    TLetterList& folder = FolderByName(name);
    TLetter* letter = FindLetter(folder, n);
    // A letter deleted from Deleted is only removed; from any other folder it is first added to
    // Deleted, while letter still points into folder.
    if (&folder != &box.Deleted)
        box.Deleted.Add(*letter);
    folder.Remove(letter);
    Unsaved |= kMailFile;
    return 0;
}

int CliApp::StoreLetter(TLetter letter, const std::string& body, bool saveOnly) {
    TMyParams& params = *Session->MyParams;
    TKMailBox& box = MailBox();
    // The header and footer templates are applied before the emptiness test, so that test is made
    // on the finished text.
    letter.Text = ApplyTemplates(params.KMHeader, params.KMFooter, letter.To, params.Login, body).Text;
    if (letter.To.empty() || letter.Text.empty())
        throw Exception(Cp("Поле 'Кому' и текст сообщения не должны быть пустыми!"));
    // The recipient and title are remembered only after the test, so a refused letter leaves no
    // trace.
    RememberRecent(box, letter.To, letter.Title);
    letter.SaveOnly = saveOnly ? 1 : 0;
    // The letter is placed in Outbox and saved before any sending starts, so it is kept even if
    // sending fails.
    TLetter* stored = box.Outbox[box.Outbox.Add(letter)];
    Save(kMailFile);
    // With --save-only the letter stays in Outbox with SaveOnly set, and nothing is sent.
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
    const TLetter& original = *FindLetter(MailBox().Inbox, n);
    // MakeReplyLetter fills in the recipient, title and quoted text; --title replaces only the
    // title.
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
    // Typed text precedes the forwarded text, separated by a CRLF; when nothing is typed, the
    // forwarded text stands alone.
    const std::string body = typed.empty() ? letter.Text : typed + "\r\n" + letter.Text;
    return StoreLetter(letter, body, parsed.Flag("save-only"));
}

int CliApp::SendAll(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"resend"});
    ExpectPositional(parsed, 0, 0, "send-all");
    LogIn();
    // No single letter is passed here, unlike StoreLetter; --resend decides how the thread's
    // resend question is answered.
    return RunSend(nullptr, parsed.Flag("resend"));
}

int CliApp::RunSend(const TLetter* letter, bool resend) {
    TKMailBox& box = MailBox();
    // An empty Outbox returns 0 at once, without starting a send thread.
    if (box.Outbox.Count() == 0)
        return 0;
    // The result is judged by differences over this run: Sent going from 10 to 12 reports 2
    // letters, and any rise in Host.Failures counts as a failure.
    const int sentBefore = box.Sent.Count();
    const int failures = Host.Failures;
    box.Busy = true;
    CliActivityBar bar;
    TKMSendThread thread(Host, *Session->MyParams, box, *Session->SendMarks, letter,
                         TConnectionSettings::Current(General.get()));
    thread.ActivityBar = &bar;
    thread.ConfirmResend = ResendAnswer(resend);
    const int stopped = RunSavingJob(thread, kMailFile);
    box.Busy = false;
    const int sent = box.Sent.Count() - sentBefore;
    const bool failed = Host.Failures > failures;
    // After a failure stdout stays empty; what did go out is told beside the error.
    if (sent > 0)
        (failed ? PrintErr : PrintOut)(Cp("Отправлено писем: ") + Number(sent) + "\n");
    // Returns 1 when a failure was counted or RunSavingJob reports a stop, otherwise 0.
    return failed || stopped ? 1 : 0;
}

// Friends and contacts

int CliApp::Contacts(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"json"});
    const std::string action = parsed.Positional.empty() ? "" : parsed.Positional[0];
    // --json is accepted only for the plain listing, not with add or delete.
    if (parsed.Flag("json") && !action.empty())
        throw UsageError("contacts: --json belongs to the listing");
    if (action.empty())
        ExpectPositional(parsed, 0, 0, "contacts");
    else if (action == "add" || action == "delete")
        ExpectPositional(parsed, 2, 2, "contacts " + action);
    else
        throw UsageError("contacts: unknown action " + action);

    LogIn();
    // The listing reads no letter; a change reads (and later writes) them all.
    TKMailBox& box = *Session->KMailBox;
    // MailBox is called only for its loading, and its result is unused; the listing loads just the
    // contacts unless the mail is already loaded.
    if (!action.empty())
        MailBox();
    else if (!Session->MailLoaded())
        box.LoadListing(nullptr, false);
    TSortedTextList& contacts = box.Contacts;
    if (action.empty() && parsed.Flag("json")) {
        std::vector<std::string> logins;
        for (const std::string& login : contacts.Strings())
            logins.push_back(JsonString(Cp1251ToUtf8(login)));
        PrintJson(JsonObject().Raw("contacts", JsonArray(logins)).Str());
        return 0;
    }
    if (action.empty()) {
        for (const std::string& login : contacts.Strings())
            PrintOut(ListingField(login) + "\n");
        return 0;
    }
    // Positional[1] exists here, because add and delete required exactly two positionals.
    const std::string login = FromArg(parsed.Positional[1]);
    if (action == "add") {
        if (login.empty())
            throw UsageError("contacts add: the login is empty");
        contacts.Add(login);
    } else {
        // Deleting a login that is not listed throws an Exception, which gives exit status 1 in
        // main.
        const int index = contacts.IndexOf(login);
        if (index < 0)
            throw Exception(Cp("Контакт ") + login + Cp(" не найден"));
        contacts.Delete(index);
    }
    // The mail file is only marked unsaved here, not written.
    Unsaved |= kMailFile;
    return 0;
}
