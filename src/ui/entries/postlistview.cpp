#include "ui/entries/postlistview.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <algorithm>

TPostListView::TPostListView(QWidget* parent)
    : QAbstractItemView(parent) {
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
}

int TPostListView::RowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

void TPostListView::ForgetHeights() {
    Heights.clear();
    HeightsWidth = -1;
}

int TPostListView::RowHeight(int row) const {
    const int width = viewport()->width();
    if (HeightsWidth != width || Heights.size() != static_cast<std::size_t>(RowCount())) {
        Heights.assign(static_cast<std::size_t>(RowCount()), 0);
        HeightsWidth = width;
    }
    int& height = Heights[static_cast<std::size_t>(row)];
    if (height == 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(0, 0, width, 0);
        const QModelIndex index = model()->index(row, 0, rootIndex());
        height = std::max(1, itemDelegateForIndex(index)->sizeHint(option, index).height());
    }
    return height;
}

int TPostListView::FirstRow() const {
    return std::clamp(verticalScrollBar()->value(), 0, std::max(0, RowCount() - 1));
}

int TPostListView::LastFirstRow() const {
    const int count = RowCount();
    int used = 0;
    int row = count - 1;
    while (row >= 0 && used + RowHeight(row) <= viewport()->height()) {
        used += RowHeight(row);
        --row;
    }
    return std::clamp(row + 1, 0, std::max(0, count - 1));
}

void TPostListView::updateGeometries() {
    const int last = RowCount() == 0 ? 0 : LastFirstRow();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, last);
    // A page: the rows wholly on screen.
    int page = 0;
    for (int row = FirstRow(), y = 0, count = RowCount(); row < count; ++row, ++page) {
        y += RowHeight(row);
        if (y > viewport()->height())
            break;
    }
    bar->setPageStep(std::max(1, page));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void TPostListView::scrollContentsBy(int, int) {
    viewport()->update();
}

void TPostListView::reset() {
    ForgetHeights();
    QAbstractItemView::reset();
}

void TPostListView::doItemsLayout() {
    ForgetHeights();
    QAbstractItemView::doItemsLayout();
}

void TPostListView::resizeEvent(QResizeEvent* event) {
    if (event->size().width() != event->oldSize().width())
        ForgetHeights();
    QAbstractItemView::resizeEvent(event);
}

void TPostListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    for (int row = topLeft.row(); row <= bottomRight.row() && row < static_cast<int>(Heights.size()); ++row)
        Heights[static_cast<std::size_t>(row)] = 0;
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    updateGeometries();
}

void TPostListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    ForgetHeights();
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    viewport()->update();
}

void TPostListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    ForgetHeights();
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    viewport()->update();
}

QRect TPostListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return {};
    const int first = FirstRow();
    if (index.row() < first)
        return {};
    int y = 0;
    for (int row = first; row < index.row(); ++row) {
        y += RowHeight(row);
        if (y >= viewport()->height())
            return {};
    }
    return QRect(0, y, viewport()->width(), RowHeight(index.row()));
}

QModelIndex TPostListView::indexAt(const QPoint& point) const {
    if (point.x() < 0 || point.x() >= viewport()->width() || point.y() < 0)
        return {};
    const int count = RowCount();
    for (int row = FirstRow(), y = 0; row < count && y < viewport()->height(); ++row) {
        y += RowHeight(row);
        if (point.y() < y)
            return model()->index(row, 0, rootIndex());
    }
    return {};
}

void TPostListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model())
        return;
    const int row = index.row();
    QScrollBar* bar = verticalScrollBar();
    if (hint == PositionAtTop || row < FirstRow()) {
        bar->setValue(row);
        return;
    }
    const QRect rect = visualRect(index);
    if (hint != PositionAtBottom && rect.isValid() && rect.bottom() < viewport()->height())
        return;
    // Make row the last one seen whole.
    int first = row;
    int used = RowHeight(row);
    while (first > 0 && used + RowHeight(first - 1) <= viewport()->height()) {
        --first;
        used += RowHeight(first);
    }
    bar->setValue(first);
}

void TPostListView::scrollToBottom() {
    updateGeometries();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QModelIndex TPostListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = RowCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : FirstRow();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= verticalScrollBar()->pageStep();
        break;
    case MovePageDown:
        row += verticalScrollBar()->pageStep();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    default:
        break;
    }
    return model()->index(std::clamp(row, 0, count - 1), 0, rootIndex());
}

void TPostListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel())
        return;
    QItemSelection selection;
    const int count = RowCount();
    for (int row = FirstRow(), y = 0; row < count && y < viewport()->height(); ++row) {
        const int height = RowHeight(row);
        if (QRect(0, y, viewport()->width(), height).intersects(rect.normalized())) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            selection.select(index, index);
        }
        y += height;
    }
    selectionModel()->select(selection, command);
}

QRegion TPostListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            region += visualRect(model()->index(row, 0, rootIndex()));
    }
    return region;
}

void TPostListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    const QModelIndex hover =
        viewport()->underMouse() ? indexAt(viewport()->mapFromGlobal(QCursor::pos())) : QModelIndex();
    const int width = viewport()->width();
    const int count = RowCount();
    const QStyle::State base = option.state;
    for (int row = FirstRow(), y = 0; row < count && y < viewport()->height(); ++row) {
        const int height = RowHeight(row);
        const QRect rect(0, y, width, height);
        y += height;
        if (!event->rect().intersects(rect))
            continue;
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = rect;
        option.state = base;
        if (index == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        if (index == hover)
            option.state |= QStyle::State_MouseOver;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}
