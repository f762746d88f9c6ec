/*
 * Draws each cell of the letter table itself. It paints the row background first, then the cell's
 * text on one line, elided to fit the inset rectangle. Unread letters are drawn bold, and letters
 * that may have reached the service are drawn in dark red. sizeHint gives only a row height,
 * because the header sets the widths.
 */
#include "ui/mail/letterdelegate.h"

#include "ui/common/plaintext.h"
#include "ui/mail/lettermodel.h"
#include "ui/mail/mailcommon.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

// A 100-pixel section gives a 92-pixel text rectangle starting 4 pixels in. A section of 8 pixels
// or less gives an empty rectangle, so only the background is drawn.
QRect TLetterDelegate::TextRect(const QRect& cell) {
    const QRect text = cell.adjusted(4, 0, -4, 0);
    return text.width() > 0 ? text : QRect();
}

bool TLetterDelegate::IsBold(const QModelIndex& index) {
    const QVariant read = index.data(TLetterListModel::ReadRole);
    // An invalid ReadRole value, as for a row whose letter is gone, counts as read, so that row is
    // not bold.
    return read.isValid() && !read.toBool();
}

int TLetterDelegate::RowHeight(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    // The height is measured on the bold font, so unread rows fit too. A bold height of 13 gives
    // 16, and 20 gives 22.
    return std::max(16, QFontMetrics(bold).height() + 2);
}

void TLetterDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The font, pen and clip changed below apply to this cell only. restore() puts them back for
    // the next cell.
    painter->save();
    PaintRowBackground(painter, option);
    const QRect text = TextRect(option.rect);
    const QString value = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty() && !value.isEmpty()) {
        QFont font = option.font;
        font.setBold(IsBold(index));
        painter->setFont(font);
        // A letter that may have reached the service stands out.
        if (index.data(TLetterListModel::MaybeSentRole).toBool())
            painter->setPen(QColor(176, 0, 0));
        painter->setClipRect(text);
        painter->drawText(text.adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          ElidedLine(value, QFontMetrics(font), text.width()));
    }
    painter->restore();
}

QSize TLetterDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The header gives the widths; only the height matters.
    return QSize(1, RowHeight(option.font));
}
