/*
 * Builds the small controls that several windows share. Each builder creates its widgets parented
 * to the given widget and returns them for the caller to place in a layout.
 */
#include "ui/common/widgetparts.h"

#include "ui/common/plaintext.h"
#include "ui/common/qtext.h"

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QToolButton>

QLabel* FieldLabel(const char* text, QWidget* parent) {
    auto* label = new QLabel(Ru(text), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLineEdit* ReadOnlyField(const char* name, const QString& text, QWidget* parent) {
    auto* field = new QLineEdit(FieldText(text), parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setFrame(false);
    // Cursor at 0 shows the start of a text too long for the field.
    field->setCursorPosition(0);
    QPalette palette = field->palette();
    // With Base painted in the Window colour, the field blends into the window.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    field->setPalette(palette);
    return field;
}

QHBoxLayout* CommandBar(std::initializer_list<QAction*> commands, QWidget* parent) {
    // The caller must check for nullptr before adding the bar to a layout.
    if (commands.size() == 0)
        return nullptr;
    auto* bar = new QHBoxLayout;
    bar->setSpacing(2);
    for (QAction* action : commands) {
        auto* button = new QToolButton(parent);
        button->setDefaultAction(action);
        // For example, an action named "SendAction" gives a button named "SendActionButton".
        button->setObjectName(action->objectName() + QStringLiteral("Button"));
        // An action without an icon shows only its text.
        button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
        bar->addWidget(button);
    }
    bar->addStretch(1);
    return bar;
}
