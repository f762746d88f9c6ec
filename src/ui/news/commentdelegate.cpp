#include "ui/news/commentdelegate.h"

#include "ui/news/commentlistmodel.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// Height of a text wrapped in width pixels, at most the limit it is clipped to.
int WrappedHeight(const QFontMetrics& metrics, int width, const QString& text) {
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, TCommentDelegate::TextLimit), TextFlags, text);
    return std::min(bounds.height(), TCommentDelegate::TextLimit);
}

} // namespace

TCommentDelegate::TCommentDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , View(view) {}

QFont TCommentDelegate::SmallFont(const QFont& font) {
    QFont small(font);
    small.setFamily(QStringLiteral("Arial"));
    small.setPointSize(7);
    return small;
}

TCommentDelegate::TLayout TCommentDelegate::Layout(const QFont& font, int width, const QString& postText,
                                                   const QString& commentText) {
    const QFontMetrics metrics(font);
    const int textWidth = std::max(1, width - 2 * Margin);
    TLayout layout;
    layout.LineHeight = metrics.height();
    layout.BandHeight = 2 * layout.LineHeight + 10;
    int y = Margin;
    layout.Time = QPoint(Margin, y);
    y += layout.LineHeight;
    layout.Author = QPoint(Margin, y);
    y += layout.LineHeight + 5;
    y += 5;
    layout.PostText = QRect(Margin, y, textWidth, TextLimit);
    y += WrappedHeight(metrics, textWidth, postText) + 5;
    layout.CommentText = QRect(Margin, y, textWidth, TextLimit);
    y += WrappedHeight(metrics, textWidth, commentText) + 5;
    layout.Line = y;
    layout.Height = y + 1;
    return layout;
}

int TCommentDelegate::ItemWidth(const QStyleOptionViewItem& option) const {
    // One column as wide as the viewport; the option's rectangle is not always set
    // when the view asks for a size.
    if (View)
        return View->viewport()->width();
    return option.rect.width();
}

QSize TCommentDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = ItemWidth(option);
    const TLayout layout = Layout(option.font, width, index.data(TCommentListModel::PostTextRole).toString(),
                                  index.data(TCommentListModel::CommentTextRole).toString());
    return QSize(width, layout.Height);
}

void TCommentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString postText = index.data(TCommentListModel::PostTextRole).toString();
    const QString commentText = index.data(TCommentListModel::CommentTextRole).toString();
    const QRect item = option.rect;
    const TLayout layout = Layout(option.font, item.width(), postText, commentText);
    const QPalette& palette = option.palette;
    const QColor grey = palette.color(QPalette::PlaceholderText);

    painter->save();
    painter->translate(item.topLeft());
    const QRect area(0, 0, item.width(), item.height());
    painter->setClipRect(area);
    painter->fillRect(area, palette.color(QPalette::Button));
    painter->fillRect(QRect(0, 0, item.width(), layout.BandHeight), palette.color(QPalette::Light));

    const QFont small = SmallFont(option.font);
    painter->setFont(small);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(QRect(layout.Time, QSize(item.width(), layout.LineHeight)), Qt::AlignLeft | Qt::AlignTop,
                      index.data(TCommentListModel::TimeRole).toString());
    painter->setPen(grey);
    painter->drawText(QRect(layout.Author, QSize(item.width(), layout.LineHeight)), Qt::AlignLeft | Qt::AlignTop,
                      index.data(TCommentListModel::AuthorRole).toString());

    painter->setFont(option.font);
    painter->setPen(grey);
    painter->drawText(layout.PostText, TextFlags, postText);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(layout.CommentText, TextFlags, commentText);

    painter->setPen(palette.color(QPalette::Dark));
    painter->drawLine(0, layout.Line, item.width() - 1, layout.Line);
    painter->restore();
}
