/*
 * Builds the read-only letter viewer: a row of tool buttons, a grid of header fields and the
 * letter's text below them. The reply, forward and delete buttons only record a value in Choice
 * and accept the dialog, so the dialog itself changes nothing. The add-sender button keeps the
 * dialog open and adds the sender's login, copied when the dialog was built, to the box's
 * contacts. MarkSearch works on the text view the constructor filled.
 */
#include "ui/mail/kmshowletter.h"

#include "core/mail/kmail.h"
#include "core/text/datetime.h"
#include "ui/common/plaintext.h"
#include "ui/common/qtext.h"
#include "ui/common/searchfield.h"
#include "ui/common/widgetparts.h"
#include "ui/mail/mailcommon.h"
#include "ui/widgets/icons.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Uses the desktop theme's icon of that name when the theme has one; otherwise it uses the style's
// standard pixmap.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

} // namespace

QString TKMShowLetterWin::ShowTime(double time) {
    return ToQt(FormatDateTime("dd.mm.yyyy h:n", time));
}

TKMShowLetterWin::TKMShowLetterWin(const TLetter& letter, TKMailBox& box, QWidget* owner)
    : QDialog(owner)
    , Box(box)
    , Sender(letter.From) {
    setObjectName("KMShowLetterWin");
    setWindowTitle(Ru("Просмотр письма"));
    setWindowIcon(ResourceIcon(IconMail));
    resize(520, 380);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    // Makes one flat tool button and adds it to the row. With NoFocus, clicking it leaves keyboard
    // focus where it was.
    const auto tool = [this, tools](QToolButton*& button, const char* name, const char* hint, const QIcon& icon) {
        button = new QToolButton(this);
        button->setObjectName(name);
        button->setToolTip(Ru(hint));
        button->setIcon(icon);
        button->setIconSize(QSize(20, 20));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        tools->addWidget(button);
    };
    tool(ReplyButton, "SpeedButton1", "Ответить", ThemeIcon("mail-reply-sender", QStyle::SP_ArrowBack));
    tool(ForwardButton, "SpeedButton7", "Переслать письмо", ThemeIcon("mail-forward", QStyle::SP_ArrowForward));
    tool(DeleteButton, "SpeedButton2", "Удалить", ThemeIcon("edit-delete", QStyle::SP_TrashIcon));
    tool(AddSenderButton, "SpeedButton3", "Добавить отправителя в адресную книгу",
         ThemeIcon("contact-new", QStyle::SP_FileDialogNewFolder));
    // The stretch after the buttons keeps them packed at the left edge.
    tools->addStretch(1);
    layout->addLayout(tools);
    connect(ReplyButton, &QToolButton::clicked, this, &TKMShowLetterWin::SpeedButton1Click);
    connect(ForwardButton, &QToolButton::clicked, this, &TKMShowLetterWin::SpeedButton7Click);
    connect(DeleteButton, &QToolButton::clicked, this, &TKMShowLetterWin::SpeedButton2Click);
    connect(AddSenderButton, &QToolButton::clicked, this, &TKMShowLetterWin::SpeedButton3Click);

    auto* header = new QGridLayout;
    header->setHorizontalSpacing(6);
    header->setVerticalSpacing(0);
    ToField = ReadOnlyField("UserTo", ToQt(letter.To), this);
    FromField = ReadOnlyField("UserFrom", ToQt(letter.From), this);
    TitleField = ReadOnlyField("Title", ToQt(letter.Title), this);
    TimeSentField = ReadOnlyField("TimeSent", ShowTime(letter.TimeSent), this);
    TimeField = ReadOnlyField("Time", ShowTime(letter.Time), this);
    header->addWidget(FieldLabel("Кому:", this), 0, 0);
    header->addWidget(ToField, 0, 1);
    header->addWidget(FieldLabel("Написано:", this), 0, 2);
    header->addWidget(TimeSentField, 0, 3);
    header->addWidget(FieldLabel("От кого:", this), 1, 0);
    header->addWidget(FromField, 1, 1);
    header->addWidget(FieldLabel("Получено:", this), 1, 2);
    header->addWidget(TimeField, 1, 3);
    header->addWidget(FieldLabel("Тема:", this), 2, 0);
    // The subject spans columns 1 to 3. Column 1 alone stretches, so the To and From fields take
    // any extra width while both time fields stay fixed.
    header->addWidget(TitleField, 2, 1, 1, 3);
    header->setColumnStretch(1, 1);
    // Both time fields get the width of the padded form plus 8 pixels. ShowTime's unpadded hour
    // and minute never give more characters than that, so any date fits.
    const int timeWidth = TimeField->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + 8;
    TimeSentField->setFixedWidth(timeWidth);
    TimeField->setFixedWidth(timeWidth);
    layout->addLayout(header);

    MessageView = new QPlainTextEdit(this);
    MessageView->setObjectName("Message");
    MessageView->setReadOnly(true);
    // With the scroll bar always shown, the text width does not change when a longer text needs
    // scrolling.
    MessageView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetLetterText(MessageView, LetterTextToQt(letter.Text));
    layout->addWidget(MessageView, 1);

    // Closing the dialog without pressing one of the three buttons leaves ChoiceNone.
    Choice = ChoiceNone;
}

void TKMShowLetterWin::MarkSearch(const TSearchQuery& query) {
    MarkMatches(MessageView, query);
}

void TKMShowLetterWin::SpeedButton1Click() {
    // Choice is set before accept(), so it already holds the answer when the dialog's modal run
    // returns.
    Choice = ChoiceReply;
    accept();
}

void TKMShowLetterWin::SpeedButton7Click() {
    Choice = ChoiceForward;
    accept();
}

void TKMShowLetterWin::SpeedButton2Click() {
    Choice = ChoiceDelete;
    accept();
}

// The field is read-only: its text is the sender's login, kept here as stored.
void TKMShowLetterWin::SpeedButton3Click() {
    // The dialog stays open after this, so the user can still pick reply, forward or delete.
    Box.Contacts.Add(Sender);
}
