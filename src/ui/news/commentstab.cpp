#include "ui/news/commentstab.h"

#include "ui/common/qtext.h"
#include "ui/common/widgetparts.h"
#include "ui/news/commentdelegate.h"
#include "ui/news/commentlistmodel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

TCommentListView::TCommentListView(QWidget* parent)
    : QTreeView(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::StyledPanel);
    header()->setStretchLastSection(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setBackgroundRole(QPalette::Button);
}

void TCommentListView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    // The texts wrap at the view's width: a new width means new heights.
    if (event->size().width() != event->oldSize().width())
        scheduleDelayedItemsLayout();
}

TCommentsTab::TCommentsTab(std::initializer_list<QAction*> commands, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("CommentsSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    ListModel = new TCommentListModel(this);
    ListModel->setObjectName(QStringLiteral("Model"));
    ListView = new TCommentListView(this);
    ListView->setObjectName(QStringLiteral("CommentListBox"));
    ListDelegate = new TCommentDelegate(ListView);
    ListView->setItemDelegate(ListDelegate);
    ListView->setModel(ListModel);
    connect(ListView, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit LinkClicked(index.data(TCommentListModel::UrlRole).toString()); });
    layout->addWidget(ListView, 1);

    if (QHBoxLayout* bar = CommandBar(commands, this))
        layout->addLayout(bar);
}

int TCommentsTab::Fill(std::vector<TComment> comments) {
    ListModel->SetComments(std::move(comments));
    return Count();
}

int TCommentsTab::Count() const {
    return ListModel->rowCount();
}

QString TCommentsTab::CaptionFor(int count) {
    return count > 0 ? Ru("Комментарии - ") + QString::number(count) : Ru("Комментарии");
}
