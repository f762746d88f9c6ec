/*
 * Presents the store's four folders as a four-row list model. Names and bitmaps come from a fixed
 * table. Counts come from the store, and only while Shown() returns a box, which happens when no
 * alive check is set or the check passes. Unread counts are kept per row in Unread, where -1 means
 * not yet counted. CountsChanged drops them all, UnreadMoved adjusts the ones kept, and data
 * counts a missing one when it is asked for.
 */
#include "ui/mail/mailboxmodel.h"

#include "core/mail/kmail.h"
#include "ui/common/qtext.h"
#include "ui/widgets/icons.h"

#include <QPixmap>
#include <algorithm>
#include <iterator>

namespace {

struct FolderRow {
    int Bitmap;
    const char* Name;
};

constexpr FolderRow kFolders[4] = {
    {BitmapInbox, "Входящие"}, {BitmapOutbox, "Исходящие"}, {BitmapSent, "Отправленные"}, {BitmapDeleted, "Удаленные"}};

// Rows 0 to 2 take their own entries; any other row, negative ones too, takes Deleted's entry at
// index 3.
const FolderRow& FolderAt(int row) {
    return kFolders[(row >= 0 && row < 3) ? row : 3];
}

} // namespace

TMailBoxModel::TMailBoxModel(TStoreAlive alive, QObject* parent)
    : QAbstractListModel(parent)
    , Alive(std::move(alive)) {}

void TMailBoxModel::SetBox(const TKMailBox* box) {
    Box = box;
    CountsChanged();
}

const TKMailBox* TMailBoxModel::Shown() const {
    // A failing alive check hides the box although Box still points at it.
    return (Alive && !Alive()) ? nullptr : Box;
}

const TLetterList& TMailBoxModel::FolderOf(const TKMailBox& box, int row) {
    switch (row) {
    case 0:
        return box.Inbox;
    case 1:
        return box.Outbox;
    case 2:
        return box.Sent;
    default:
        return box.Deleted;
    }
}

void TMailBoxModel::CountsChanged() {
    // All set to -1, so the next UnreadRole request for each row counts its folder again.
    std::fill(std::begin(Unread), std::end(Unread), -1);
    emit dataChanged(index(0), index(3));
}

// Only counts already kept are changed; a row at -1 stays there and is counted fresh later.
// Example: Inbox kept at 5 and Deleted at 2; moving 3 unread from row 0 to row 3 leaves 2 and 5. A
// negative to lowers only from's count.
void TMailBoxModel::UnreadMoved(int from, int to, int unread) {
    int& left = Unread[std::clamp(from, 0, 3)];
    if (left >= 0)
        left -= unread;
    if (to >= 0) {
        int& joined = Unread[std::clamp(to, 0, 3)];
        if (joined >= 0)
            joined += unread;
    }
    emit dataChanged(index(0), index(3));
}

int TMailBoxModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant TMailBoxModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    const FolderRow& folder = FolderAt(index.row());
    const TKMailBox* box = Shown();
    switch (role) {
    case Qt::DisplayRole:
        return Ru(folder.Name);
    case Qt::DecorationRole:
        return ResourceBitmap(folder.Bitmap);
    case ShownRole:
        return box != nullptr;
    case CountRole:
        return box ? FolderOf(*box, index.row()).Count() : 0;
    case UnreadRole: {
        if (!box)
            return 0;
        // Counting reads every letter of the folder: once per change, not per paint.
        int& unread = Unread[std::clamp(index.row(), 0, 3)];
        if (unread < 0)
            unread = FolderOf(*box, index.row()).UnreadCount();
        return unread;
    }
    default:
        return QVariant();
    }
}

QString TMailBoxModel::FolderName(int row) {
    return Ru(FolderAt(row).Name);
}
