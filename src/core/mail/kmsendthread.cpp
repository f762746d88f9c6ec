#include "core/mail/kmsendthread.h"

#include "core/entries/sendthread.h"
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/net/reply.h"
#include "core/net/request.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "core/text/wipe.h"

#include <exception>

TKMSendThread::TKMSendThread(Host& host, TMyParams& params, TKMailBox& box, const TLetter* letter,
                             TConnectionSettings connection)
    : THTTPRequest(host, std::move(connection))
    , Letter(letter)
    , Params(params)
    , Box(box) {}

std::string TKMSendThread::SendTime(double time) {
    return FormatDateTime("d-m-yyyy-h-n", time);
}

void TKMSendThread::SendLetter(const TLetter& letter, const std::string& login, const std::string& password) {
    // Checked before anything is sent, so such a letter never reaches the server.
    if (letter.To.empty())
        throw Exception(Cp("Не указан получатель"));
    if (letter.Title.empty())
        throw Exception(Cp("Не указана тема письма"));
    if (letter.Text.empty())
        throw Exception(Cp("Письмо не должно быть пустым"));

    TRequest request(Connection);
    request.AddField(ftText, "action", "kmailsend");
    request.AddField(ftText, "login", login);
    request.AddField(ftText, "password", password);
    request.AddField(ftText, "from", letter.From);
    request.AddField(ftText, "touser", letter.To);
    request.AddField(ftText, "title", letter.Title);
    request.AddField(ftText, "message", letter.Text);
    request.AddField(ftText, "time", SendTime(letter.Time));
    request.Build();
    Exchange(request);

    CheckCommandStatus(Reply());
}

void TKMSendThread::Execute() {
    Synchronize([&] { Box.Busy = true; });

    int position = 0;
    while (!Terminated()) {
        // Pick the next letter to send, mark it and copy what the request needs.
        TLetter* handled = nullptr;
        TLetter letter(0.0);
        std::string login;
        std::string password;
        const WipeOnExit wipePassword(password);
        Synchronize([&] {
            for (; position < Box.Outbox.Count(); ++position) {
                TLetter* candidate = Box.Outbox[position];
                if (Letter && Letter != candidate)
                    continue;
                candidate->Sending = true;
                handled = candidate;
                letter = *candidate;
                login = Params.Login;
                password = Params.Password;
                break;
            }
        });
        if (!handled)
            break;

        std::string failure;
        bool failed = false;
        try {
            SendLetter(letter, login, password);
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        }
        ReleaseBuffer();

        if (failed) {
            GetHost().MessageBox(failure, Cp("Ошибка"), miError);
            Terminate();
        }

        Synchronize([&] {
            const int index = Box.Outbox.IndexOf(handled);
            if (failed) {
                if (index >= 0)
                    handled->Sending = false;
                ++position;
                return;
            }
            // The copy in Sent keeps the letter as it is in the store now.
            const TLetter& accepted = index >= 0 ? *handled : letter;
            TLetter* sent = Box.Sent[Box.Sent.Add(accepted)];
            if (index >= 0) {
                Box.Outbox.Remove(handled);
                // The next letter has moved into the place of the one removed.
                position = index;
            }
            sent->Read = 1;
            sent->Sending = false;
        });
        GetHost().Post(MSG_MAIL_CHANGED, 0);
    }

    std::string saveFailure;
    Synchronize([&] {
        Box.Busy = false;
        try {
            Box.Save();
        } catch (const std::exception& e) {
            saveFailure = e.what();
        }
    });
    // The letters stay in memory and are written with the next save.
    if (!saveFailure.empty())
        GetHost().MessageBox(saveFailure, Cp("Ошибка"), miError);
}
