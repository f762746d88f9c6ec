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

    const auto make = [this](QAction*& action, const char* name, const char* caption, const char* hint,
                             QList<QKeySequence> keys) {
        action = new QAction(Ru(caption), this);
        action->setObjectName(name);
        action->setToolTip(Ru(hint ? hint : caption));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    };
    make(AOk, "AOk", "Выбрать", nullptr, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    make(AAdd, "AAdd", "Добавить", "Новый", {QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    make(ADelete, "ADelete", "Удалить", "Удалить", {QKeySequence(Qt::Key_Delete)});
    make(ASelectAll, "ASelectAll", "Выделить все", nullptr, {QKeySequence(Qt::CTRL | Qt::Key_A)});
    AAdd->setIcon(ThemeIcon("list-add", QStyle::SP_FileDialogNewFolder));
    ADelete->setIcon(ThemeIcon("list-remove", QStyle::SP_TrashIcon));
    connect(AOk, &QAction::triggered, this, &TContactWin::AOkExecute);
    connect(AAdd, &QAction::triggered, this, &TContactWin::AAddExecute);
    connect(ADelete, &QAction::triggered, this, &TContactWin::DeleteClick);
    connect(ASelectAll, &QAction::triggered, this, &TContactWin::ASelectAllExecute);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    Contacts = new QListWidget(this);
    Contacts->setObjectName("Contacts");
    Contacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Contacts->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Contacts, &QListWidget::itemDoubleClicked, this, [this] { AOkExecute(); });
    connect(Contacts, &QWidget::customContextMenuRequested, this, &TContactWin::ContactsMouseUp);
    layout->addWidget(Contacts, 1);

    AddPanel = new QWidget(this);
    AddPanel->setObjectName("AddPanel");
    auto* addRow = new QHBoxLayout(AddPanel);
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->setSpacing(4);
    AddLogin = new QLineEdit(AddPanel);
    AddLogin->setObjectName("AddLogin");
    DoAdd = new QPushButton(Ru("Добавить"), AddPanel);
    DoAdd->setObjectName("DoAdd");
    DoAdd->setAutoDefault(false);
    connect(DoAdd, &QPushButton::clicked, this, &TContactWin::DoAddClick);
    addRow->addWidget(AddLogin, 1);
    addRow->addWidget(DoAdd);
    AddPanel->hide();
    layout->addWidget(AddPanel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    AddButton = new QToolButton(this);
    AddButton->setObjectName("AddButton");
    AddButton->setText(Ru("Добавить"));
    AddButton->setToolTip(Ru("Новый"));
    AddButton->setIcon(AAdd->icon());
    AddButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    AddButton->setCheckable(true);
    AddButton->setAutoRaise(true);
    connect(AddButton, &QToolButton::clicked, this, &TContactWin::AddButtonClick);
    Delete = new QToolButton(this);
    Delete->setObjectName("Delete");
    Delete->setDefaultAction(ADelete);
    Delete->setAutoRaise(true);
    Ok = new QPushButton(Ru("ОК"), this);
    Ok->setObjectName("Ok");
    Ok->setDefault(true);
    connect(Ok, &QPushButton::clicked, this, &TContactWin::AOkExecute);
    Button1 = new QPushButton(Ru("Закрыть"), this);
    Button1->setObjectName("Button1");
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(AddButton);
    buttons->addWidget(Delete);
    buttons->addStretch(1);
    buttons->addWidget(Ok);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    PopupMenu1->addAction(AOk);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(AAdd);
    PopupMenu1->addAction(ADelete);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ASelectAll);

    // Enter and Del belong to the whole window, also while a login is typed.
    KeyPreview = new TActionKeyPreview({AOk, AAdd, ADelete, ASelectAll}, this);
    KeyPreview->Watch(this);

    FillContacts();
}

void TContactWin::FillContacts() {
    Contacts->clear();
    for (const std::string& login : Box.Contacts.Strings()) {
        auto* item = new QListWidgetItem(ToQt(login));
        // The stored bytes, so a login comes back exactly as the store has it.
        item->setData(Qt::UserRole, QByteArray::fromStdString(login));
        Contacts->addItem(item);
    }
}

std::string TContactWin::RowLogin(int row) const {
    return Contacts->item(row)->data(Qt::UserRole).toByteArray().toStdString();
}

void TContactWin::AddButtonClick() {
    AddLogin->clear();
    if (AddButton->isChecked()) {
        AddPanel->show();
        AddLogin->setFocus();
    } else {
        AddPanel->hide();
    }
}

void TContactWin::AAddExecute() {
    AddButton->setChecked(true);
    AddButtonClick();
}

void TContactWin::DoAddClick() {
    if (AddLogin->text().isEmpty())
        return;
    Box.Contacts.Add(FromQt(AddLogin->text()));
    FillContacts();
    AddPanel->hide();
    AddButton->setChecked(false);
}

void TContactWin::DeleteClick() {
    std::vector<std::string> doomed;
    for (int row = 0; row < Contacts->count(); ++row)
        if (Contacts->item(row)->isSelected())
            doomed.push_back(RowLogin(row));
    for (const std::string& login : doomed) {
        const int index = Box.Contacts.IndexOf(login);
        if (index >= 0)
            Box.Contacts.Delete(index);
    }
    FillContacts();
}

void TContactWin::ASelectAllExecute() {
    Contacts->selectAll();
}

void TContactWin::AOkExecute() {
    const int row = FirstSelected(Contacts);
    if (row < 0)
        return;
    Chosen = RowLogin(row);
    accept();
}

void TContactWin::ContactsMouseUp(const QPoint& pos) {
    const QModelIndex index = Contacts->indexAt(pos);
    if (index.isValid()) {
        Contacts->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    PopupMenu1->popup(Contacts->viewport()->mapToGlobal(pos));
}
