#pragma once

#include <QAbstractItemView>
#include <vector>

// A list of items of different heights, stacked from top to bottom, that
// scrolls by items: the scroll bar's value is the first row shown. Only the
// rows on screen (and, for the scroll range, those that fill the last screen)
// are ever measured, so opening and scrolling a list of thousands of entries
// costs about what a list of a few dozen does.
class TPostListView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit TPostListView(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override; // empty for rows off screen
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;
    void doItemsLayout() override;

    // The first row shown.
    int FirstRow() const;
    void scrollToBottom();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return 0; }
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    int RowCount() const;
    int RowHeight(int row) const;
    // The first row that still lets the last row be seen whole.
    int LastFirstRow() const;
    void ForgetHeights();

    mutable std::vector<int> Heights; // 0: not measured yet
    mutable int HeightsWidth = -1;
};
