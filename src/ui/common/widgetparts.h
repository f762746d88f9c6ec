#pragma once

// Small controls several windows build alike.

#include <QString>
#include <initializer_list>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

// A bold caption, right-aligned, for the field to its right; text is UTF-8.
QLabel* FieldLabel(const char* text, QWidget* parent);

// A read-only field that shows as text on the window, not as an input box; of a
// very long text it shows the start (FieldText).
QLineEdit* ReadOnlyField(const char* name, const QString& text, QWidget* parent);

// A row of tool buttons, one for each command (named after the action, plus
// "Button"), ending in a stretch; nullptr when there are no commands.
QHBoxLayout* CommandBar(std::initializer_list<QAction*> commands, QWidget* parent);
