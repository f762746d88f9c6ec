#pragma once

#include "core/friends/friendlist.h"
#include "ui/common/tab.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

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

// What the friends tab needs of the main window.
class TFriendsContext {
public:
    virtual ~TFriendsContext() = default;
    // The logged-in user's friends; null while nobody is logged in.
    virtual TFriendList* Friends() = 0;
    virtual std::string Login() const = 0;
    // Opens a page of the service (the path after its address) in the browser.
    virtual void OpenServicePage(const QString& path) = 0;
};

// The window's commands the friends tab runs, with a button each.
struct TFriendsActions {
    QAction* ReadAll = nullptr;  // AFOpenLink "Читать все записи"
    QAction* MarkRead = nullptr; // AFReset "Пометить все как прочитанное"
};

// The friends tab ("FriendsSheet"): one row per friend with the count of entries
// not yet seen, and the buttons of its commands. Without a context it only shows
// what Fill gives it.
class TFriendsTab : public TTab {
    Q_OBJECT

public:
    explicit TFriendsTab(const TFriendsActions& commands = {}, std::unique_ptr<TFriendsContext> context = nullptr,
                         QWidget* parent = nullptr);

    // Rebuilds the rows from these friends, in list order (null: nobody logged
    // in, no rows). Returns the sum of their new entries.
    std::int64_t Fill(const TFriendList* friends);
    std::int64_t Total() const;

    // The list of friends (FriendListBox).
    TFriendListView* View() const { return ListView; }

    // The tab's caption for a total of new entries: "Friends" or "Friends - N".
    static QString CaptionFor(std::int64_t total);

    // A click on a friend's name: the journal opens and the friend counts as read.
    void OpenFriendJournal(std::int32_t friendId);
    // "Пометить все как прочитанное".
    void ResetFriendsClick();
    // "Читать все записи": the friends page, and every friend read.
    void OpenFriendsLinkClick();

    void Rebuild() override;
    QString Caption() const override { return CaptionFor(Total()); }
    bool HasNews() const override { return Total() != 0; }
    bool Dispatch(unsigned message, std::intptr_t wParam) override;

signals:
    // A friend's name was clicked: open the journal and mark the friend read.
    void FriendClicked(std::int32_t friendId);

private:
    // The form; the designer names are the objectNames.
    TFriendListView* ListView;     // FriendListBox
    TFriendListModel* ListModel;   // Model
    TFriendDelegate* ListDelegate; // Delegate
    std::unique_ptr<TFriendsContext> Context;
};
