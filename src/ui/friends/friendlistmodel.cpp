#include "ui/friends/friendlistmodel.h"

#include "ui/common/qtext.h"

TFriendListModel::TFriendListModel(QObject* parent)
    : QAbstractListModel(parent) {}

void TFriendListModel::SetFriends(std::vector<TFriend> friends) {
    beginResetModel();
    Friends = std::move(friends);
    FTotal = 0;
    for (const TFriend& item : Friends)
        FTotal += item.NewPosts;
    endResetModel();
}

int TFriendListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Friends.size());
}

QVariant TFriendListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const TFriend& item = Friend(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return ToQt(item.Name);
    case IdRole:
        return item.Id;
    case NewPostsRole:
        return item.NewPosts;
    default:
        return {};
    }
}
