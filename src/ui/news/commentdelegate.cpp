/*
 * Lays out and paints one comment item. Layout stacks the time and author lines, then the post and
 * comment texts wrapped at the width less both margins, each cut at TextLimit pixels, then a
 * shadow line. sizeHint and paint both build the same layout, so the height reserved follows what
 * is drawn. Long texts are first cut by VisiblePart to what could show within TextLimit. FlagsFor
 * lets texts with long unbroken runs wrap anywhere. Together they keep the cost of measuring and
 * painting bounded. ItemWidth takes the viewport's width, since the list has one column.
 */
#include "ui/news/commentdelegate.h"

#include "ui/common/contrast.h"
#include "ui/common/plaintext.h"
#include "ui/news/commentlistmodel.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// A word longer than a line breaks anywhere: searching it for a word boundary
// costs the square of its length.
int FlagsFor(const QString& text) {
    return HasLongRun(text, 200) ? TextFlags | Qt::TextWrapAnywhere : TextFlags;
}

// The start of a text that can show in width pixels above the limit it is clipped
// to (no glyph is narrower than a third of the average); a comment of a megabyte
// is not laid out whole on every paint.
QString VisiblePart(const QFontMetrics& metrics, int width, const QString& text) {
    // Example: line height 16 gives 500 / 16 + 1 = 32 lines; width 290 and an average character of
    // 7 give 3 × 290 / 7 + 8 = 132 per line, so 4224 characters are kept.
    const int lines = TCommentDelegate::TextLimit / std::max(1, metrics.height()) + 1;
    const int perLine = 3 * width / std::max(1, metrics.averageCharWidth()) + 8;
    const int keep = lines * perLine;
    if (text.size() <= keep)
        return text;
    QString part = text.left(keep);
    // A cut between the two halves of a surrogate pair would leave half a character, so the high
    // half is dropped.
    if (part.back().isHighSurrogate())
        part.chop(1);
    return part;
}

// Height of a text wrapped in width pixels, at most the limit it is clipped to.
int WrappedHeight(const QFontMetrics& metrics, int width, const QString& text) {
    // Measured in a rectangle TextLimit high, and the result is capped at TextLimit as well.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, TCommentDelegate::TextLimit), FlagsFor(text), text);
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

// With a line height of 16: Time at y 5, Author at 21, the band 42 high, PostText starting at 47,
// 5 below the band. Each text adds its wrapped height plus 5. The shadow line sits at the final y,
// and the item is one pixel taller.
TCommentDelegate::TLayout TCommentDelegate::Layout(const QFont& font, int width, const QString& postText,
                                                   const QString& commentText) {
    const QFontMetrics metrics(font);
    // At least 1, so a view of zero width does not give a negative wrapping width.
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
    y += WrappedHeight(metrics, textWidth, VisiblePart(metrics, textWidth, postText)) + 5;
    layout.CommentText = QRect(Margin, y, textWidth, TextLimit);
    y += WrappedHeight(metrics, textWidth, VisiblePart(metrics, textWidth, commentText)) + 5;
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
    const QColor text = palette.color(QPalette::WindowText);
    const QColor face = palette.color(QPalette::Button);
    const QColor band = palette.color(QPalette::Light);

    painter->save();
    // Moves the origin to the item, so the layout's own coordinates apply; the clip keeps all
    // drawing inside the item.
    painter->translate(item.topLeft());
    const QRect area(0, 0, item.width(), item.height());
    painter->setClipRect(area);
    painter->fillRect(area, face);
    painter->fillRect(QRect(0, 0, item.width(), layout.BandHeight), band);

    const QFont small = SmallFont(option.font);
    painter->setFont(small);
    painter->setPen(palette.color(QPalette::WindowText));
    const QFontMetrics smallMetrics(small);
    // Both small lines get the width from the margin to the item's right edge.
    const int lineWidth = std::max(0, item.width() - layout.Time.x());
    painter->drawText(QRect(layout.Time, QSize(item.width(), layout.LineHeight)), Qt::AlignLeft | Qt::AlignTop,
                      ElidedLine(index.data(TCommentListModel::TimeRole).toString(), smallMetrics, lineWidth));
    painter->setPen(ReadableOn(grey, band, text));
    painter->drawText(QRect(layout.Author, QSize(item.width(), layout.LineHeight)), Qt::AlignLeft | Qt::AlignTop,
                      ElidedLine(index.data(TCommentListModel::AuthorRole).toString(), smallMetrics, lineWidth));

    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);
    // Cut with the same width Layout measured with, so the text painted is the text whose height
    // was reserved.
    const QString shownPost = VisiblePart(metrics, layout.PostText.width(), postText);
    const QString shownComment = VisiblePart(metrics, layout.CommentText.width(), commentText);
    painter->setPen(ReadableOn(grey, face, text));
    painter->drawText(layout.PostText, FlagsFor(shownPost), shownPost);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(layout.CommentText, FlagsFor(shownComment), shownComment);

    painter->setPen(palette.color(QPalette::Dark));
    // Drawn at layout.Line, which is the item's last pixel row, Height - 1.
    painter->drawLine(0, layout.Line, item.width() - 1, layout.Line);
    painter->restore();
}
