#include "ui/mail/lettermodel.h"

#include "core/mail/kmail.h"
#include "core/text/datetime.h"
#include "ui/common/qtext.h"
#include "ui/widgets/icons.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListView>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <iterator>
#include <unordered_map>

// ---------------------------------------------------------------- letters

TLetterListModel::TLetterListModel(TStoreAlive alive, QObject* parent)
    : QAbstractTableModel(parent)
    , Alive(std::move(alive)) {}

void TLetterListModel::SetFolder(const TLetterList* folder) {
    beginResetModel();
    Shown = folder;
    Rows.clear();
    if (folder) {
        const int count = folder->Count();
        Rows.reserve(static_cast<std::size_t>(count));
        for (int i = count - 1; i >= 0; --i)
            Rows.push_back({(*folder)[i], i});
    }
    // A large folder shown once must not keep its rows' memory for a small one.
    if (Rows.capacity() > 2 * Rows.size() + 1024)
        Rows.shrink_to_fit();
    endResetModel();
}

TLetter* TLetterListModel::Letter(int row) const {
    if (!Shown || row < 0 || row >= static_cast<int>(Rows.size()) || (Alive && !Alive()))
        return nullptr;
    Row& item = Rows[static_cast<std::size_t>(row)];
    if (!item.Letter)
        return nullptr;
    // Only addresses are compared until the letter is known to be in the folder.
    if (item.Index < Shown->Count() && (*Shown)[item.Index] == item.Letter)
        return item.Letter;
    Relocate();
    return item.Letter;
}

void TLetterListModel::Relocate() const {
    std::unordered_map<const TLetter*, int> where;
    where.reserve(static_cast<std::size_t>(Shown->Count()));
    for (int i = 0; i < Shown->Count(); ++i)
        where.emplace((*Shown)[i], i);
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

void TLetterListModel::LettersChanged() {
    if (!Rows.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(Rows.size()) - 1, ColumnCount - 1));
}

int TLetterListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TLetterListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TLetterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const captions[ColumnCount] = {"От кого", "Тема", "Получено", "Написано"};
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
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

QVariant TLetterListModel::data(const QModelIndex& index, int role) const {
    const TLetter* letter = index.isValid() ? Letter(index.row()) : nullptr;
    if (!letter)
        return QVariant();
    if (role == Qt::DisplayRole)
        return ColumnText(*letter, index.column());
    if (role == ReadRole)
        return letter->Read != 0;
    if (role >= ColumnRole && role < ColumnRole + ColumnCount)
        return ColumnText(*letter, role - ColumnRole);
    return QVariant();
}

// ---------------------------------------------------------------- painting

void PaintRowBackground(QPainter* painter, const QStyleOptionViewItem& option) {
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Enabled)
            ? ((option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive)
            : QPalette::Disabled;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
}

namespace {

void PaintFocus(QPainter* painter, const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_HasFocus))
        return;
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = option.rect;
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.backgroundColor = option.palette.color(QPalette::Highlight);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
}

} // namespace

QRect TLetterDelegate::TextRect(const QRect& cell) {
    const QRect text = cell.adjusted(4, 0, -4, 0);
    return text.width() > 0 ? text : QRect();
}

bool TLetterDelegate::IsBold(const QModelIndex& index) {
    const QVariant read = index.data(TLetterListModel::ReadRole);
    return read.isValid() && !read.toBool();
}

int TLetterDelegate::RowHeight(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return std::max(16, QFontMetrics(bold).height() + 2);
}

void TLetterDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    PaintRowBackground(painter, option);
    const QRect text = TextRect(option.rect);
    const QString value = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty() && !value.isEmpty()) {
        QFont font = option.font;
        font.setBold(IsBold(index));
        painter->setFont(font);
        painter->setClipRect(text);
        painter->drawText(text.adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, value);
    }
    painter->restore();
}

QSize TLetterDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The header gives the widths; only the height matters.
    return QSize(1, RowHeight(option.font));
}

// ---------------------------------------------------------------- folders

namespace {

struct FolderRow {
    int Bitmap;
    const char* Name;
};

constexpr FolderRow kFolders[4] = {
    {BitmapInbox, "Входящие"}, {BitmapOutbox, "Исходящие"}, {BitmapSent, "Отправленные"}, {BitmapDeleted, "Удаленные"}};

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
    std::fill(std::begin(Unread), std::end(Unread), -1);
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

int TMailBoxDelegate::NameWidth(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int width = 80;
    for (const FolderRow& folder : kFolders)
        width = std::max(width, metrics.horizontalAdvance(Ru(folder.Name)) + 8);
    return width;
}

int TMailBoxDelegate::RowHeight(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return std::max(18, QFontMetrics(bold).height() + 4);
}

bool TMailBoxDelegate::IsBold(const QModelIndex& index) {
    return index.data(TMailBoxModel::UnreadRole).toInt() > 0;
}

void TMailBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    PaintRowBackground(painter, option);
    if (index.data(TMailBoxModel::ShownRole).toBool()) {
        const QRect r = option.rect;
        const QPixmap bitmap = index.data(Qt::DecorationRole).value<QPixmap>();
        const QSize size = bitmap.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(QPoint(r.left() + 5, r.top() + (r.height() - size.height()) / 2), size), bitmap);
        int x = 5 + size.width() + 4;
        QFont font = option.font;
        font.setBold(IsBold(index));
        painter->setFont(font);
        const int textTop = r.top() + (r.height() - QFontMetrics(font).height()) / 2;
        painter->drawText(QPoint(r.left() + x, textTop + QFontMetrics(font).ascent()),
                          index.data(Qt::DisplayRole).toString());
        x += NameWidth(option.font);
        painter->drawText(QPoint(r.left() + x, textTop + QFontMetrics(font).ascent()),
                          QString::number(index.data(TMailBoxModel::CountRole).toInt()));
    }
    PaintFocus(painter, option);
    painter->restore();
}

int TMailBoxDelegate::RowWidth(const QFont& font, int count) {
    QFont bold = font;
    bold.setBold(true);
    // 25: the bitmap and its margins; 4 after the last digit.
    return 25 + NameWidth(font) + QFontMetrics(bold).horizontalAdvance(QString::number(count)) + 4;
}

QSize TMailBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(RowWidth(option.font, index.data(TMailBoxModel::CountRole).toInt()), RowHeight(option.font));
}

int TMailBoxDelegate::FitList(QListView& list) {
    const auto fit = [&list] {
        int rows = 0;
        if (const QAbstractItemModel* model = list.model()) {
            QStyleOptionViewItem option;
            option.font = list.font();
            QAbstractItemDelegate* delegate = list.itemDelegate();
            for (int row = 0; row < model->rowCount(); ++row)
                rows = std::max(rows, delegate->sizeHint(option, model->index(row, 0)).width());
        }
        const int width = std::max(60, rows + 2 * list.frameWidth());
        list.setMinimumWidth(width);
        return width;
    };
    if (const QAbstractItemModel* model = list.model()) {
        QObject::connect(model, &QAbstractItemModel::dataChanged, &list, fit);
        QObject::connect(model, &QAbstractItemModel::modelReset, &list, fit);
    }
    return fit();
}
