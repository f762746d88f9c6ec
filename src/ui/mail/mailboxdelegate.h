#pragma once

#include <QStyledItemDelegate>

class QListView;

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
