#pragma once

// A mailbox like a long-time user's: most letters received, a few in the other
// folders, Cyrillic texts with a line break, 300 contacts, full recent lists.

#include "core/mail/kmail.h"
#include "support/tempdir.h"

#include <string>
#include <utility>

inline std::string FilledText(std::size_t size, unsigned seed) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        text[i] = static_cast<char>(0xC0 + ((seed >> 16) % 64)); // Cyrillic letters
    }
    if (size > 40)
        text.replace(size / 2, 2, "\r\n");
    return text;
}

inline void FillMailBox(TKMailBox& box, int letters) {
    constexpr int kContacts = 300;
    TLetterList* folders[] = {&box.Inbox, &box.Outbox, &box.Sent, &box.Deleted};
    const std::string title = FilledText(30, 1);
    const std::string text = FilledText(500, 2);
    for (int i = 0; i < letters; ++i) {
        TLetter letter(45123.5 + i * 0.001);
        letter.Id = i;
        letter.Title = title;
        letter.Text = text;
        letter.From = "user" + std::to_string(i % kContacts);
        letter.To = "me";
        letter.Read = i % 3 == 0;
        folders[i % 10 == 0 ? 1 + (i / 10) % 3 : 0]->Add(std::move(letter));
    }
    for (int i = 0; i < kContacts; ++i)
        box.Contacts.Add("user" + std::to_string(i));
    for (int i = 0; i < 20; ++i) {
        box.RecentTo.push_back("user" + std::to_string(i));
        box.RecentTitles.push_back(title);
    }
}

// The i-th letter of a batch to send, written here.
inline TLetter OutgoingLetter(int i) {
    TLetter letter(46000.0 + i * 0.001);
    letter.From = "anna";
    letter.To = "user" + std::to_string(i % 300);
    letter.Title = FilledText(30, 3);
    letter.Text = FilledText(800, 4 + static_cast<unsigned>(i));
    return letter;
}

// A folder of its own under /tmp, removed with everything in it.
class BenchFolder : public TempDir {
public:
    BenchFolder()
        : TempDir("quorvel-bench-") {}
};
