/*
 * Builds the comments tab: a list view painted by TCommentDelegate over a TCommentListModel, and a
 * command bar with the Clear action when one is given. Rebuild copies the context's current
 * comment list into the model and signals a caption change. Clicking an item emits LinkClicked
 * with its page, which the tab itself passes to the context. Clearing empties the list, rebuilds
 * the view, then saves, showing a failed save through the context.
 */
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
    // Each comment's height follows its texts, so rows differ in height.
    setUniformRowHeights(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The items take the viewport's width, so nothing ever scrolls sideways.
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

TCommentsTab::TCommentsTab(const TCommentsActions& commands, std::unique_ptr<TCommentsContext> context, QWidget* parent)
    : TTab(parent)
    , Context(std::move(context)) {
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
    // With no context a clicked link is not opened.
    connect(this, &TCommentsTab::LinkClicked, this, [this](const QString& url) {
        if (Context)
            Context->OpenLink(url);
    });
    layout->addWidget(ListView, 1);

    if (commands.Clear) {
        layout->addLayout(CommandBar({commands.Clear}, this));
        connect(commands.Clear, &QAction::triggered, this, &TCommentsTab::CommentListClearClick);
    }
}

void TCommentsTab::Rebuild() {
    // The items keep copies: the list changes under them while they are shown.
    TCommentList* comments = Context ? Context->Comments() : nullptr;
    Fill(comments ? comments->Snapshot() : std::vector<TComment>());
    emit CaptionChanged();
}

void TCommentsTab::CommentListClearClick() {
    TCommentList* comments = Context ? Context->Comments() : nullptr;
    if (!comments)
        return;
    // Rebuilt before saving, so the view is empty even when the save throws.
    comments->Clear();
    Rebuild();
    try {
        comments->Save();
    } catch (const std::exception& e) {
        // Cleared here all the same; the save at logout tries again.
        Context->ShowError(ToQt(e.what()));
    }
}

int TCommentsTab::Fill(std::vector<TComment> comments) {
    ListModel->SetComments(std::move(comments));
    return Count();
}

int TCommentsTab::Count() const {
    return ListModel->rowCount();
}

// 3 gives "Комментарии - 3"; 0 or less gives the name without a number.
QString TCommentsTab::CaptionFor(int count) {
    return count > 0 ? Ru("Комментарии - ") + QString::number(count) : Ru("Комментарии");
}
