/*
 * Measures and paints the items of the entries list. sizeHint and paint both call Layout, which
 * wraps the digest with Wrap, so the height a view reserves and the lines paint draws come from
 * the same computation. Wrap measures text one character at a time through Advance, which caches
 * the horizontal advances of the font last wrapped with: an array for codes below 0x500 and a hash
 * for the rest, both reset whenever the font changes. paint takes every value from the model's
 * roles and draws in item-local coordinates between a painter save and restore.
 */
#include "ui/entries/postdelegate.h"

#include "core/workers/sendmarks.h"
#include "ui/common/contrast.h"
#include "ui/common/qtext.h"
#include "ui/entries/postlistmodel.h"
#include "ui/widgets/icons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <cmath>

TPostDelegate::TPostDelegate(QObject* parent)
    : QAbstractItemDelegate(parent) {}

QFont TPostDelegate::SmallFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(7);
    return font;
}

// The caches are mutable because sizeHint and paint are const. A slot holding -1 has not been
// measured yet. Wrap fills the array with -1 before the first use, so Advance relies on Wrap
// having set AdvanceFont first.
qreal TPostDelegate::Advance(QChar c) const {
    const char16_t code = c.unicode();
    // The array covers the Latin and Cyrillic blocks; other characters go to the hash.
    if (code < Advances.size()) {
        float& cached = Advances[code];
        if (cached < 0)
            cached = static_cast<float>(QFontMetricsF(AdvanceFont).horizontalAdvance(c));
        return cached;
    }
    const auto found = OtherAdvances.constFind(code);
    if (found != OtherAdvances.constEnd())
        return *found;
    const qreal advance = QFontMetricsF(AdvanceFont).horizontalAdvance(c);
    OtherAdvances.insert(code, advance);
    return advance;
}

QStringList TPostDelegate::Wrap(const QString& text, qreal width, int maxLines, const QFont& font) const {
    // The first call, or a call with a different font, drops every cached advance, because they
    // belong to AdvanceFont only.
    if (!AdvanceFontSet || !(font == AdvanceFont)) {
        AdvanceFont = font;
        AdvanceFontSet = true;
        Advances.fill(-1.0f);
        OtherAdvances.clear();
    }
    QStringList lines;
    const int size = static_cast<int>(text.size());
    int pos = 0;
    // Text beyond maxLines is dropped without any mark.
    while (pos < size && lines.size() < maxLines) {
        const int start = pos;
        int lastSpace = -1;
        qreal used = 0;
        int i = start;
        for (; i < size; ++i) {
            const QChar c = text.at(i);
            const qreal advance = Advance(c);
            // A blank never breaks a line, even past the width; it only records the latest break
            // point. The i > start test makes each line take at least one character, so the loop
            // always moves on even when width is narrower than a single character.
            if (c == QLatin1Char(' ')) {
                lastSpace = i;
            } else if (used + advance > width && i > start) {
                break;
            }
            used += advance;
        }
        // The rest of the text fits, so it becomes the last line as it is.
        if (i >= size) {
            lines << text.mid(start);
            break;
        }
        // Break after the last blank that fits; a word wider than the line is cut.
        const int end = lastSpace > start ? lastSpace : i;
        QString line = text.mid(start, end - start);
        // Drops the blanks that came before the break point.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines << line;
        pos = end;
        // Blanks at the break are skipped, so no line starts with one.
        while (pos < size && text.at(pos) == QLatin1Char(' '))
            ++pos;
    }
    return lines;
}

// Example: title height 16, line height 16 and three digest lines give DigestTop 23+16+5 = 44,
// SeparatorY 44+48+5 = 97 and Height 98, so the separator is the item's last pixel row.
TPostDelegate::TItemLayout TPostDelegate::Layout(const QString& title, const QString& digest, int width,
                                                 const QFont& font) const {
    TItemLayout layout;
    int y = TextTop;
    if (!title.isEmpty()) {
        QFont bold = font;
        bold.setBold(true);
        layout.Title = title.left(TPostListModel::TitleLength);
        layout.TitleHeight = QFontMetrics(bold).height();
        y += layout.TitleHeight;
    }
    y += Margin;
    layout.DigestTop = y;
    layout.LineHeight = QFontMetrics(font).height();
    // The inner max guards against a zero line height. With a line height of 16, the limit is
    // 300/16 = 18 lines.
    const int maxLines = std::max(1, DigestMaxHeight / std::max(1, layout.LineHeight));
    if (!digest.isEmpty())
        layout.Lines = Wrap(digest, width - 2 * Margin, maxLines, font);
    y += static_cast<int>(layout.Lines.size()) * layout.LineHeight + Margin;
    layout.SeparatorY = y;
    layout.Height = y + 1;
    return layout;
}

// When the option comes from a view, sizeHint wraps for the viewport's full width rather than the
// option's rect.
int TPostDelegate::ItemWidth(const QStyleOptionViewItem& option) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

QSize TPostDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = ItemWidth(option);
    const TItemLayout layout = Layout(index.data(TPostListModel::TitleRole).toString(),
                                      index.data(TPostListModel::DigestRole).toString(), width, option.font);
    return QSize(width, layout.Height);
}

void TPostDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Nothing is painted, not even the background or the separator.
    if (!index.data(TPostListModel::PresentRole).toBool())
        return; // published meanwhile: nothing to show until the list is rebuilt
    const QRect rect = option.rect;
    const int width = rect.width();
    const QPalette& palette = option.palette;
    const TItemLayout layout = Layout(index.data(TPostListModel::TitleRole).toString(),
                                      index.data(TPostListModel::DigestRole).toString(), width, option.font);

    // Everything below draws relative to the item's top-left, and the clip keeps it inside the
    // item. restore at the end undoes both.
    painter->save();
    painter->translate(rect.topLeft());
    painter->setClipRect(QRect(0, 0, width, rect.height()));

    const bool sending = index.data(TPostListModel::SendingRole).toBool();
    const QColor back = sending ? SendingColor() : palette.color(QPalette::Button);
    painter->fillRect(QRect(0, 0, width, rect.height()), back);
    const QColor band = palette.color(QPalette::Light);
    painter->fillRect(QRect(0, 0, width, HeaderHeight), band);
    const QColor text = palette.color(QPalette::WindowText);

    const QFont small = SmallFont();
    painter->setFont(small);
    const QFontMetrics smallMetrics(small);
    const QString time = index.data(TPostListModel::TimeTextRole).toString();
    painter->setPen(ReadableOn(text, band, text));
    painter->drawText(QPoint(Margin, HeaderTextTop + smallMetrics.ascent()), time);
    // The date at x 30, unless a wider font than the form's would let the time run into it.
    const int dateLeft = std::max(DateLeft, Margin + smallMetrics.horizontalAdvance(time) + 3);
    painter->setPen(ReadableOn(DateColor(), band, text));
    painter->drawText(QPoint(dateLeft, HeaderTextTop + smallMetrics.ascent()),
                      index.data(TPostListModel::DateTextRole).toString());

    // Each icon's left edge lies at width minus its offset, so the icons sit 15 pixels apart from
    // the right edge inward.
    const struct {
        int Role;
        const char* Name;
        int Offset;
    } icons[] = {{TPostListModel::AttachFileRole, "ATTACH", AttachIconOffset},
                 {TPostListModel::NotSendRole, "NOTSEND", NotSendIconOffset},
                 {TPostListModel::PrivateRole, "PRIVATE", PrivateIconOffset}};
    for (const auto& icon : icons) {
        if (index.data(icon.Role).toBool())
            painter->drawPixmap(width - icon.Offset, HeaderTextTop, ResourceBitmap(QString::fromLatin1(icon.Name)));
    }
    // An entry whose request went out without a verdict says so in the band,
    // between the date and the icons.
    if (index.data(TPostListModel::MaybeSentRole).toBool()) {
        // The note starts 8 pixels after the date's text. It ends 4 pixels before the attach
        // icon's place, whether or not that icon is shown. For example, at width 300 the room is
        // 246 − left, and the text is elided to fit.
        const int left =
            dateLeft + smallMetrics.horizontalAdvance(index.data(TPostListModel::DateTextRole).toString()) + 8;
        const int room = width - AttachIconOffset - 4 - left;
        if (room > 0) {
            painter->setPen(ReadableOn(MaybeSentColor(), band, text));
            painter->drawText(QPoint(left, HeaderTextTop + smallMetrics.ascent()),
                              smallMetrics.elidedText(ToQt(MaybeSentText()), Qt::ElideRight, room));
        }
    }

    // Dark text on the yellow of an entry being sent, whatever the theme's text colour.
    painter->setPen(sending ? QColor(0, 0, 0) : ReadableOn(text, back, text));
    if (!layout.Title.isEmpty()) {
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->drawText(QPoint(Margin, TextTop + QFontMetrics(bold).ascent()), layout.Title);
    }
    painter->setFont(option.font);
    const int ascent = QFontMetrics(option.font).ascent();
    int y = layout.DigestTop;
    // Lines go at DigestTop plus one LineHeight each, exactly as Layout counted them.
    for (const QString& line : layout.Lines) {
        painter->drawText(QPoint(Margin, y + ascent), line);
        y += layout.LineHeight;
    }

    painter->setPen(palette.color(QPalette::Dark));
    painter->drawLine(0, layout.SeparatorY, width, layout.SeparatorY);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // The frame lies 1 pixel inside the item and stops above the separator.
        focus.rect = QRect(1, 1, width - 2, layout.SeparatorY - 2);
        focus.state = QStyle::State_KeyboardFocusChange;
        focus.backgroundColor = back;
        // Without a widget, the application's style draws the frame.
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }
    painter->restore();
}
