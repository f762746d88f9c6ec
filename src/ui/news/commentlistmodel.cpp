/*
 * Holds its own vector of comments and turns each field into text only when a view asks for it.
 * SetComments replaces the whole vector inside a model reset, so views drop their old rows. data
 * checks the row, then builds the requested role's string from the comment. Post and comment texts
 * pass through Lines for their line breaks.
 */
#include "ui/news/commentlistmodel.h"

#include "ui/common/qtext.h"

namespace {

// The service sends CR LF line ends; Qt breaks lines at LF only.
QString Lines(const std::string& cp1251) {
    QString text = ToQt(cp1251);
    // CR LF first, so "a\r\nb" gives a single break; a lone CR then becomes LF too.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

TCommentListModel::TCommentListModel(QObject* parent)
    : QAbstractListModel(parent) {}

void TCommentListModel::SetComments(std::vector<TComment> comments) {
    beginResetModel();
    Comments = std::move(comments);
    endResetModel();
}

int TCommentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Comments.size());
}

QVariant TCommentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const TComment& comment = Comment(index.row());
    switch (role) {
    case TimeRole:
        return ToQt(comment.CommentTime) + QLatin1Char(' ') + ToQt(comment.CommentDate);
    case AuthorRole:
        return Ru("Автор: ") + ToQt(comment.UserName);
    case PostTextRole:
        return Lines(comment.PostText);
    // The display text is the comment text, the same as CommentTextRole.
    case Qt::DisplayRole:
    case CommentTextRole:
        return Lines(comment.CommentText);
    case UrlRole:
        return ToQt(comment.Url);
    default:
        return {};
    }
}
