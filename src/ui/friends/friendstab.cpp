#include "ui/friends/friendstab.h"

#include "core/workers/host.h"
#include "ui/common/qtext.h"
#include "ui/common/widgetparts.h"
#include "ui/friends/frienddelegate.h"
#include "ui/friends/friendlistmodel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace {

// Posts + NewPosts, kept within int32 should a damaged file hold odd counters.
std::int32_t ReadTotal(const TFriend& item) {
    const std::int64_t total = std::int64_t{item.Posts} + item.NewPosts;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(total, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

bool MarkFriendRead(TFriendList& friends, std::int32_t id) {
    const auto found =
        std::find_if(friends.Items.begin(), friends.Items.end(), [id](const TFriend& item) { return item.Id == id; });
    if (found == friends.Items.end())
        return false;
    found->Posts = ReadTotal(*found);
    found->NewPosts = 0;
    return true;
}

void MarkAllFriendsRead(TFriendList& friends) {
    for (TFriend& item : friends.Items) {
        item.Posts = ReadTotal(item);
        item.NewPosts = 0;
    }
}

TFriendListView::TFriendListView(QWidget* parent)
    : QListView(parent) {
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::StyledPanel);
    setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Button);
}

QModelIndex TFriendListView::NameAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {};
    const QRect name =
        TFriendDelegate::NameRect(visualRect(index), font(), index.data(TFriendListModel::NameRole).toString());
    return name.contains(pos) ? index : QModelIndex();
}

void TFriendListView::mousePressEvent(QMouseEvent* event) {
    Pressed = event->button() == Qt::LeftButton ? QPersistentModelIndex(NameAt(event->position().toPoint()))
                                                : QPersistentModelIndex();
    QListView::mousePressEvent(event);
}

void TFriendListView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex released = NameAt(event->position().toPoint());
    const bool click = event->button() == Qt::LeftButton && Pressed.isValid() && released == Pressed;
    Pressed = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    if (click)
        emit NameClicked(released.data(TFriendListModel::IdRole).toInt());
}

void TFriendListView::mouseMoveEvent(QMouseEvent* event) {
    if (NameAt(event->position().toPoint()).isValid())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    QListView::mouseMoveEvent(event);
}

void TFriendListView::leaveEvent(QEvent* event) {
    viewport()->unsetCursor();
    QListView::leaveEvent(event);
}

TFriendsTab::TFriendsTab(const TFriendsActions& commands, std::unique_ptr<TFriendsContext> context, QWidget* parent)
    : TTab(parent)
    , Context(std::move(context)) {
    setObjectName(QStringLiteral("FriendsSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    ListModel = new TFriendListModel(this);
    ListModel->setObjectName(QStringLiteral("Model"));
    ListView = new TFriendListView(this);
    ListView->setObjectName(QStringLiteral("FriendListBox"));
    ListDelegate = new TFriendDelegate(ListView);
    ListView->setItemDelegate(ListDelegate);
    ListView->setModel(ListModel);
    connect(ListView, &TFriendListView::NameClicked, this, &TFriendsTab::FriendClicked);
    connect(this, &TFriendsTab::FriendClicked, this, &TFriendsTab::OpenFriendJournal);
    layout->addWidget(ListView, 1);

    if (commands.ReadAll && commands.MarkRead) {
        layout->addLayout(CommandBar({commands.ReadAll, commands.MarkRead}, this));
        connect(commands.ReadAll, &QAction::triggered, this, &TFriendsTab::OpenFriendsLinkClick);
        connect(commands.MarkRead, &QAction::triggered, this, &TFriendsTab::ResetFriendsClick);
    }
}

void TFriendsTab::Rebuild() {
    Fill(Context ? Context->Friends() : nullptr);
    emit CaptionChanged();
}

bool TFriendsTab::Dispatch(unsigned message, std::intptr_t) {
    if (message != MSG_FRIENDS_CHANGED)
        return false;
    Rebuild();
    return true;
}

void TFriendsTab::OpenFriendJournal(std::int32_t friendId) {
    if (!Context)
        return;
    Context->OpenServicePage(QStringLiteral("/journal.php?userid=") + QString::number(friendId));
    if (TFriendList* friends = Context->Friends())
        MarkFriendRead(*friends, friendId);
    // The row that was clicked is rebuilt once its click has been handled.
    QTimer::singleShot(0, this, [this] { Rebuild(); });
}

void TFriendsTab::ResetFriendsClick() {
    if (Context)
        if (TFriendList* friends = Context->Friends())
            MarkAllFriendsRead(*friends);
    Rebuild();
}

void TFriendsTab::OpenFriendsLinkClick() {
    if (Context && Context->Friends())
        Context->OpenServicePage(QStringLiteral("/journal.php?action=friends&login=") + ToQt(Context->Login()));
    ResetFriendsClick();
}

std::int64_t TFriendsTab::Fill(const TFriendList* friends) {
    ListModel->SetFriends(friends ? friends->Items : std::vector<TFriend>());
    return Total();
}

std::int64_t TFriendsTab::Total() const {
    return ListModel->Total();
}

QString TFriendsTab::CaptionFor(std::int64_t total) {
    return total != 0 ? QStringLiteral("Friends - ") + QString::number(total) : QStringLiteral("Friends");
}
