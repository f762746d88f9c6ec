#include "ui/friends/frienddelegate.h"

#include "ui/common/contrast.h"
#include "ui/common/plaintext.h"
#include "ui/common/qtext.h"
#include "ui/friends/friendlistmodel.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

TFriendDelegate::TFriendDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

QString TFriendDelegate::Hint() {
    return Ru("Открыть дневник");
}

namespace {

// A long name stops short of the count instead of running under it.
int NameRoom(const QRect& row) {
    return std::max(0, row.width() - TFriendDelegate::CountFromRight - TFriendDelegate::NameLeft - 4);
}

} // namespace

QRect TFriendDelegate::NameRect(const QRect& row, const QFont& font, const QString& name) {
    const QFontMetrics metrics(font);
    const int width = std::min(metrics.horizontalAdvance(ShownName(row, font, name)), NameRoom(row));
    return QRect(row.left() + NameLeft, row.top() + TextTop, width, metrics.height());
}

QString TFriendDelegate::ShownName(const QRect& row, const QFont& font, const QString& name) {
    return ElidedLine(name, QFontMetrics(font), NameRoom(row));
}

QFont TFriendDelegate::CountFont(const QFont& font, int newPosts) {
    QFont count(font);
    count.setBold(newPosts != 0);
    return count;
}

QColor TFriendDelegate::CountColor(int newPosts) {
    return newPosts != 0 ? QColor(255, 0, 0) : QColor(128, 128, 128);
}

QRect TFriendDelegate::CountRect(const QRect& row, const QFont& font, int newPosts) {
    const QFontMetrics metrics(CountFont(font, newPosts));
    const QString text = QString::number(newPosts);
    return QRect(row.left() + row.width() - CountFromRight, row.top() + TextTop, metrics.horizontalAdvance(text),
                 metrics.height());
}

QSize TFriendDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(DesignWidth, RowHeight);
}

void TFriendDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect row = option.rect;
    const QString name = index.data(TFriendListModel::NameRole).toString();
    const int newPosts = index.data(TFriendListModel::NewPostsRole).toInt();

    painter->save();
    painter->setClipRect(row);
    const QColor back = option.palette.color(QPalette::Light);
    const QColor text = option.palette.color(QPalette::WindowText);
    painter->fillRect(row, back);

    const QRect nameRect = NameRect(row, option.font, name);
    painter->setFont(option.font);
    painter->setPen(ReadableOn(NameColor(), back, text));
    // Drawn unclipped: the advance is rounded, and a whole name must never lose its end.
    painter->drawText(QPoint(nameRect.left(), nameRect.top() + QFontMetrics(option.font).ascent()),
                      ShownName(row, option.font, name));

    painter->setFont(CountFont(option.font, newPosts));
    painter->setPen(ReadableOn(CountColor(newPosts), back, text));
    painter->drawText(CountRect(row, option.font, newPosts), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QString::number(newPosts));
    painter->restore();
}

bool TFriendDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        const QRect name = NameRect(option.rect, option.font, index.data(TFriendListModel::NameRole).toString());
        if (name.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), Hint(), view, name);
            return true;
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
