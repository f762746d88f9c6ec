#pragma once

#include "core/mail/kmail.h"
#include "core/storage/paths.h"
#include "core/workers/sendmarks.h"
#include "support/uifind.h"
#include "ui/common/qthost.h"
#include "ui/common/workerrun.h"
#include "ui/mail/kmailwin.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QListView>
#include <QObject>
#include <cstdint>
#include <vector>

// The main window as the mail tab sees it: always the given store, settings and
// host; it records what the tab asks of it.
class TestMailContext : public TKMailContext {
public:
    TestMailContext(TKMailBox& box, TMyParams& params, QtHost& host)
        : Marks(FolderOf(box.FileName) + "/sending.bin")
        , Box(box)
        , Settings(params)
        , TheHost(host) {}

    bool LoggedIn() const override { return Logged; }
    TKMailBox& MailBox() override { return Box; }
    TMyParams& Params() override { return Settings; }
    TSendMarks& SendMarks() override { return Marks; }
    Host& MainHost() override { return TheHost; }
    TActivityBar* ActivityBar() override { return nullptr; }
    void StartCheck(std::uint8_t kinds) override { Checks.push_back(kinds); }
    TWorkerCount& Workers() override { return Count; }

    bool Logged = true;
    // Beside the store's file, as the session keeps it.
    TSendMarks Marks;
    TWorkerCount Count;
    std::vector<std::uint8_t> Checks;

private:
    TKMailBox& Box;
    TMyParams& Settings;
    QtHost& TheHost;
};

// The main window's mail actions, bare (no caption, no shortcut), owned by owner.
inline TMailActions BareMailActions(QObject& owner) {
    TMailActions set;
    for (QAction** action :
         {&set.KMCheck, &set.KMSendAll, &set.KMLetterNew, &set.KMContacts, &set.KMLetterOpen, &set.KMLetterAnswerAction,
          &set.KMLetterForward, &set.KMLetterDelete, &set.KMLetterMarkRead, &set.KMLetterSelectAll}) {
        *action = new QAction(&owner);
    }
    return set;
}

// Shows folder row of a mail tab (0 Inbox, 1 Outbox, 2 Sent, 3 Deleted) as a
// click on it in the folder list does.
inline void ShowMailFolder(const QWidget& tab, int row) {
    QListView* folders = Child<QListView>(tab, "KMailBoxes");
    folders->selectionModel()->setCurrentIndex(folders->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}
