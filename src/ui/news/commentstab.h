#pragma once

#include "core/news/commentlist.h"

#include <QString>
#include <QTreeView>
#include <QWidget>
#include <initializer_list>
#include <vector>

class QAction;
class TCommentDelegate;
class TCommentListModel;

// The list of comments. Items differ in height, so the view scrolls by items: it
// then measures only the items it shows, however long the list is.
class TCommentListView : public QTreeView {
    Q_OBJECT

public:
    explicit TCommentListView(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The comments tab ("CommentsSheet"): the kept comments, one painted
// item each, and the buttons of the commands given (ACommentsClear).
class TCommentsTab : public QWidget {
    Q_OBJECT

public:
    explicit TCommentsTab(std::initializer_list<QAction*> commands = {}, QWidget* parent = nullptr);

    // Shows these comments in this order in place of the old ones; the tab keeps
    // them. Returns their number.
    int Fill(std::vector<TComment> comments);
    int Count() const;

    // The list of comments (CommentListBox).
    TCommentListView* View() const { return ListView; }

    // The tab's caption for count comments: "Комментарии" or "Комментарии - N".
    static QString CaptionFor(int count);

signals:
    // An item was clicked: open the comment's page.
    void LinkClicked(const QString& url);

private:
    // The form; the designer names are the objectNames.
    TCommentListView* ListView;     // CommentListBox
    TCommentListModel* ListModel;   // Model
    TCommentDelegate* ListDelegate; // Delegate
};
