/*
 * Measures and paints the rows of the folder list. paint fills the row background. For a shown
 * store it then draws the folder bitmap, vertically centred 5 pixels in, the name 4 pixels after
 * it (bold with unread letters) and the count NameWidth further on. It then draws a focus frame.
 * Widths are measured in the bold font, so a row's size does not change when its name turns bold.
 * FitList keeps a list's minimum width at its widest row and measures again when the model's data
 * changes or it resets.
 */
#include "ui/mail/mailboxdelegate.h"

#include "ui/mail/mailboxmodel.h"
#include "ui/mail/mailcommon.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <algorithm>

namespace {

// Drawn only for the row that has focus.
void PaintFocus(QPainter* painter, const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_HasFocus))
        return;
    QStyleOptionFocusRect focus;
    // Copies the base option's part (state, palette, direction) into the focus option.
    focus.QStyleOption::operator=(option);
    focus.rect = option.rect;
    // Marked as a keyboard focus change, so the frame is drawn as for keyboard focus.
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.backgroundColor = option.palette.color(QPalette::Highlight);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
}

} // namespace

// The widest bold folder name plus 8, never under 80: a widest name of 100 pixels gives 108, one
// of 60 gives 80.
int TMailBoxDelegate::NameWidth(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int width = 80;
    for (int row = 0; row < TMailBoxModel::FolderCount; ++row)
        width = std::max(width, metrics.horizontalAdvance(TMailBoxModel::FolderName(row)) + 8);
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
        // The device-independent size draws a high-DPI pixmap at its logical size.
        painter->drawPixmap(QRect(QPoint(r.left() + 5, r.top() + (r.height() - size.height()) / 2), size), bitmap);
        int x = 5 + size.width() + 4;
        QFont font = option.font;
        font.setBold(IsBold(index));
        painter->setFont(font);
        // textTop centres a line of the font in the row; text is drawn at its baseline, textTop
        // plus the ascent.
        const int textTop = r.top() + (r.height() - QFontMetrics(font).height()) / 2;
        painter->drawText(QPoint(r.left() + x, textTop + QFontMetrics(font).ascent()),
                          index.data(Qt::DisplayRole).toString());
        // NameWidth takes the plain font, so the count column starts at the same x in bold and
        // plain rows.
        x += NameWidth(option.font);
        painter->drawText(QPoint(r.left() + x, textTop + QFontMetrics(font).ascent()),
                          QString::number(index.data(TMailBoxModel::CountRole).toInt()));
    }
    PaintFocus(painter, option);
    painter->restore();
}

// Example: NameWidth 108 and count 42 measuring 14 pixels give 25 + 108 + 14 + 4 = 151.
int TMailBoxDelegate::RowWidth(const QFont& font, int count) {
    QFont bold = font;
    bold.setBold(true);
    // 25: the bitmap and its margins; 4 after the last digit.
    return 25 + NameWidth(font) + QFontMetrics(bold).horizontalAdvance(QString::number(count)) + 4;
}

QSize TMailBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(RowWidth(option.font, index.data(TMailBoxModel::CountRole).toInt()), RowHeight(option.font));
}

// Asks the list's own delegate for every row's width with an option that carries only the list's
// font, then adds both frames and keeps at least 60. Only the model present at the time of the
// call is watched.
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
