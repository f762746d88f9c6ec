#pragma once

#include "ui/common/tab.h"

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class Host;
class QAction;
class QMenu;
class QModelIndex;
class TMyParams;
class TPostDelegate;
class TPostList;
class TSendMarks;
class TWorkerRun;
class TPostListModel;
class TPostListView;
class TSearchField;
struct TRecoveryFile;

// What the entries tab needs of the main window.
class TEntriesContext : public TTabContext {
public:
    // The logged-in user's entries; asked for only while LoggedIn.
    virtual TPostList& Posts() = 0;
};

// The window's commands the entries tab runs.
struct TEntriesActions {
    QAction* NewPost = nullptr;   // ANewPost
    QAction* SendPosts = nullptr; // ASendPost
};

// The tab "Записи": the unpublished entries of the logged-in user, one painted
// item each, in store order. A click opens the editor; the item menu edits,
// publishes or deletes. It runs the publishing thread.
class TEntriesTab : public TTab {
    Q_OBJECT
public:
    explicit TEntriesTab(std::unique_ptr<TEntriesContext> context, const TEntriesActions& actions = {},
                         QWidget* parent = nullptr);
    // Waits for a running publishing thread.
    ~TEntriesTab() override;

    // The list of entries (PostListBox).
    TPostListView* View() const { return ListView; }
    // The search field above it: the list shows the entries that match.
    TSearchField* Search() const { return SearchField; }

    // Rebuilds every item; does nothing while the editor is open on a stored
    // entry, and empties the list while nobody is logged in.
    // published: only a publishing run changed the store since (entries left).
    void RefreshPosts(bool published = false);
    // Rebuild after entries were published: their rows go, nothing is copied.
    void RebuildPublished();
    // The tab's image: 1 when the last rebuild made at least one item, else 0.
    int ImageIndex() const { return Image; }

    // The editor for a new entry, when a user is logged in and the store is not busy.
    void NewPostClick();
    // The editor on a stored entry, unless it is being sent or the store is busy.
    void OpenEditor(std::int32_t postId);
    // The editor on what a recovery file kept: on the stored entry it was editing
    // when that is still there, else on a new entry. False when the store is busy
    // or that entry is being sent (the file is left for later).
    bool RestoreEditor(const TRecoveryFile& file) override;

    // Shows the item menu for the item at pos (viewport coordinates); false when
    // there is no item there or the item has no menu.
    bool PopupItemMenu(const QPoint& pos);
    // The entry of the item the menu was last opened on; 0 for none.
    std::int32_t MenuPostId = 0;
    void RecordMenuEditClick();
    void RecordMenuSendClick();
    // Raises what Save raises; the list is rebuilt first.
    void RecordMenuDeleteClick();
    // "Отправить": MSG_SEND_POSTS for every entry.
    void ButtonSendClick();
    // MSG_SEND_POSTS: publishes postId, or every entry for 0, unless nobody is
    // logged in, the store is busy or empty, or the login is not set.
    void SendPosts(std::intptr_t postId);

    void Rebuild() override;
    QString Caption() const override;
    bool HasNews() const override { return Image == 1; }
    bool Dispatch(unsigned message, std::intptr_t wParam) override;
    bool Busy() const override;
    void WaitForWorker() override;

signals:
    void ImageIndexChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The form; the designer names are the objectNames.
    TPostListView* ListView;     // PostListBox
    TSearchField* SearchField;   // SearchField
    TPostListModel* ListModel;   // Model
    TPostDelegate* ListDelegate; // Delegate
    QMenu* ItemMenu;             // RecordMenu
    QAction* EditAction;         // RecordMenuEdit
    QAction* SendAction;         // RecordMenuSend
    QAction* DeleteAction;       // RecordMenuDelete

    void ItemClicked(const QModelIndex& index);
    void SetImage(int index);
    // The publishing thread has ended.
    void SendPostsDone();

    std::unique_ptr<TEntriesContext> Context;
    Host& TheHost;
    std::function<TPostList*()> Store;
    std::function<const TMyParams*()> Params;
    int Image = 0;
    std::unique_ptr<TWorkerRun> PublishRun;
    // While a publishing run keeps the store, its changes come one entry at a
    // time: the list is rebuilt once per kRunRebuildMs, not once per entry.
    QTimer* RunRebuild;
};
