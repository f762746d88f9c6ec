/*
 * Runs the contact-list dialog over the mail store's Contacts list. The constructor creates four
 * window-wide actions, the list, a hidden add panel, the bottom buttons and a pop-up menu, wires
 * each to its handler, and fills the rows once. Handlers that change contacts (DoAddClick,
 * DeleteClick) write to Box.Contacts first and then rebuild every row through FillContacts, so the
 * rows only mirror the store. Each row keeps its login's stored bytes in Qt::UserRole for
 * RowLogin, and AOkExecute copies the first selected row's login into Chosen before accepting.
 */
#include "ui/mail/contactlist.h"

#include "core/mail/kmail.h"
#include "ui/common/qtext.h"
#include "ui/mail/mailcommon.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

namespace {

// Uses the style's standard icon when the desktop theme has no icon of that name.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

} // namespace

TContactWin::TContactWin(TKMailBox& box, QWidget* owner)
    : QDialog(owner)
    , Box(box) {
    setObjectName("ContactWin");
    setWindowTitle(Ru("Контакт-лист"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setMinimumWidth(174);
    resize(200, 300);

    // Each action gets a tooltip (the caption when hint is null) and shortcuts scoped to this
    // window. It is added to the dialog so those shortcuts fire from any of its widgets.
    const auto make = [this](QAction*& action, const char* name, const char* caption, const char* hint,
                             QList<QKeySequence> keys) {
        action = new QAction(Ru(caption), this);
        action->setObjectName(name);
        action->setToolTip(Ru(hint ? hint : caption));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    };
    // Return and keypad Enter are separate keys, so both are bound to choosing.
    make(OkAction, "AOk", "Выбрать", nullptr, {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)});
    make(AddAction, "AAdd", "Добавить", "Новый", {QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    make(DeleteAction, "ADelete", "Удалить", "Удалить", {QKeySequence(Qt::Key_Delete)});
    make(SelectAllAction, "ASelectAll", "Выделить все", nullptr, {QKeySequence(Qt::CTRL | Qt::Key_A)});
    AddAction->setIcon(ThemeIcon("list-add", QStyle::SP_FileDialogNewFolder));
    DeleteAction->setIcon(ThemeIcon("list-remove", QStyle::SP_TrashIcon));
    connect(OkAction, &QAction::triggered, this, &TContactWin::AOkExecute);
    connect(AddAction, &QAction::triggered, this, &TContactWin::AAddExecute);
    connect(DeleteAction, &QAction::triggered, this, &TContactWin::DeleteClick);
    connect(SelectAllAction, &QAction::triggered, this, &TContactWin::ASelectAllExecute);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    ContactList = new QListWidget(this);
    ContactList->setObjectName("Contacts");
    // Shift and Ctrl can select several rows for DeleteClick; AOkExecute still takes only the
    // first selected one.
    ContactList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ContactList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ContactList, &QListWidget::itemDoubleClicked, this, [this] { AOkExecute(); });
    // A right click goes through ContactsMouseUp, which selects the row under the pointer before
    // the menu appears.
    connect(ContactList, &QWidget::customContextMenuRequested, this, &TContactWin::ContactsMouseUp);
    layout->addWidget(ContactList, 1);

    AddPanel = new QWidget(this);
    AddPanel->setObjectName("AddPanel");
    auto* addRow = new QHBoxLayout(AddPanel);
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->setSpacing(4);
    AddLoginEdit = new QLineEdit(AddPanel);
    AddLoginEdit->setObjectName("AddLogin");
    DoAddButton = new QPushButton(Ru("Добавить"), AddPanel);
    DoAddButton->setObjectName("DoAdd");
    // Not auto-default, so having focus does not take the Enter key away from the OK button.
    DoAddButton->setAutoDefault(false);
    connect(DoAddButton, &QPushButton::clicked, this, &TContactWin::DoAddClick);
    addRow->addWidget(AddLoginEdit, 1);
    addRow->addWidget(DoAddButton);
    // Starts hidden; AddButtonClick shows it only while AddButton is checked.
    AddPanel->hide();
    layout->addWidget(AddPanel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    AddButton = new QToolButton(this);
    AddButton->setObjectName("AddButton");
    AddButton->setText(Ru("Добавить"));
    AddButton->setToolTip(Ru("Новый"));
    AddButton->setIcon(AddAction->icon());
    AddButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The checked state is what AddButtonClick reads to decide between opening and closing the
    // panel.
    AddButton->setCheckable(true);
    AddButton->setAutoRaise(true);
    connect(AddButton, &QToolButton::clicked, this, &TContactWin::AddButtonClick);
    DeleteButton = new QToolButton(this);
    DeleteButton->setObjectName("Delete");
    // Text, icon and trigger all come from DeleteAction, so the button and the Del key behave the
    // same.
    DeleteButton->setDefaultAction(DeleteAction);
    DeleteButton->setAutoRaise(true);
    OkButton = new QPushButton(Ru("ОК"), this);
    OkButton->setObjectName("Ok");
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &TContactWin::AOkExecute);
    CloseButton = new QPushButton(Ru("Закрыть"), this);
    CloseButton->setObjectName("Button1");
    CloseButton->setAutoDefault(false);
    // Closing leaves Chosen empty and the dialog Rejected.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(AddButton);
    buttons->addWidget(DeleteButton);
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);

    ContactMenu = new QMenu(this);
    ContactMenu->setObjectName("PopupMenu1");
    ContactMenu->addAction(OkAction);
    ContactMenu->addSeparator();
    ContactMenu->addAction(AddAction);
    ContactMenu->addAction(DeleteAction);
    ContactMenu->addSeparator();
    ContactMenu->addAction(SelectAllAction);

    // Enter and Del belong to the whole window, also while a login is typed.
    KeyPreview = new TActionKeyPreview({OkAction, AddAction, DeleteAction, SelectAllAction}, this);
    KeyPreview->Watch(this);

    FillContacts();
}

// Rebuilds every row in store order, which also drops the current selection.
void TContactWin::FillContacts() {
    ContactList->clear();
    for (const std::string& login : Box.Contacts.Strings()) {
        auto* item = new QListWidgetItem(ToQt(login));
        // The stored bytes, so a login comes back exactly as the store has it.
        item->setData(Qt::UserRole, QByteArray::fromStdString(login));
        ContactList->addItem(item);
    }
}

// row must lie in [0, count()), since item(row) is used without a check.
std::string TContactWin::RowLogin(int row) const {
    return ContactList->item(row)->data(Qt::UserRole).toByteArray().toStdString();
}

// The edit is cleared on both opening and closing, so a reopened panel starts empty. A click on
// the button has already toggled its checked state when this runs.
void TContactWin::AddButtonClick() {
    AddLoginEdit->clear();
    if (AddButton->isChecked()) {
        AddPanel->show();
        AddLoginEdit->setFocus();
    } else {
        AddPanel->hide();
    }
}

void TContactWin::AAddExecute() {
    // Ctrl+Ins and the menu do not toggle the button, so it is checked first. Running this again
    // keeps the panel open rather than closing it.
    AddButton->setChecked(true);
    AddButtonClick();
}

void TContactWin::DoAddClick() {
    // With an empty field nothing is added and the panel stays open; text of spaces only is not
    // empty.
    if (AddLoginEdit->text().isEmpty())
        return;
    Box.Contacts.Add(FromQt(AddLoginEdit->text()));
    // After adding, the rows are rebuilt and the panel closes; releasing the button means its next
    // click opens the panel again.
    FillContacts();
    AddPanel->hide();
    AddButton->setChecked(false);
}

// Logins are collected before anything is deleted, because deleting while walking the rows would
// shift the rows still to be checked.
void TContactWin::DeleteClick() {
    std::vector<std::string> doomed;
    for (int row = 0; row < ContactList->count(); ++row)
        if (ContactList->item(row)->isSelected())
            doomed.push_back(RowLogin(row));
    for (const std::string& login : doomed) {
        // Each selected login removes the entry IndexOf finds; a login no longer in the store is
        // skipped.
        const int index = Box.Contacts.IndexOf(login);
        if (index >= 0)
            Box.Contacts.Delete(index);
    }
    FillContacts();
}

void TContactWin::ASelectAllExecute() {
    ContactList->selectAll();
}

void TContactWin::AOkExecute() {
    // With no row selected nothing happens and the dialog stays open.
    const int row = FirstSelected(ContactList);
    if (row < 0)
        return;
    Chosen = RowLogin(row);
    accept();
}

void TContactWin::ContactsMouseUp(const QPoint& pos) {
    const QModelIndex index = ContactList->indexAt(pos);
    // Over empty space the selection is left as it was, but the menu still opens.
    if (index.isValid()) {
        // The row under the pointer becomes current and the only selected row, so Delete and
        // Choose from the menu act on it.
        ContactList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    // pos is in viewport coordinates, the same as indexAt uses; the menu needs global ones.
    ContactMenu->popup(ContactList->viewport()->mapToGlobal(pos));
}
