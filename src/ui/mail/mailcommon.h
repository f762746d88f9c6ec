#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QAbstractItemView;
class QAction;
class QPainter;
class QStyleOptionViewItem;
class QWidget;

// Helpers shared by the mail tab and the mail windows.

// Answers whether the store behind a model still exists (a user is logged in).
using TStoreAlive = std::function<bool()>;

// Fills a row's background as the list does: the selection colours when selected.
void PaintRowBackground(QPainter* painter, const QStyleOptionViewItem& option);

// Index of the first selected row of a list view, scanning from the top; -1 when
// no row is selected.
int FirstSelected(const QAbstractItemView* view);

// Letter texts keep CR LF (a lone CR or LF counts as a break too); the edit
// controls work with "\n".
QString LetterTextToQt(const std::string& cp1251);
std::string LetterTextFromQt(const QString& text);

// Lets a window's action shortcuts act before a focused edit uses the same key for
// itself (Del in a line edit, Ctrl+A in a text), as a window that sees keys first
// does. Only enabled actions take the key; otherwise the edit keeps it.
class TActionKeyPreview : public QObject {
public:
    TActionKeyPreview(std::vector<QAction*> actions, QObject* parent);
    // Watches widget and every widget inside it at the time of the call.
    void Watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QAction*> Actions;
};
