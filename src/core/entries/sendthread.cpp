#include "core/entries/sendthread.h"

#include "core/entries/post.h"
#include "core/error.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "core/text/pathtext.h"
#include "core/text/wipe.h"

#include <exception>

namespace {

const std::string& AttachmentLimitKb() {
    static const std::string text = std::to_string(TPostList::MaxAttachmentSize / 1000);
    return text;
}

} // namespace

TSendThread::TSendThread(Host& host, TMyParams& params, TPostList& posts, std::int32_t postId,
                         TConnectionSettings connection)
    : THTTPRequest(host, std::move(connection))
    , PostId(postId)
    , Params(params)
    , Posts(posts) {}

std::string TSendThread::SendTime(double time, std::int32_t timeDiff) {
    return FormatDateTime("d-m-yyyy-h-n", time - timeDiff / 24.0);
}

std::string TSendThread::Message(const TPost& entry) {
    if (entry.CurrentMusic.empty())
        return entry.Text;
    return entry.Text + "\r\n\r\n[I]Current music: [B]" + entry.CurrentMusic + "[/B][/I]";
}

void TSendThread::Publish(const TPost& entry, const std::string& login, const std::string& password,
                          std::int32_t timeDiff) {
    if (entry.Text.empty())
        throw Exception(Cp("Текст записи пустой"));
    if (entry.AttachFile && !TPostList::CheckAttachment(entry.AttachName))
        throw Exception(Cp("Вложенный файл '") + PathToText(entry.AttachName) +
                        Cp("' не существует или его размер превышат предельный размер в ") + AttachmentLimitKb() +
                        Cp(" кб"));

    TRequest request(Connection);
    request.AddField(ftText, "action", "dopost");
    request.AddField(ftText, "login", login);
    request.AddField(ftText, "password", password);
    request.AddField(ftText, "title", entry.Title);
    request.AddField(ftText, "message", Message(entry));
    request.AddField(ftText, "privatepost", entry.Private ? "1" : "0");
    request.AddField(ftText, "time", SendTime(entry.Time, timeDiff));
    request.AddField(ftText, "nocomment", entry.NoComments ? "1" : "0");
    if (entry.AttachFile)
        request.AddField(ftFile, "attachment", entry.AttachName);
    request.Build();
    Exchange(request);

    CheckCommandStatus(Reply());
}

void TSendThread::Execute() {
    std::list<TPost>::iterator position;
    std::list<TPost>::iterator end;
    Synchronize([&] {
        Posts.Busy = true;
        position = Posts.begin();
        end = Posts.end();
    });

    while (!Terminated()) {
        // Pick the next entry to send, mark it and copy what the request needs.
        TPost entry;
        std::string login;
        std::string password;
        const WipeOnExit wipePassword(password);
        std::int32_t timeDiff = 0;
        bool found = false;
        Synchronize([&] {
            for (; position != end; ++position) {
                if (PostId != 0 && position->Id != PostId)
                    continue;
                if (position->NotSend)
                    continue;
                position->Sending = true;
                entry = *position;
                login = Params.Login;
                password = Params.Password;
                timeDiff = Params.TimeDiff;
                found = true;
                break;
            }
        });
        if (!found)
            break;
        GetHost().Post(MSG_POSTS_CHANGED, 0);

        bool removed = false;
        bool failed = false;
        std::string failure;
        try {
            Publish(entry, login, password, timeDiff);
            Synchronize([&] {
                const auto published = position++;
                Posts.Erase(published);
                removed = true;
                Posts.Save();
            });
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        }
        ReleaseBuffer();
        if (!failed)
            continue;

        if (removed) {
            // The service has the entry; only the file still lists it. Say so, or
            // the user would publish it a second time.
            failure =
                Cp("Запись опубликована, но список неотправленных записей не удалось сохранить:") + "\r\n" + failure;
        } else {
            Synchronize([&] { position->Sending = false; });
        }
        GetHost().MessageBox(failure, Cp("Ошибка"), miError);
        Terminate();
    }

    Synchronize([&] { Posts.Busy = false; });
}
