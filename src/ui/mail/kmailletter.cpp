/*
 * Runs the letter editor. The constructor lays out the tool buttons, the recipient and subject
 * combos, the text and a recovery status line, and fills the combos from the store's recent lists.
 * It then either shows an outgoing letter's text unchanged or puts the header and footer templates
 * around the body. Only after that are edits connected to the recovery keeper, and Filling screens
 * out text the window inserts itself. Every close passes through done, which applies the templates
 * once if the text was never entered, asks about unsaved changes and hands off to Finish. Finish
 * discards the recovery file unless the result is Accepted. TakeOver closes without questions, and
 * Stored and KeepRecovery settle the recovery file after an accepted close.
 */
#include "ui/mail/kmailletter.h"

#include "core/mail/kmail.h"
#include "core/mail/lettertext.h"
#include "core/settings/params.h"
#include "ui/common/dialogs.h"
#include "ui/common/plaintext.h"
#include "ui/common/qtext.h"
#include "ui/common/recoverykeeper.h"
#include "ui/common/spellcheck.h"
#include "ui/mail/contactlist.h"
#include "ui/mail/mailcommon.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

// withText puts the caption beside the icon; otherwise only the icon shows and the caption stays
// as a tooltip.
QToolButton* FlatButton(const char* name, const char* text, const QIcon& icon, QWidget* parent, bool withText) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(Ru(text));
    button->setToolTip(Ru(text));
    button->setIcon(icon);
    button->setToolButtonStyle(withText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    // Speed buttons take no focus: the tab order is recipient, subject, text.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Recent entries, the most recent on top.
void FillRecent(QComboBox* box, const std::vector<std::string>& recent) {
    // Walks the list backwards so its last entry becomes the first item: {"a","b","c"} gives c, b,
    // a.
    for (auto entry = recent.rbegin(); entry != recent.rend(); ++entry)
        box->addItem(ToQt(*entry));
    // Nothing is selected and the edit text is empty, so the box opens blank rather than showing
    // the newest entry.
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

} // namespace

// The keeper is given RecoverySnapshot as the callback that builds what it writes to the recovery
// file.
TKMailLetterWin::TKMailLetterWin(TKMailBox& box, const TMyParams& params, bool editMode, const TLetter* letter,
                                 QWidget* owner)
    : QDialog(owner)
    , Box(box)
    , Params(params)
    , Recovery(new TRecoveryKeeper(
          params.Login, [this] { return RecoverySnapshot(); }, this)) {
    setObjectName("KMailLetterWin");
    setWindowTitle(Ru("Редактирование письма"));
    resize(560, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    SendButton = FlatButton("SendButton", "Отправить", ThemeIcon("mail-send", QStyle::SP_ArrowRight), this, true);
    SaveButton = FlatButton("SaveButton", "Сохранить без отправки",
                            ThemeIcon("document-save", QStyle::SP_DialogSaveButton), this, true);
    CancelButton =
        FlatButton("CancelButton", "Отмена", ThemeIcon("dialog-cancel", QStyle::SP_DialogCancelButton), this, true);
    tools->addWidget(SendButton);
    tools->addWidget(SaveButton);
    tools->addWidget(CancelButton);
    tools->addStretch(1);
    layout->addLayout(tools);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(4);
    fields->setVerticalSpacing(4);
    ToLabel = new QLabel(Ru("Кому:"), this);
    ToLabel->setObjectName("Panel4");
    TitleLabel = new QLabel(Ru("Тема:"), this);
    TitleLabel->setObjectName("Panel5");
    ToBox = new QComboBox(this);
    ToBox->setObjectName("UserTo");
    ToBox->setEditable(true);
    // Enter in the combo adds no item; the recent lists change only through AddRecentTo and
    // AddRecentTitle.
    ToBox->setInsertPolicy(QComboBox::NoInsert);
    ToBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AddContactButton = FlatButton("ToContact", "Добавить в контакт-лист",
                                  ThemeIcon("contact-new", QStyle::SP_FileDialogNewFolder), this, false);
    ContactsButton = FlatButton("ContactButton", "Контакт-лист",
                                ThemeIcon("x-office-address-book", QStyle::SP_DirHomeIcon), this, false);
    TitleBox = new QComboBox(this);
    TitleBox->setObjectName("Title");
    TitleBox->setEditable(true);
    TitleBox->setInsertPolicy(QComboBox::NoInsert);
    TitleBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ToLabel->setBuddy(ToBox);
    TitleLabel->setBuddy(TitleBox);
    fields->addWidget(ToLabel, 0, 0);
    fields->addWidget(ToBox, 0, 1);
    fields->addWidget(AddContactButton, 0, 2);
    fields->addWidget(ContactsButton, 0, 3);
    fields->addWidget(TitleLabel, 1, 0);
    // The subject spans columns 1 to 3, under the recipient and both contact buttons.
    fields->addWidget(TitleBox, 1, 1, 1, 3);
    fields->setColumnStretch(1, 1);
    layout->addLayout(fields);

    MessageEdit = new QPlainTextEdit(this);
    MessageEdit->setObjectName("Message");
    MessageEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next widget instead of inserting a tab character.
    MessageEdit->setTabChangesFocus(true);
    // Lets eventFilter see the text gaining focus, which is when MessageEnter applies the
    // templates.
    MessageEdit->installEventFilter(this);
    AttachSpellCheck(MessageEdit->document());
    MessageEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MessageEdit, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupSpellMenu(MessageEdit, pos); });
    layout->addWidget(MessageEdit, 1);
    RecoveryLine = new QLabel(this);
    RecoveryLine->setObjectName("RecoveryLine");
    layout->addWidget(RecoveryLine);
    // The keeper reports failed writes of the recovery file in this line.
    Recovery->ShowFailuresIn(RecoveryLine);

    // Recipient, subject, text; the flat buttons take no focus, so they are not in this order.
    setTabOrder(ToBox, TitleBox);
    setTabOrder(TitleBox, MessageEdit);

    connect(SendButton, &QToolButton::clicked, this, &TKMailLetterWin::SendButtonClick);
    connect(SaveButton, &QToolButton::clicked, this, &TKMailLetterWin::SaveButtonClick);
    connect(CancelButton, &QToolButton::clicked, this, &TKMailLetterWin::CancelButtonClick);
    connect(ContactsButton, &QToolButton::clicked, this, &TKMailLetterWin::ContactButtonClick);
    connect(AddContactButton, &QToolButton::clicked, this, &TKMailLetterWin::ToContactClick);

    // Ctrl+Enter sends from any field; Esc is the dialog's own cancel.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Two sequences because Ctrl+Return and Ctrl+keypad Enter are different keys. With window
        // context they fire from any field of the dialog.
        auto* send = new QShortcut(keys, this);
        send->setContext(Qt::WindowShortcut);
        connect(send, &QShortcut::activated, this, &TKMailLetterWin::SendButtonClick);
    }

    // The recent lists are filled first, so a given letter's recipient and subject replace the
    // blank edit text FillRecent leaves.
    FillRecent(ToBox, Box.RecentTo);
    FillRecent(TitleBox, Box.RecentTitles);
    if (letter) {
        ToBox->setEditText(ToQt(letter->To));
        TitleBox->setEditText(ToQt(letter->Title));
        Body = letter->Text;
    }
    // For an outgoing letter, IndexOf gives its Outbox position and the text is shown exactly as
    // stored. TemplatesDone stops MessageEnter from adding templates. Clearing the modified mark
    // means closing an unchanged letter asks nothing.
    if (editMode && letter) {
        OutboxIndex = Box.Outbox.IndexOf(letter);
        LetterTime = letter->Time;
        TemplatesDone = true;
        SetLetterText(MessageEdit, LetterTextToQt(letter->Text));
        MessageEdit->document()->setModified(false);
    } else {
        TemplatesDone = false;
        // Templates go in now with the recipient known so far. TemplatesDone stays false, so they
        // are rebuilt from Body once more when the text is first entered.
        ApplyTemplates();
    }
    ToBox->setFocus();
    // Taken after all filling is done, so TakeOver counts only the user's changes as touching the
    // letter.
    OpenedTo = ToBox->currentText();
    OpenedTitle = TitleBox->currentText();

    // From here on the user's changes are kept in a recovery file.
    const auto changed = [this] {
        if (!Filling)
            Recovery->Changed();
    };
    // Connected with Recovery as the context, so these connections end when the keeper is
    // destroyed.
    connect(ToBox, &QComboBox::editTextChanged, Recovery, changed);
    connect(TitleBox, &QComboBox::editTextChanged, Recovery, changed);
    connect(MessageEdit, &QPlainTextEdit::textChanged, Recovery, changed);

    // Centred on the owner's screen, or the primary one without an owner; with no screen the
    // window keeps Qt's placement.
    if (const QScreen* screen = owner ? owner->screen() : QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The accessors read the widgets on every call; nothing is cached.
std::string TKMailLetterWin::ToText() const {
    return FromQt(ToBox->currentText());
}
std::string TKMailLetterWin::TitleText() const {
    return FromQt(TitleBox->currentText());
}
std::string TKMailLetterWin::MessageText() const {
    return LetterTextFromQt(MessageEdit->toPlainText());
}

void TKMailLetterWin::ApplyTemplates() {
    // The free function, not this member, builds the text from the header and footer templates,
    // recipient, login and Body. It returns the text and a caret offset into it.
    const TTemplatedMessage message = ::ApplyTemplates(Params.KMHeader, Params.KMFooter, ToText(), Params.Login, Body);
    // Filling keeps the textChanged that SetLetterText causes from marking the recovery file as
    // changed.
    Filling = true;
    SetLetterText(MessageEdit, LetterTextToQt(message.Text));
    Filling = false;
    // Text put in by the program is no edit of the user's.
    MessageEdit->document()->setModified(false);
    QTextCursor caret = MessageEdit->textCursor();
    // Caret counts positions in the stored text. Converting the prefix up to it and taking its
    // size gives the matching position in the editor, even when conversion changes the length.
    caret.setPosition(static_cast<int>(LetterTextToQt(message.Text.substr(0, message.Caret)).size()));
    MessageEdit->setTextCursor(caret);
}

void TKMailLetterWin::MessageEnter() {
    // Runs once: later focus entries, and the call from done, leave the text alone.
    if (TemplatesDone)
        return;
    ApplyTemplates();
    TemplatesDone = true;
}

bool TKMailLetterWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MessageEdit && event->type() == QEvent::FocusIn)
        MessageEnter();
    // The event is only observed; it still goes on to the editor.
    return QDialog::eventFilter(watched, event);
}

bool TKMailLetterWin::CheckAndRemember() {
    const bool modified = MessageEdit->document()->isModified();
    // The mark is cleared before checking because SendButtonClick then calls done. done would ask
    // the close question while the text is modified, so clearing it lets an accepted close pass
    // straight to Finish.
    MessageEdit->document()->setModified(false);
    // A text of spaces only passes; an empty subject is allowed.
    if (ToBox->currentText().isEmpty() || MessageEdit->toPlainText().isEmpty()) {
        Dialogs::MessageBox(this, Ru(EmptyFieldsText), Ru("Ошибка"), QMessageBox::Warning);
        // The window stays open; a later close still asks, so nothing typed is lost.
        MessageEdit->document()->setModified(modified);
        return false;
    }
    // When the user does not accept the characters, the window stays open with the mark restored,
    // the same as for an empty field.
    if (!Dialogs::AcceptUnknownCharacters(
            this, {ToBox->currentText(), TitleBox->currentText(), MessageEdit->toPlainText()}, windowTitle())) {
        MessageEdit->document()->setModified(modified);
        return false;
    }
    // The recent lists are updated only after both checks pass.
    const std::string to = ToText();
    AddRecentTo(Box.RecentTo, to);
    AddRecentTitle(Box.RecentTitles, TitleText());
    return true;
}

void TKMailLetterWin::SendButtonClick() {
    // Goes through the overridden done, so MessageEnter runs first. The mark CheckAndRemember
    // cleared then lets it close without a question.
    if (CheckAndRemember())
        done(QDialog::Accepted);
}

void TKMailLetterWin::Finish(int result) {
    // Dropped on purpose: nothing is left to recover. A letter handed to the
    // caller keeps its file until the caller has written it (Stored, KeepRecovery).
    if (result != QDialog::Accepted)
        Recovery->Discard();
    // Calls the base done directly, so the close question in the override is not asked again.
    QDialog::done(result);
}

void TKMailLetterWin::Stored() {
    Recovery->Discard();
}

std::string TKMailLetterWin::KeepRecovery() {
    // What the user typed is on disk before the window closes: the letter's own
    // save may still fail or be cut short.
    if (Recovery->Path().empty() || Recovery->Pending())
        Recovery->WriteNow();
    return Recovery->Path();
}

TRecovery TKMailLetterWin::RecoverySnapshot() const {
    TRecovery content;
    content.Kind = TRecovery::rkLetter;
    content.To = ToText();
    content.Title = TitleText();
    content.Text = MessageText();
    // The Outbox index and time let a restored edit go back to the same outgoing letter.
    content.OutboxIndex = OutboxIndex;
    content.LetterTime = LetterTime;
    content.SaveOnly = SaveOnly;
    return content;
}

void TKMailLetterWin::Restore(const TRecovery& content, const std::string& path) {
    // Filling is false here, so these edits reach the keeper as the user's changes.
    ToBox->setEditText(ToQt(content.To));
    TitleBox->setEditText(ToQt(content.Title));
    TemplatesDone = true;
    SetLetterText(MessageEdit, LetterTextToQt(content.Text));
    MessageEdit->document()->setModified(true);
    // The flag is kept from the file, so a letter saved earlier without sending is restored the
    // same way.
    SaveOnly = content.SaveOnly ? 1 : 0;
    Recovery->Adopt(path);
}

std::string TKMailLetterWin::RecoveryPath() const {
    return Recovery->Path();
}

void TKMailLetterWin::SaveButtonClick() {
    // Set before the check and not reset when the check fails.
    SaveOnly = 1;
    SendButtonClick();
}

void TKMailLetterWin::CancelButtonClick() {
    done(QDialog::Rejected);
}

void TKMailLetterWin::done(int result) {
    // Applies the templates first for a letter whose text was never entered. That resets the
    // modified mark, so such a letter closes without asking.
    MessageEnter();
    if (!MessageEdit->document()->isModified()) {
        Finish(result);
        return;
    }
    // Yes saves without sending and closes only if the fields pass. No closes with the caller's
    // result, for Cancel Rejected, which drops the recovery file. Cancel leaves the window open.
    const int answer = Dialogs::MessageBox(this, Ru(ModifiedText), Ru("Закрытие окна"), QMessageBox::Question,
                                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        SaveOnly = 1;
        // When a field is empty the warning was shown and the window stays open.
        if (CheckAndRemember())
            Finish(QDialog::Accepted);
    } else if (answer == QMessageBox::No) {
        Finish(result);
    }
}

void TKMailLetterWin::TakeOver() {
    // The letter counts as touched if the text has changed or either field differs from what it
    // held when the window opened.
    const bool touched = MessageEdit->document()->isModified() || ToBox->currentText() != OpenedTo ||
                         TitleBox->currentText() != OpenedTitle;
    if (!touched) {
        // An untouched letter is not kept, and its recovery file is discarded.
        Finish(QDialog::Rejected);
        return;
    }
    SaveOnly = 1;
    MessageEdit->document()->setModified(false);
    if (!ToBox->currentText().isEmpty())
        AddRecentTo(Box.RecentTo, ToText());
    if (!TitleBox->currentText().isEmpty())
        AddRecentTitle(Box.RecentTitles, TitleText());
    // Even with an empty field: the letter waits in Outbox, unsent, for the user.
    Finish(QDialog::Accepted);
}

void TKMailLetterWin::ContactButtonClick() {
    TContactWin contacts(Box, this);
    // Opens the contacts modally at the button's top-left corner. A Rejected close leaves the
    // recipient as it was.
    contacts.move(ContactsButton->mapToGlobal(QPoint(0, 0)));
    if (contacts.exec() == QDialog::Accepted)
        ToBox->setEditText(ToQt(contacts.Chosen));
}

void TKMailLetterWin::ToContactClick() {
    const std::string to = ToText();
    // An empty recipient is not added; duplicates are left to Contacts.Add.
    if (!to.empty())
        Box.Contacts.Add(to);
}
