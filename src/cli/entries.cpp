// The entry commands: entries, write, delete-entry, publish.

#include "cli/app.h"

#include "cli/args.h"
#include "cli/items.h"
#include "cli/json.h"
#include "cli/listing.h"
#include "cli/terminal.h"
#include "core/entries/entrylimits.h"
#include "core/entries/post.h"
#include "core/entries/sendthread.h"
#include "core/error.h"
#include "core/net/connection.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"

#include <climits>
#include <cstdlib>

namespace {

// Length passed to Digest for the text column of the entry listing.
constexpr int kEntryDigest = 150;

} // namespace

// One listing row without the id: the time, four flag letters, the title with the maybe-sent
// suffix, then a digest of the text, all tab-separated. For example, a private entry with an
// attachment gets the flags "P-A-".
std::string EntryRow(const TPost& post, bool maybeSent) {
    std::string flags;
    flags += post.Private ? 'P' : '-';
    flags += post.NotSend ? 'N' : '-';
    flags += post.AttachFile ? 'A' : '-';
    flags += post.NoComments ? 'C' : '-';
    return FormatDateTime(kDateFormat, post.Time) + "\t" + flags + "\t" + ListingField(post.Title) +
           MaybeSentSuffix(maybeSent) + "\t" + ListingField(Digest(post.Text, kEntryDigest));
}

JsonObject EntryJson(const TPost& post, bool maybeSent) {
    JsonObject entry;
    entry.Number("id", post.Id)
        .Utf8("time", FormatDateTime(kJsonDateFormat, post.Time))
        .Text("title", post.Title)
        .Text("text", post.Text)
        .Bool("private", post.Private)
        .Bool("noComments", post.NoComments)
        .Bool("notSend", post.NotSend)
        .Text("music", post.CurrentMusic)
        .Bool("maybeSent", maybeSent);
    // The path is the file system's bytes, not windows-1251.
    if (post.AttachFile)
        entry.Utf8("attachment", post.AttachName);
    else
        entry.Raw("attachment", "null");
    return entry;
}

// Entries

int CliApp::Entries(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"json"});
    ExpectPositional(parsed, 0, 0, "entries");
    LogIn();
    TPostList& posts = *Session->PostList;
    // Each entry's mark tells whether it may already have gone out; it is shown as maybeSent.
    const TSendMarks& marks = *Session->SendMarks;
    if (parsed.Flag("json")) {
        std::vector<std::string> entries;
        for (const TPost& post : posts)
            entries.push_back(EntryJson(post, marks.Has(TSendMark::Entry(post.Id))).Str());
        PrintJson(JsonObject().Raw("entries", JsonArray(entries)).Str());
        return 0;
    }
    for (const TPost& post : posts)
        PrintOut(Number(post.Id) + "\t" + EntryRow(post, marks.Has(TSendMark::Entry(post.Id))) + "\n");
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
    // The title is checked before LogIn and before stdin is read, so a bad title fails early.
    CheckEntryTitle(parsed.Has("title") ? FromArg(parsed.Values.at("title")) : std::string());
    LogIn();
    TPost post;
    post.Text = ReadTextFromStdin();
    if (post.Text.empty())
        throw Exception(Cp("Вы забыли ввести текст записи"));
    CheckEntryText(post.Text);
    // The file name is checked before the file's existence and size.
    if (parsed.Has("attach") && !IsSendableFileName(attachment))
        throw Exception(UnsendableFileNameText(attachment));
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
    // The entry is written to disk before any publishing, so it stays saved even if the publish
    // that follows fails or is stopped.
    Save(kEntriesFile);
    // The new id goes to stdout before publishing, so a script gets it whatever the publish
    // brings.
    PrintOut(Number(id) + "\n");
    // SendImmediately in the user's settings publishes just as --publish does, and only this
    // entry's id is passed.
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
    Save(kEntriesFile);
    return 0;
}

int CliApp::Publish(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"resend"});
    ExpectPositional(parsed, 0, 1, "publish");
    // Id 0 stands for every entry; an explicit id starts at 1.
    const std::int32_t id = parsed.Positional.empty() ? 0 : ParseNumber(parsed.Positional[0], 1, INT32_MAX, "ID");
    LogIn();
    if (id != 0 && Session->PostList->Find(id) == Session->PostList->end())
        throw Exception(Cp("Запись ") + Number(id) + Cp(" не найдена"));
    // Only an explicit id is refused for "not send"; with no id, this check is skipped.
    if (id != 0 && Session->PostList->Find(id)->NotSend)
        throw Exception(Cp("Запись ") + Number(id) + Cp(" не отправлена: она отмечена \"Не отправлять\""));
    return RunPublish(id, parsed.Flag("resend"));
}

int CliApp::RunPublish(std::int32_t postId, bool resend) {
    TPostList& posts = *Session->PostList;
    TMyParams& params = *Session->MyParams;
    // With no entries there is nothing to send, so the login and password are not required.
    if (posts.Count() == 0)
        return 0;
    if (params.Login.empty() || params.Password.empty())
        throw Exception(Cp("Вы не указали свой логин и пароль, зарегистрированные на форуме!"));
    // The number published is taken as how far the list's count drops while the job runs.
    const int before = posts.Count();
    // The host's failure count is taken before the job, so only failures of this job make it fail.
    const int failures = Host.Failures;
    CliActivityBar bar;
    TSendThread thread(Host, params, posts, *Session->SendMarks, postId, TConnectionSettings::Current(General.get()));
    thread.ActivityBar = &bar;
    thread.ConfirmResend = ResendAnswer(resend);
    const int stopped = RunSavingJob(thread, kEntriesFile);
    const int published = before - posts.Count();
    const bool failed = Host.Failures > failures;
    // After a failure stdout stays empty; what did go out is told beside the error.
    if (published > 0)
        (failed ? PrintErr : PrintOut)(Cp("Опубликовано записей: ") + Number(published) + "\n");
    // Status 1 when the host reported an error or warning during the job, or when the job was
    // stopped.
    return failed || stopped ? 1 : 0;
}
