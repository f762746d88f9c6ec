#pragma once

#include "core/news/commentlist.h"
#include "ui/common/tab.h"

#include <QString>
#include <QTreeView>
#include <QWidget>
#include <memory>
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

// What the comments tab needs of the main window.
class TCommentsContext {
public:
    virtual ~TCommentsContext() = default;
    // The logged-in user's kept comments; null while nobody is logged in.
    virtual TCommentList* Comments() = 0;
    virtual void OpenLink(const QString& address) = 0;
    virtual void ShowError(const QString& text) = 0;
};

// The window's command the comments tab runs, with its button.
struct TCommentsActions {
    QAction* Clear = nullptr; // ACommentsClear
};

// The comments tab ("CommentsSheet"): the kept comments, one painted item each,
// and the button of its command. Without a context it only shows what Fill gives.
class TCommentsTab : public TTab {
    Q_OBJECT

public:
    explicit TCommentsTab(const TCommentsActions& commands = {}, std::unique_ptr<TCommentsContext> context = nullptr,
                          QWidget* parent = nullptr);

    // Shows these comments in this order in place of the old ones; the tab keeps
    // them. Returns their number.
    int Fill(std::vector<TComment> comments);
    int Count() const;

    // The list of comments (CommentListBox).
    TCommentListView* View() const { return ListView; }

    // The tab's caption for count comments: "Комментарии" or "Комментарии - N".
    static QString CaptionFor(int count);

    // "Очистить": the kept comments go, in memory and in comments.bin.
    void CommentListClearClick();

    void Rebuild() override;
    QString Caption() const override { return CaptionFor(Count()); }
    bool HasNews() const override { return Count() > 0; }

signals:
    // An item was clicked: open the comment's page.
    void LinkClicked(const QString& url);

private:
    // The form; the designer names are the objectNames.
    TCommentListView* ListView;     // CommentListBox
    TCommentListModel* ListModel;   // Model
    TCommentDelegate* ListDelegate; // Delegate
    std::unique_ptr<TCommentsContext> Context;
};
