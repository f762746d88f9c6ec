#pragma once

#include "core/friends/friendlist.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <initializer_list>

class QAction;
class TFriendDelegate;
class TFriendListModel;

// Marks the first friend with this id as read: Posts takes in NewPosts, NewPosts
// becomes 0. False when no friend has the id.
bool MarkFriendRead(TFriendList& friends, std::int32_t id);
// The same for every friend.
void MarkAllFriendsRead(TFriendList& friends);

// The rows of the friends tab. A friend's name is a link: the hand cursor over
// it, and a click on it (pressed and released on the same name) is reported.
class TFriendListView : public QListView {
    Q_OBJECT

public:
    explicit TFriendListView(QWidget* parent = nullptr);

    // The row whose name lies under pos (viewport coordinates); invalid elsewhere.
    QModelIndex NameAt(const QPoint& pos) const;

signals:
    void NameClicked(std::int32_t friendId);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPersistentModelIndex Pressed;
};

// The friends tab ("FriendsSheet"): one row per friend with the count of entries
// not yet seen, and the buttons of the commands given (AFOpenLink, AFReset).
class TFriendsTab : public QWidget {
    Q_OBJECT

public:
    explicit TFriendsTab(std::initializer_list<QAction*> commands = {}, QWidget* parent = nullptr);

    // Rebuilds the rows from these friends, in list order (null: nobody logged
    // in, no rows). Returns the sum of their new entries.
    std::int64_t Fill(const TFriendList* friends);
    std::int64_t Total() const;

    // The list of friends (FriendListBox).
    TFriendListView* View() const { return ListView; }

    // The tab's caption for a total of new entries: "Friends" or "Friends - N".
    static QString CaptionFor(std::int64_t total);

signals:
    // A friend's name was clicked: open the journal and mark the friend read.
    void FriendClicked(std::int32_t friendId);

private:
    // The form; the designer names are the objectNames.
    TFriendListView* ListView;     // FriendListBox
    TFriendListModel* ListModel;   // Model
    TFriendDelegate* ListDelegate; // Delegate
};
