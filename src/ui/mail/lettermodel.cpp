#include "ui/mail/lettermodel.h"

#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/text/datetime.h"
#include "core/workers/sendmarks.h"
#include "ui/common/qtext.h"

#include <unordered_map>

TLetterListModel::TLetterListModel(TStoreAlive alive, QObject* parent)
    : QAbstractTableModel(parent)
    , Alive(std::move(alive)) {}

namespace {

// Runs of rows to take out one by one before a reset is the cheaper way.
constexpr std::size_t kMaxRemovedRuns = 8;

} // namespace

bool TLetterListModel::SetFolder(const TLetterList* folder) {
    if (folder && Folder() == folder && ShownGeneration != 0 && Follow(*folder)) {
        ShownGeneration = folder->Generation();
        ShownCount = folder->Count();
        return true;
    }
    std::vector<TFolderPart> parts;
    if (folder) {
        TFolderPart all;
        all.Folder = folder;
        all.Indices.resize(static_cast<std::size_t>(folder->Count()));
        for (int i = 0; i < folder->Count(); ++i)
            all.Indices[static_cast<std::size_t>(i)] = i;
        parts.push_back(std::move(all));
    }
    SetParts(std::move(parts));
    if (folder) {
        ShownGeneration = folder->Generation();
        ShownCount = folder->Count();
    }
    return false;
}

void TLetterListModel::SetParts(std::vector<TFolderPart> parts) {
    beginResetModel();
    Parts = std::move(parts);
    Rows.clear();
    ShownGeneration = 0;
    ShownCount = 0;
    std::size_t count = 0;
    for (const TFolderPart& part : Parts)
        count += part.Indices.size();
    // Room for the letters a check brings: growing would copy every row then.
    Rows.reserve(count + count / 8 + 64);
    // Kept oldest first, the last row on top: letters that join go to the end.
    for (std::size_t p = Parts.size(); p-- > 0;) {
        TFolderPart& part = Parts[p];
        for (const int i : part.Indices)
            if (i >= 0 && i < part.Folder->Count())
                Rows.push_back({(*part.Folder)[i], i, static_cast<int>(p)});
        part.Indices = {};
    }
    // A large folder shown once must not keep its rows' memory for a small one.
    if (Rows.capacity() > 2 * Rows.size() + 1024)
        Rows.shrink_to_fit();
    endResetModel();
}

bool TLetterListModel::Follow(const TLetterList& folder) {
    // Letters leave a folder from anywhere and join it only at its end: the
    // letters still there are, in order, the first ones of the folder, and
    // those past them joined since. Only addresses are compared.
    std::vector<std::pair<std::size_t, std::size_t>> gone; // runs of Rows, [first, end)
    int next = 0;
    if (ShownGeneration != folder.Generation()) {
        for (std::size_t k = 0; k < Rows.size(); ++k) {
            if (next < folder.Count() && Rows[k].Letter == folder[next]) {
                ++next;
                continue;
            }
            if (!gone.empty() && gone.back().second == k)
                ++gone.back().second;
            else if (gone.size() == kMaxRemovedRuns)
                return false;
            else
                gone.emplace_back(k, k + 1);
        }
    } else if (ShownCount <= folder.Count()) {
        next = ShownCount;
    } else {
        return false;
    }
    // The top runs first: the rows below keep their places in Rows meanwhile.
    for (auto run = gone.rbegin(); run != gone.rend(); ++run) {
        const int top = static_cast<int>(Rows.size() - run->second);
        beginRemoveRows(QModelIndex(), top, top + static_cast<int>(run->second - run->first) - 1);
        Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(run->first),
                   Rows.begin() + static_cast<std::ptrdiff_t>(run->second));
        endRemoveRows();
    }
    if (!gone.empty())
        for (std::size_t k = 0; k < Rows.size(); ++k)
            Rows[k].Index = static_cast<int>(k);
    // The letters that joined become the top rows.
    const int added = folder.Count() - next;
    if (added > 0) {
        beginInsertRows(QModelIndex(), 0, added - 1);
        for (int i = next; i < folder.Count(); ++i)
            Rows.push_back({folder[i], i, 0});
        endInsertRows();
    }
    // What a reset would do for the kept rows too: they are drawn again.
    if (!Rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, FolderColumn));
    return true;
}

TLetterListModel::Row& TLetterListModel::At(int row) const {
    return Rows[Rows.size() - 1 - static_cast<std::size_t>(row)];
}

TLetter* TLetterListModel::Letter(int row) const {
    if (Parts.empty() || row < 0 || row >= static_cast<int>(Rows.size()) || (Alive && !Alive()))
        return nullptr;
    Row& item = At(row);
    if (!item.Letter)
        return nullptr;
    // Only addresses are compared until the letter is known to be in the folder.
    const TLetterList& folder = *Parts[static_cast<std::size_t>(item.Part)].Folder;
    if (item.Index < folder.Count() && folder[item.Index] == item.Letter)
        return item.Letter;
    Relocate();
    return item.Letter;
}

void TLetterListModel::Relocate() const {
    // A letter never changes folder keeping its address: it is copied.
    std::unordered_map<const TLetter*, int> where;
    for (const TFolderPart& part : Parts)
        for (int i = 0; i < part.Folder->Count(); ++i)
            where.emplace((*part.Folder)[i], i);
    for (Row& item : Rows) {
        if (!item.Letter)
            continue;
        const auto found = where.find(item.Letter);
        if (found == where.end())
            item.Letter = nullptr; // gone: the row stays, empty, until the folder is shown again
        else
            item.Index = found->second;
    }
}

int TLetterListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TLetterListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount + 1;
}

QVariant TLetterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const captions[ColumnCount + 1] = {"От кого", "Тема", "Получено", "Написано", "Папка"};
    if (orientation != Qt::Horizontal || section < 0 || section > ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return Ru(captions[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return QVariant();
}

QString TLetterListModel::ListTime(double time) {
    return ToQt(FormatDateTime("dd.mm.yyyy hh:nn", time));
}

QString TLetterListModel::ColumnText(const TLetter& letter, int column) {
    switch (column) {
    case 0:
        return ToQt(letter.From);
    case 1:
        return ToQt(letter.Title);
    case 2:
        return ListTime(letter.Time);
    case 3:
        return ListTime(letter.TimeSent);
    default:
        return QString();
    }
}

bool TLetterListModel::MaybeSent(const TLetter& letter) const {
    const TSendMarks* marks = Marks ? Marks() : nullptr;
    return marks && !marks->Empty() && marks->Has(TKMSendThread::MarkOf(letter));
}

QVariant TLetterListModel::data(const QModelIndex& index, int role) const {
    const TLetter* letter = index.isValid() ? Letter(index.row()) : nullptr;
    if (!letter)
        return QVariant();
    if (role == Qt::DisplayRole && index.column() == 1 && MaybeSent(*letter))
        return ColumnText(*letter, 1) + QStringLiteral(" — ") + ToQt(MaybeSentText());
    if (role == Qt::DisplayRole && index.column() == FolderColumn)
        return Parts[static_cast<std::size_t>(At(index.row()).Part)].Name;
    if (role == Qt::DisplayRole)
        return ColumnText(*letter, index.column());
    if (role == ReadRole)
        return letter->Read != 0;
    if (role == MaybeSentRole)
        return MaybeSent(*letter);
    if (role >= ColumnRole && role < ColumnRole + ColumnCount)
        return ColumnText(*letter, role - ColumnRole);
    return QVariant();
}
