#pragma once

#include <QStyledItemDelegate>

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
