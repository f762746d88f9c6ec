#pragma once

#include "core/text/datetime.h"

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TPost;
class TPostList;
class TSendMarks;

// One item of the entries tab: what the list shows of an entry, taken when the
// list was rebuilt, and what the item may do, fixed at that moment as well.
struct TPostRow {
    std::int32_t PostId = 0;
    TDateTime Time = 0;
    bool Sending = false;
    bool NotSend = false;
    bool AttachFile = false;
    bool Private = false;
    bool MaybeSent = false; // its request went out, no verdict came back
    bool HasMenu = false;   // made while the store was not busy: the item menu is offered
    bool Clickable = false; // the entry was not being sent: a click opens the editor
    std::string Title;      // the first TitleLength characters (windows-1251)
    std::string Text;       // the text the digest is made of, when the row is first shown

    // Made on first use.
    mutable bool Converted = false;
    mutable QString TitleText;
    mutable QString DigestText;
};

// The entry store as a list model, one row per entry in store order. Rebuilt
// whole (RefreshPosts), which copies what each item shows; the digests are made
// only for the rows that are shown. Between rebuilds the publishing thread may remove
// entries or mark one as being sent, so while the store is busy the rows that
// are painted look their entry up again.
class TPostListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        PostIdRole = Qt::UserRole + 1,
        TimeTextRole,   // "hh:nn"
        DateTextRole,   // "5 Марта 2004 г."
        TitleRole,      // at most 20 characters
        DigestRole,     // at most 150 characters and "..."
        AttachFileRole, // bool
        NotSendRole,    // bool
        PrivateRole,    // bool
        SendingRole,    // bool, the entry's state now
        PresentRole,    // bool: the entry is still in the store
        ClickableRole,  // bool
        HasMenuRole,    // bool
        MaybeSentRole   // bool, when the list was rebuilt
    };

    static constexpr int TitleLength = 20;
    static constexpr int DigestLength = 150;

    // store gives the logged-in user's store, or nullptr while nobody is logged in.
    explicit TPostListModel(std::function<TPostList*()> store, QObject* parent = nullptr);

    // Takes every entry of the store anew (none while nobody is logged in), or
    // those Filter lets through when it is set.
    void Rebuild();
    // The same rows as Rebuild when entries only left the store and no text
    // changed (a publishing run): the rows of those gone are removed, the
    // others' states refreshed, nothing copied. Otherwise Rebuild.
    void Refresh();
    std::function<bool(const TPost&)> Filter;
    void Clear();

    // The logged-in user's marks of entries that may have reached the service
    // (null while nobody is logged in); read at each rebuild.
    std::function<const TSendMarks*()> Marks;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const TPostRow& Row(int row) const { return Rows[static_cast<std::size_t>(row)]; }
    // The row of an entry; -1 when the list has none for it.
    int RowOf(std::int32_t postId) const;

private:
    // The states Rebuild takes of entry into row.
    void TakeStates(TPostRow& row, const TPost& entry, bool busy, const TSendMarks* marks) const;
    // Converts the row's texts for the window once.
    const TPostRow& Shown(int row) const;
    // The entry's live state while the store is busy: false when it is gone.
    bool LiveState(const TPostRow& row, bool& sending) const;

    std::function<TPostList*()> Store;
    std::vector<TPostRow> Rows;
};
