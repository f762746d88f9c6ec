#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

class Host;
class QAction;
class QMenu;
class QModelIndex;
class TMyParams;
class TPostDelegate;
class TPostList;
class TSendMarks;
class TPostListModel;
class TPostListView;
struct TRecoveryFile;

// The tab "Записи": the unpublished entries of the logged-in user, one painted
// item each, in store order. A click opens the editor; the item menu edits,
// publishes or deletes.
class TEntriesTab : public QWidget {
    Q_OBJECT
public:
    // store and params give the logged-in user's objects, nullptr while nobody is
    // logged in; host carries the window messages to the main window.
    TEntriesTab(Host& host, std::function<TPostList*()> store, std::function<const TMyParams*()> params,
                QWidget* parent = nullptr);

    // Where the list looks up the marks of entries that may have reached the
    // service (null while nobody is logged in).
    void SetMarks(std::function<const TSendMarks*()> marks);

    // The list of entries (PostListBox).
    TPostListView* View() const { return ListView; }

    // Rebuilds every item; does nothing while the editor is open on a stored
    // entry, and empties the list while nobody is logged in.
    void RefreshPosts();
    // The tab's image: 1 when the last rebuild made at least one item, else 0.
    int ImageIndex() const { return Image; }

    // The editor for a new entry, when a user is logged in and the store is not busy.
    void NewPostClick();
    // The editor on a stored entry, unless it is being sent or the store is busy.
    void OpenEditor(std::int32_t postId);
    // The editor on what a recovery file kept: on the stored entry it was editing
    // when that is still there, else on a new entry. False when the store is busy
    // or that entry is being sent (the file is left for later).
    bool RestoreEditor(const TRecoveryFile& file);

    // Shows the item menu for the item at pos (viewport coordinates); false when
    // there is no item there or the item has no menu.
    bool PopupItemMenu(const QPoint& pos);
    // The entry of the item the menu was last opened on; 0 for none.
    std::int32_t MenuPostId = 0;
    void RecordMenuEditClick();
    void RecordMenuSendClick();
    // Raises what Save raises; the list is rebuilt first.
    void RecordMenuDeleteClick();

signals:
    void ImageIndexChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The form; the designer names are the objectNames.
    TPostListView* ListView;     // PostListBox
    TPostListModel* ListModel;   // Model
    TPostDelegate* ListDelegate; // Delegate
    QMenu* ItemMenu;             // RecordMenu
    QAction* EditAction;         // RecordMenuEdit
    QAction* SendAction;         // RecordMenuSend
    QAction* DeleteAction;       // RecordMenuDelete

    void ItemClicked(const QModelIndex& index);
    void SetImage(int index);

    Host& TheHost;
    std::function<TPostList*()> Store;
    std::function<const TMyParams*()> Params;
    int Image = 0;
};
