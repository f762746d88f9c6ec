#pragma once

#include "ui/mail/mailcommon.h"

#include <QAbstractListModel>

class TKMailBox;
class TLetterList;

// The four folders: "Входящие", "Исходящие", "Отправленные", "Удаленные".
class TMailBoxModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        CountRole = Qt::UserRole + 1, // int: all letters of the folder
        UnreadRole,                   // int: unread letters of the folder
        ShownRole,                    // bool: a store is there to show
    };

    explicit TMailBoxModel(TStoreAlive alive, QObject* parent = nullptr);

    // The store to show; null draws the rows empty.
    void SetBox(const TKMailBox* box);
    static constexpr int FolderCount = 4;
    // The folder's name shown in row: any row past Sent is Deleted's.
    static QString FolderName(int row);
    // The folder of a row: 0 Inbox, 1 Outbox, 2 Sent, any other Deleted.
    static const TLetterList& FolderOf(const TKMailBox& box, int row);
    // Tells the views that counts changed. The unread counts are kept until then:
    // every change of the store reaches the tab through a repaint or a refresh.
    void CountsChanged();
    // Letters of folder row from, unread of them, went to folder row to (none
    // when to is negative): the counts kept follow without a count of their own.
    void UnreadMoved(int from, int to, int unread);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const TKMailBox* Shown() const;

    TStoreAlive Alive;
    const TKMailBox* Box = nullptr;
    mutable int Unread[4] = {-1, -1, -1, -1}; // -1: not counted yet
};
