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

void TLetterListModel::SetFolder(const TLetterList* folder) {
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
}

void TLetterListModel::SetParts(std::vector<TFolderPart> parts) {
    beginResetModel();
    Parts = std::move(parts);
    Rows.clear();
    std::size_t count = 0;
    for (const TFolderPart& part : Parts)
        count += part.Indices.size();
    Rows.reserve(count);
    for (std::size_t p = 0; p < Parts.size(); ++p) {
        TFolderPart& part = Parts[p];
        for (auto i = part.Indices.rbegin(); i != part.Indices.rend(); ++i)
            if (*i >= 0 && *i < part.Folder->Count())
                Rows.push_back({(*part.Folder)[*i], *i, static_cast<int>(p)});
        part.Indices = {};
    }
    // A large folder shown once must not keep its rows' memory for a small one.
    if (Rows.capacity() > 2 * Rows.size() + 1024)
        Rows.shrink_to_fit();
    endResetModel();
}

TLetter* TLetterListModel::Letter(int row) const {
    if (Parts.empty() || row < 0 || row >= static_cast<int>(Rows.size()) || (Alive && !Alive()))
        return nullptr;
    Row& item = Rows[static_cast<std::size_t>(row)];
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
        return Parts[static_cast<std::size_t>(Rows[static_cast<std::size_t>(index.row())].Part)].Name;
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
