#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

class QListView;
class TKMailBox;
class TLetterList;
struct TLetter;

// Answers whether the store behind a model still exists (a user is logged in).
using TStoreAlive = std::function<bool()>;

// The letters of one folder, newest first: row 0 is the folder's last letter.
// Four columns: From, Title, Time and TimeSent, the dates as "dd.mm.yyyy hh:nn".
//
// A row keeps its letter by identity until the folder is shown again, as the
// list's rows did. Letters may leave the folder meanwhile (the sending thread
// moves sent letters on the main thread): a row is checked against the folder
// before its letter is used, and a letter that has gone is never read.
class TLetterListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        // The text of column k of the row, whatever the index's column: ColumnRole + k.
        ColumnRole = Qt::UserRole + 1,
        ReadRole = ColumnRole + 4, // bool: the letter counts as read
    };
    static constexpr int ColumnCount = 4;

    explicit TLetterListModel(TStoreAlive alive, QObject* parent = nullptr);

    // Rows for folder, newest first; null gives no rows.
    void SetFolder(const TLetterList* folder);
    void Clear() { SetFolder(nullptr); }
    const TLetterList* Folder() const { return Shown; }

    // The letter of row; null for a row out of range or whose letter has left
    // the folder.
    TLetter* Letter(int row) const;
    // Tells the views that letters changed (read marks).
    void LettersChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The captions of the header: "От кого", "Тема", "Получено", "Написано".
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "dd.mm.yyyy hh:nn" of a date-time.
    static QString ListTime(double time);
    static QString ColumnText(const TLetter& letter, int column);

private:
    struct Row {
        TLetter* Letter;
        int Index; // position in the folder when last checked
    };
    // Finds every row's letter in the folder again, after letters left it.
    void Relocate() const;

    TStoreAlive Alive;
    const TLetterList* Shown = nullptr;
    mutable std::vector<Row> Rows;
};

// Paints a cell of a letter row: its text 4 pixels into the header's section and
// clipped 8 pixels short of it, so a section of width 0 shows nothing and the
// next column starts where it would have. Unread letters are bold.
class TLetterDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the text of a cell goes; empty when the section is too narrow.
    static QRect TextRect(const QRect& cell);
    // Unread letters are drawn bold.
    static bool IsBold(const QModelIndex& index);
    // Height of a row: 16 pixels, more when the font needs it.
    static int RowHeight(const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The four folders: "Входящие", "Исходящие", "Отправленные", "Удаленные".
class TMailBoxModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        CountRole = Qt::UserRole + 1, // int: all letters of the folder
        UnreadRole,                   // int: unread letters of the folder
        ShownRole,                    // bool: a store is there to show
    };

    explicit TMailBoxModel(TStoreAlive alive, QObject* parent = nullptr);

    // The store to show; null draws the rows empty.
    void SetBox(const TKMailBox* box);
    // The folder of a row: 0 Inbox, 1 Outbox, 2 Sent, any other Deleted.
    static const TLetterList& FolderOf(const TKMailBox& box, int row);
    // Tells the views that counts changed. The unread counts are kept until then:
    // every change of the store reaches the tab through a repaint or a refresh.
    void CountsChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const TKMailBox* Shown() const;

    TStoreAlive Alive;
    const TKMailBox* Box = nullptr;
    mutable int Unread[4] = {-1, -1, -1, -1}; // -1: not counted yet
};

// Paints a folder row: its bitmap, its name (bold with unread letters) and the
// number of its letters 80 pixels further on, or further when a bold name of the
// font in use is wider than that.
class TMailBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static int RowHeight(const QFont& font);
    // From a name's start to the count's.
    static int NameWidth(const QFont& font);
    // A whole row with this count: bitmap, name and every digit of the count.
    static int RowWidth(const QFont& font, int count);
    // Keeps list at least as wide as its widest row, whatever its counts grow to;
    // returns the width it needs now.
    static int FitList(QListView& list);
    // A folder with unread letters is drawn bold.
    static bool IsBold(const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Fills a row's background as the list does: the selection colours when selected.
void PaintRowBackground(QPainter* painter, const QStyleOptionViewItem& option);
