#pragma once

#include <QAbstractItemDelegate>
#include <QFont>
#include <QHash>
#include <QStringList>
#include <array>

// Paints an item of the entries tab: the header band with the time, the grey
// date and the flag icons, the bold start of the title, the wrapped digest of the
// text and the separator line; yellow while the entry is being sent.
//
// Heights come from a word wrap over cached character advances, so laying out
// thousands of items costs little; paint draws exactly the lines sizeHint counted.
class TPostDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit TPostDelegate(QObject* parent = nullptr);

    static constexpr int HeaderHeight = 20; // the band under the time and the icons
    static constexpr int HeaderTextTop = 4;
    static constexpr int TextTop = 23; // where the title (or the digest) starts
    static constexpr int Margin = 5;
    static constexpr int DateLeft = 30;
    static constexpr int DigestMaxHeight = 300;
    // Left edges of the icons, counted from the item's right edge.
    static constexpr int AttachIconOffset = 50;
    static constexpr int NotSendIconOffset = 35;
    static constexpr int PrivateIconOffset = 20;

    // The small font of the header: Arial, 7 points.
    static QFont SmallFont();
    static QColor DateColor() { return QColor(128, 128, 128); }
    static QColor SendingColor() { return QColor(255, 255, 0); }
    static QColor MaybeSentColor() { return QColor(176, 0, 0); }

    // Where the parts of an item go, for an item width and the list's font.
    struct TItemLayout {
        QString Title; // as drawn: empty, or at most 20 characters
        int TitleHeight = 0;
        int DigestTop = 0;
        QStringList Lines; // the digest, wrapped
        int LineHeight = 0;
        int SeparatorY = 0;
        int Height = 0;
    };
    TItemLayout Layout(const QString& title, const QString& digest, int width, const QFont& font) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Word wrap of text into lines no wider than width.
    QStringList Wrap(const QString& text, qreal width, int maxLines, const QFont& font) const;
    qreal Advance(QChar c) const;
    static int ItemWidth(const QStyleOptionViewItem& option);

    // Advances of the font last wrapped with.
    mutable QFont AdvanceFont;
    mutable bool AdvanceFontSet = false;
    mutable std::array<float, 0x500> Advances{};
    mutable QHash<char16_t, qreal> OtherAdvances;
};
