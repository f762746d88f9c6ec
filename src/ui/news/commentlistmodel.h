#pragma once

#include "core/news/commentlist.h"

#include <QAbstractListModel>
#include <vector>

// The comments of the last check as the comments tab shows them. The model keeps
// its own copies, so the check that clears the list for its next run never pulls
// them from under the view. Texts are converted per request: a long list costs
// only what is on screen.
class TCommentListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        TimeRole = Qt::UserRole + 1, // CommentTime, a space, CommentDate
        AuthorRole,                  // "Автор: " and UserName
        PostTextRole,                // the entry's excerpt
        CommentTextRole,             // the comment's excerpt
        UrlRole                      // the comment's page
    };

    explicit TCommentListModel(QObject* parent = nullptr);

    // Shows these comments, in this order, in place of the old ones.
    void SetComments(std::vector<TComment> comments);
    const TComment& Comment(int row) const { return Comments[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<TComment> Comments;
};
