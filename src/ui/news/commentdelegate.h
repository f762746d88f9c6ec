#pragma once

#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

class QAbstractItemView;

// Paints one comment: on the button face, a highlighted band with the time and
// date in the small font and "Автор: " with the name in grey below it; then the
// entry's excerpt in grey and the comment in the text colour, both wrapped; then
// a shadow line. The height follows the texts at the view's width.
class TCommentDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // view: the view whose viewport width the items take (one column).
    explicit TCommentDelegate(QAbstractItemView* view);

    // Where each part of an item goes, in the item's own coordinates.
    struct TLayout {
        int LineHeight = 0; // a line of the item's font
        int BandHeight = 0; // 2 x LineHeight + 10
        QPoint Time;        // top left of the time and date
        QPoint Author;
        QRect PostText;    // wrapped and clipped to this rectangle
        QRect CommentText; // likewise
        int Line = 0;      // y of the shadow line
        int Height = 0;
    };
    // Texts are wrapped within width - 10 and each is cut at 500 pixels.
    static TLayout Layout(const QFont& font, int width, const QString& postText, const QString& commentText);
    // "Arial", 7 points: the time, the date and the author.
    static QFont SmallFont(const QFont& font);

    static constexpr int Margin = 5;
    static constexpr int TextLimit = 500;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int ItemWidth(const QStyleOptionViewItem& option) const;

    QAbstractItemView* View;
};
