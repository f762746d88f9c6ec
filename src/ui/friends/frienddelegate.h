#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

// Paints one friend's row, 20 pixels high on the highlight colour: the name in
// blue at 5,3 and the count of new entries 30 pixels from the right edge, red and
// bold when not 0, grey otherwise. The name is a link with the hint "Открыть дневник".
class TFriendDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TFriendDelegate(QObject* parent = nullptr);

    static constexpr int RowHeight = 20;
    static constexpr int TextTop = 3;
    static constexpr int NameLeft = 5;
    static constexpr int CountFromRight = 30;
    // The width the row was designed at (name at 5, count at 155).
    static constexpr int DesignWidth = 185;

    // The name's place in a row, as wide as its text (cut short before the count).
    static QRect NameRect(const QRect& row, const QFont& font, const QString& name);
    // The name as drawn: whole, or cut short with "…" where it would reach the count.
    static QString ShownName(const QRect& row, const QFont& font, const QString& name);
    static QRect CountRect(const QRect& row, const QFont& font, int newPosts);
    static QFont CountFont(const QFont& font, int newPosts);
    static QColor CountColor(int newPosts);
    static QColor NameColor() { return QColor(0, 0, 255); }
    static QString Hint();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The hint shows over the name only.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
