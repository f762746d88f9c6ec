/*
 * Keeps a flat cache of rows for the entries list, read from the store through the Store callback.
 * Rebuild copies, for each entry the Filter accepts, its id, state flags, a title cut to
 * TitleLength and only the text prefix the digest needs. Shown converts the title and digest to
 * QString the first time they are asked for. Refresh avoids a reset when the store has only lost
 * entries, and falls back to Rebuild otherwise. While the store is Busy, data asks the store
 * itself whether an entry still exists and is being sent.
 */
#include "ui/entries/postlistmodel.h"

#include "core/entries/post.h"
#include "core/net/reply.h"
#include "core/workers/sendmarks.h"
#include "ui/common/qtext.h"

TPostListModel::TPostListModel(std::function<TPostList*()> store, QObject* parent)
    : QAbstractListModel(parent)
    , Store(std::move(store)) {}

void TPostListModel::Rebuild() {
    beginResetModel();
    Rows.clear();
    // With no callback, or a callback giving null, the list ends up empty.
    if (TPostList* posts = Store ? Store() : nullptr) {
        const bool busy = posts->Busy;
        const TSendMarks* marks = Marks ? Marks() : nullptr;
        Rows.reserve(static_cast<std::size_t>(posts->Count()));
        for (const TPost& entry : *posts) {
            if (Filter && !Filter(entry))
                continue;
            TPostRow row;
            row.PostId = entry.Id;
            TakeStates(row, entry, busy, marks);
            row.Title = entry.Title.substr(0, TitleLength);
            // Only what the digest is made of: a rebuild copies no whole texts.
            row.Text.assign(entry.Text, 0, DigestSource(entry.Text, DigestLength));
            Rows.push_back(std::move(row));
        }
    }
    endResetModel();
}

void TPostListModel::TakeStates(TPostRow& row, const TPost& entry, bool busy, const TSendMarks* marks) const {
    row.Time = entry.Time;
    row.Sending = entry.Sending;
    row.NotSend = entry.NotSend;
    row.AttachFile = entry.AttachFile;
    row.Private = entry.Private;
    // A mark counts only when a marks source exists and holds something.
    row.MaybeSent = marks && !marks->Empty() && marks->Has(TSendMark::Entry(entry.Id));
    // The menu is offered only while no run keeps the store busy, and an entry being sent takes no
    // clicks.
    row.HasMenu = !busy;
    row.Clickable = !entry.Sending;
}

void TPostListModel::Refresh() {
    TPostList* posts = Store ? Store() : nullptr;
    // Refresh maps store entries to rows by position, so a filter, which may leave entries without
    // rows, forces a full rebuild, and so does an empty list.
    if (!posts || Filter || Rows.empty()) {
        Rebuild();
        return;
    }
    // The store's entries must be the rows' in order, some rows left out.
    std::vector<bool> kept(Rows.size(), false);
    std::size_t at = 0;
    // Each store entry must match a row at or after the previous match. For example, rows 1,2,3,4
    // against store 1,3,4 keep every row except the second; store 1,4,3 finds no row for 3 after
    // row 4 and rebuilds.
    for (const TPost& entry : *posts) {
        while (at < Rows.size() && Rows[at].PostId != entry.Id)
            ++at;
        if (at == Rows.size()) {
            Rebuild(); // an entry joined or moved
            return;
        }
        kept[at++] = true;
    }
    // Works back from the end, so indices still to be removed stay valid, and each run of rows to
    // remove is one beginRemoveRows call. For example, kept T,F,F,T,F removes row 4, then rows 1
    // to 2.
    for (std::size_t end = Rows.size(); end > 0;) {
        if (kept[end - 1]) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > 0 && !kept[first - 1])
            --first;
        beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end - 1));
        Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(first), Rows.begin() + static_cast<std::ptrdiff_t>(end));
        endRemoveRows();
        end = first;
    }
    const bool busy = posts->Busy;
    const TSendMarks* marks = Marks ? Marks() : nullptr;
    std::size_t row = 0;
    // Rows and store entries now align one to one. Only the states are refreshed; titles and texts
    // keep their earlier copies.
    for (const TPost& entry : *posts)
        TakeStates(Rows[row++], entry, busy, marks);
    if (!Rows.empty())
        emit dataChanged(index(0), index(static_cast<int>(Rows.size()) - 1));
}

void TPostListModel::Clear() {
    beginResetModel();
    Rows.clear();
    endResetModel();
}

int TPostListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

const TPostRow& TPostListModel::Shown(int index) const {
    const TPostRow& row = Row(index);
    // The row is written through a const reference, so these fields are mutable in the row type;
    // the conversion runs once per row.
    if (!row.Converted) {
        row.TitleText = ToQt(row.Title);
        row.DigestText = ToQt(Digest(row.Text, DigestLength));
        row.Converted = true;
    }
    return row;
}

// Linear search; returns -1 when no row has the id.
int TPostListModel::RowOf(std::int32_t postId) const {
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        if (Rows[i].PostId == postId)
            return static_cast<int>(i);
    }
    return -1;
}

// Returns false when there is no store, or during a busy run when the entry is no longer in the
// store. Outside a run, sending keeps the row's copy.
bool TPostListModel::LiveState(const TPostRow& row, bool& sending) const {
    sending = row.Sending;
    TPostList* posts = Store ? Store() : nullptr;
    if (!posts)
        return false;
    // Only a publishing run changes the store behind the list's back.
    if (!posts->Busy)
        return true;
    const auto found = posts->Find(row.PostId);
    if (found == posts->end())
        return false;
    sending = found->Sending;
    return true;
}

QVariant TPostListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const TPostRow& row = Row(index.row());
    switch (role) {
    // The delegate draws from the custom roles, so these stay empty.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return QVariant();
    case Qt::AccessibleTextRole: {
        const TPostRow& shown = Shown(index.row());
        return shown.TitleText.isEmpty() ? shown.DigestText : shown.TitleText + ": " + shown.DigestText;
    }
    case PostIdRole:
        return row.PostId;
    case TimeTextRole:
        return ToQt(FormatDateTime("hh:nn", row.Time));
    case DateTextRole:
        return ToQt(FormatLongRussianDate(row.Time));
    case TitleRole:
        return Shown(index.row()).TitleText;
    case DigestRole:
        return Shown(index.row()).DigestText;
    case AttachFileRole:
        return row.AttachFile;
    case NotSendRole:
        return row.NotSend;
    case PrivateRole:
        return row.Private;
    case SendingRole: {
        bool sending = false;
        LiveState(row, sending);
        return sending;
    }
    case PresentRole: {
        bool sending = false;
        return LiveState(row, sending);
    }
    case ClickableRole:
        return row.Clickable;
    case HasMenuRole:
        return row.HasMenu;
    case MaybeSentRole:
        return row.MaybeSent;
    default:
        return {};
    }
}
