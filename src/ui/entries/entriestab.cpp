/*
 * The entries tab lists the logged-in user's stored posts, filtered by the search field, and opens
 * the post editor on a click, on Enter or from the item menu. It also deletes entries and sends
 * them through a TSendThread run by PublishRun. Store and Params return null while nobody is
 * logged in. The Send command posts MSG_SEND_POSTS through the host, Dispatch hands it to
 * SendPosts, and SendPosts marks the store Busy until SendPostsDone clears it. While a run is
 * sending, its MSG_POSTS_CHANGED bursts are merged by the RunRebuild timer. The store's Editing
 * flag holds refreshes back while an editor is open.
 */
#include "ui/entries/entriestab.h"

#include "core/entries/post.h"
#include "core/entries/sendthread.h"
#include "core/recovery/recovery.h"
#include "core/search/search.h"
#include "core/settings/params.h"
#include "core/workers/host.h"
#include "core/workers/sendmarks.h"
#include "ui/common/caption.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/searchfield.h"
#include "ui/common/workerrun.h"
#include "ui/entries/newpost.h"
#include "ui/entries/postdelegate.h"
#include "ui/entries/postlistmodel.h"
#include "ui/entries/postlistview.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Every MSG_POSTS_CHANGED that arrives during a run within 100 ms of the first one leads to a
// single refresh.
constexpr int kRunRebuildMs = 100;

// Clears the store's Editing flag however the editor ends.
class EditingMark {
public:
    explicit EditingMark(TPostList& posts)
        : Posts(posts) {
        // While Editing is set, RefreshPosts returns without touching the list, so the model is
        // not rebuilt under an open editor.
        Posts.Editing = true;
    }
    ~EditingMark() { Posts.Editing = false; }
    EditingMark(const EditingMark&) = delete;
    EditingMark& operator=(const EditingMark&) = delete;

private:
    TPostList& Posts;
};

} // namespace

TEntriesTab::TEntriesTab(std::unique_ptr<TEntriesContext> context, const TEntriesActions& actions, QWidget* parent)
    : TTab(parent)
    , Context(std::move(context))
    , TheHost(Context->MainHost())
    , Store([this]() -> TPostList* { return Context->LoggedIn() ? &Context->Posts() : nullptr; })
    , Params([this]() -> const TMyParams* { return Context->LoggedIn() ? &Context->Params() : nullptr; })
    , PublishRun(std::make_unique<TWorkerRun>(&Context->Workers()))
    , RunRebuild(new QTimer(this)) {
    setObjectName("RecordsSheet");
    // The timer is single-shot, and Dispatch never restarts an active one, so the first message of
    // a burst sets the deadline.
    RunRebuild->setSingleShot(true);
    RunRebuild->setInterval(kRunRebuildMs);
    connect(RunRebuild, &QTimer::timeout, this, [this] { RebuildPublished(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    SearchField = new TSearchField(this);
    SearchField->FocusFrom(this);
    layout->addWidget(SearchField);

    ListModel = new TPostListModel(Store, this);
    ListModel->setObjectName("Model");
    // The marks of entries that may have reached the service.
    ListModel->Marks = [this]() -> const TSendMarks* { return Context->LoggedIn() ? &Context->SendMarks() : nullptr; };
    // The query is read on each filter call, so the RefreshPosts that follows QueryChanged applies
    // the new query.
    ListModel->Filter = [this](const TPost& post) { return PostMatches(post, SearchField->Query()); };
    connect(SearchField, &TSearchField::QueryChanged, this, [this] { RefreshPosts(); });
    connect(SearchField, &TSearchField::ToList, this, [this] {
        ListView->setFocus(Qt::OtherFocusReason);
        // Row 0 of the filtered model is the first entry the search found.
        ListView->setCurrentIndex(ListModel->index(0)); // the first found
    });
    ListDelegate = new TPostDelegate(this);
    ListView = new TPostListView(this);
    ListView->setObjectName("PostListBox");
    ListView->setModel(ListModel);
    ListView->setItemDelegate(ListDelegate);
    // A click opens an entry rather than selecting it.
    ListView->setSelectionMode(QAbstractItemView::NoSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setMouseTracking(true);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The items sit on button face, like the scroll box they were painted on.
    QPalette palette = ListView->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    ListView->setPalette(palette);
    // The filter turns Enter and the Menu key into the same actions as a click and a right-click.
    ListView->installEventFilter(this);
    layout->addWidget(ListView);

    ItemMenu = new QMenu(this);
    ItemMenu->setObjectName("RecordMenu");
    // The lambda stores the new action into the member passed by reference.
    const auto item = [this](QAction*& action, const char* name, const char* caption) {
        action = ItemMenu->addAction(QString::fromUtf8(caption));
        action->setObjectName(name);
    };
    item(EditAction, "RecordMenuEdit", "Редактировать");
    item(SendAction, "RecordMenuSend", "Отправить");
    item(DeleteAction, "RecordMenuDelete", "Удалить");
    connect(EditAction, &QAction::triggered, this,
            [this] { QtHost::Guarded(this, [this] { RecordMenuEditClick(); }); });
    // Send only posts a message, so it needs no guard; its checks run when the message is
    // dispatched.
    connect(SendAction, &QAction::triggered, this, [this] { RecordMenuSendClick(); });
    connect(DeleteAction, &QAction::triggered, this,
            [this] { QtHost::Guarded(this, [this] { RecordMenuDeleteClick(); }); });

    connect(ListView, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { QtHost::Guarded(this, [&] { ItemClicked(index); }); });
    connect(ListView, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
        // Only entries that open on a click get the hand cursor.
        const bool hand = index.data(TPostListModel::ClickableRole).toBool();
        ListView->viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
    connect(ListView, &QAbstractItemView::viewportEntered, this,
            [this] { ListView->viewport()->setCursor(Qt::ArrowCursor); });
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { PopupItemMenu(pos); });

    // Commands that may raise show the error and go on.
    if (actions.NewPost)
        connect(actions.NewPost, &QAction::triggered, this,
                [this] { QtHost::Guarded(window(), [this] { NewPostClick(); }); });
    if (actions.SendPosts)
        connect(actions.SendPosts, &QAction::triggered, this,
                [this] { QtHost::Guarded(window(), [this] { ButtonSendClick(); }); });
}

TEntriesTab::~TEntriesTab() {
    // The thread's termination handler uses this tab.
    PublishRun->Wait();
}

// Signals only on a change. Index 0 means no entries; 1 means entries are waiting.
void TEntriesTab::SetImage(int index) {
    if (Image == index)
        return;
    Image = index;
    emit ImageIndexChanged(index);
    emit CaptionChanged();
}

void TEntriesTab::Rebuild() {
    RefreshPosts();
    emit CaptionChanged();
}

void TEntriesTab::RebuildPublished() {
    RefreshPosts(true);
    emit CaptionChanged();
}

QString TEntriesTab::Caption() const {
    return Ru("Записи");
}

bool TEntriesTab::Dispatch(unsigned message, std::intptr_t wParam) {
    if (message == MSG_POSTS_CHANGED) {
        // A whole rebuild copies every entry; a run's burst of changes gets one.
        const TPostList* posts = Store();
        // The timer is used only when the store is Busy and the run is still alive. Any other
        // change, such as a save from the editor, rebuilds the list at once.
        if (posts && posts->Busy && PublishRun->Running()) {
            if (!RunRebuild->isActive())
                RunRebuild->start();
        } else {
            Rebuild();
        }
    } else if (message == MSG_SEND_POSTS)
        SendPosts(wParam);
    else
        return false;
    return true;
}

bool TEntriesTab::Busy() const {
    return PublishRun->Running();
}

void TEntriesTab::WaitForWorker() {
    PublishRun->Wait();
}

void TEntriesTab::ButtonSendClick() {
    TheHost.Post(MSG_SEND_POSTS, 0);
}

void TEntriesTab::SendPosts(std::intptr_t postId) {
    // A send requested while one is running is dropped without a word.
    if (!Context->LoggedIn() || PublishRun->Running())
        return;
    TPostList& posts = Context->Posts();
    // If a run is busy or there are no entries, nothing is sent.
    if (posts.Busy || posts.Count() == 0)
        return;
    TMyParams& params = Context->Params();
    if (params.Login.empty() || params.Password.empty()) {
        Dialogs::MessageBox(window(), Ru("Вы не указали свой логин и пароль, зарегистрированные на форуме!"),
                            ProgramTitle(), QMessageBox::Warning);
        return;
    }
    // Busy is set before the thread starts and cleared in SendPostsDone. Until then, new entries,
    // editing, deletion and a second send are refused.
    posts.Busy = true;
    auto thread = std::make_unique<TSendThread>(TheHost, params, posts, Context->SendMarks(),
                                                static_cast<std::int32_t>(postId), Context->Connection());
    // The thread calls this to ask whether an entry should be sent again; the answer comes from
    // the user's reply in the dialog.
    thread->ConfirmResend = [this](const TResendQuery& query) {
        return Dialogs::AskResend(window(), ResendQuestion(query));
    };
    thread->ActivityBar = Context->ActivityBar();
    // The finish runs once the thread has ended and the worker count is down.
    PublishRun->Start<TSendThread>(std::move(thread), [this](TSendThread&) { SendPostsDone(); });
}

void TEntriesTab::SendPostsDone() {
    // RebuildPublished runs now, so a pending timeout would only repeat it.
    RunRebuild->stop();
    // If the user logged out during the run, there is no store to clear or to show.
    if (Context->LoggedIn()) {
        Context->Posts().Busy = false;
        RebuildPublished();
    }
}

// When published is true, Refresh only drops rows for the entries a run took out; otherwise the
// whole list is rebuilt from the store.
void TEntriesTab::RefreshPosts(bool published) {
    TPostList* posts = Store ? Store() : nullptr;
    if (!posts) {
        ListModel->Clear();
        MenuPostId = 0;
        SetImage(0);
        SearchField->clear(); // the next user's search starts empty
        return;
    }
    // Skipped while an editor is open; whoever opened the editor refreshes once it closes.
    if (posts->Editing)
        return;
    // A publishing run only takes entries out: the list drops their rows.
    if (published)
        ListModel->Refresh();
    else
        ListModel->Rebuild();
    // A menu opened before this refresh now acts on nothing, since its actions check for a
    // MenuPostId of 0.
    MenuPostId = 0;
    // Whatever lies under the mouse now decides the cursor on the next move.
    ListView->viewport()->setCursor(Qt::ArrowCursor);
    // The image tells of entries waiting, found by the search or not.
    SetImage(posts->Count() > 0 ? 1 : 0);
}

void TEntriesTab::NewPostClick() {
    TPostList* posts = Store ? Store() : nullptr;
    const TMyParams* params = Params ? Params() : nullptr;
    // No new entry is started while a run is sending.
    if (!posts || !params || posts->Busy)
        return;
    {
        // The editor is scoped so that it is destroyed before the list refreshes.
        TWinNewPost editor(window(), *posts, *params, TheHost);
        editor.exec();
    }
    // A new entry whose save failed is in the store all the same: show it.
    RefreshPosts();
}

void TEntriesTab::OpenEditor(std::int32_t postId) {
    TPostList* posts = Store ? Store() : nullptr;
    const TMyParams* params = Params ? Params() : nullptr;
    if (!posts || !params)
        return;
    TPostList::iterator position;
    {
        position = posts->Find(postId);
        // An entry that is being sent, or any entry while the store is Busy, does not open.
        if (position == posts->end() || position->Sending || posts->Busy)
            return;
    }
    {
        // The mark is declared before the editor, so it is destroyed after it and Editing clears
        // only once the editor is gone.
        EditingMark editing(*posts);
        TWinNewPost editor(window(), *posts, position, *params, TheHost);
        editor.exec();
    }
    // The editor's own MSG_POSTS_CHANGED may have arrived while it was still open
    // and been skipped: rebuild now that Editing is clear.
    RefreshPosts();
}

bool TEntriesTab::RestoreEditor(const TRecoveryFile& file) {
    TPostList* posts = Store ? Store() : nullptr;
    const TMyParams* params = Params ? Params() : nullptr;
    if (!posts || !params || posts->Busy)
        return false;
    TPostList::iterator position = posts->end();
    // A PostId of 0 opens the new-entry editor. So does a kept edit whose entry is no longer in
    // the store.
    if (file.Content.PostId != 0) {
        position = posts->Find(file.Content.PostId);
        // Returning false leaves the recovery file for a later attempt.
        if (position != posts->end() && position->Sending)
            return false;
    }
    if (position != posts->end()) {
        EditingMark editing(*posts);
        TWinNewPost editor(window(), *posts, position, *params, TheHost);
        editor.Restore(file.Content, file.Path);
        editor.exec();
    } else {
        TWinNewPost editor(window(), *posts, *params, TheHost);
        editor.Restore(file.Content, file.Path);
        editor.exec();
    }
    RefreshPosts();
    return true;
}

void TEntriesTab::ItemClicked(const QModelIndex& index) {
    // Rows that are not clickable, and invalid indexes, do nothing.
    if (!index.isValid() || !index.data(TPostListModel::ClickableRole).toBool())
        return;
    OpenEditor(index.data(TPostListModel::PostIdRole).toInt());
}

bool TEntriesTab::PopupItemMenu(const QPoint& pos) {
    const QModelIndex index = ListView->indexAt(pos);
    // Only rows whose HasMenuRole is true get the menu.
    if (!index.isValid() || !index.data(TPostListModel::HasMenuRole).toBool())
        return false;
    // The menu's actions act on this id until the next refresh resets it to 0.
    MenuPostId = index.data(TPostListModel::PostIdRole).toInt();
    ItemMenu->popup(ListView->viewport()->mapToGlobal(pos));
    return true;
}

void TEntriesTab::RecordMenuEditClick() {
    if (MenuPostId != 0)
        OpenEditor(MenuPostId);
}

void TEntriesTab::RecordMenuSendClick() {
    if (MenuPostId != 0)
        TheHost.Post(MSG_SEND_POSTS, MenuPostId);
}

void TEntriesTab::RecordMenuDeleteClick() {
    TPostList* posts = Store ? Store() : nullptr;
    if (MenuPostId == 0 || !posts || posts->Busy)
        return;
    {
        const auto position = posts->Find(MenuPostId);
        if (position == posts->end())
            return;
        // The entry is erased before saving, so a failed Save leaves it gone from memory but still
        // in the file.
        posts->Erase(position);
    }
    try {
        posts->Save();
    } catch (...) {
        // The entry is gone from memory: the list must not go on showing it.
        RefreshPosts();
        // The rethrow reaches the caller's QtHost::Guarded, which shows the error.
        throw;
    }
    RefreshPosts();
}

bool TEntriesTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter without modifiers acts as a click on the current row.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            const QModelIndex current = ListView->currentIndex();
            QtHost::Guarded(this, [&] { ItemClicked(current); });
            return true;
        }
        if (key->key() == Qt::Key_Menu) {
            const QModelIndex current = ListView->currentIndex();
            // The centre of the row, in viewport coordinates, is the same kind of point a
            // right-click passes to PopupItemMenu.
            if (current.isValid())
                PopupItemMenu(ListView->visualRect(current).center());
            // The Menu key is consumed even when there is no current row.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
