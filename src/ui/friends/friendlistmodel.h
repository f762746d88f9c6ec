#pragma once

#include "core/friends/friendlist.h"

#include <QAbstractListModel>
#include <cstdint>
#include <vector>

// The friends as the friends tab shows them: copies of name, id and count taken
// when the tab is rebuilt, one row per friend in the list's order.
class TFriendListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        NameRole = Qt::UserRole + 1, // the login
        IdRole,                      // the friend's id at the service
        NewPostsRole                 // entries not yet seen
    };

    explicit TFriendListModel(QObject* parent = nullptr);

    // Shows these friends in place of the old ones.
    void SetFriends(std::vector<TFriend> friends);
    // The sum of the rows' NewPosts.
    std::int64_t Total() const { return FTotal; }
    const TFriend& Friend(int row) const { return Friends[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<TFriend> Friends;
    std::int64_t FTotal = 0;
};
