/*
 * A dialog that edits one entry of a TPostList: either a new entry, or a stored one reached
 * through an iterator. The shared constructor builds the form and a recovery keeper, and the two
 * public constructors fill the fields before WatchChanges connects them, so loading alone never
 * sets Touched. ApplyClick checks the fields and calls Store, which writes each field back through
 * the Kept helpers, saves the list and drops the recovery file; it then posts MSG_POSTS_CHANGED,
 * and also MSG_SEND_POSTS when sending was asked for. Every other close goes through done(), which
 * asks the user when there are changes. TakeOver stores without asking, while Abandon and
 * KeepRecovery leave the recovery file in place.
 */
#include "ui/entries/newpost.h"

#include "core/entries/entrylimits.h"
#include "core/net/request.h"
#include "core/settings/params.h"
#include "core/workers/host.h"
#include "ui/common/caption.h"
#include "ui/common/dialogs.h"
#include "ui/common/qpath.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/recoverykeeper.h"
#include "ui/common/spellcheck.h"
#include "ui/entries/entrycodes.h"
#include "ui/entries/keptfields.h"
#include "ui/entries/music.h"
#include "ui/entries/richedit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

namespace {

const QString BoxCaption = ProgramTitle();

// Falls back to the home folder when the pictures location is empty or is not an existing folder.
QString PicturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

} // namespace

// A replaceable source for "Определить" and for new entries; when it is empty, the music field is
// left blank.
std::function<QString()> TWinNewPost::MusicSource = [] { return GetCurrentMusic(); };

// PNG too: pictures on Linux desktops are mostly PNG, and the service takes any picture.
const char* const TWinNewPost::AttachFilter = "All (*.gif *.jpg *.jpeg *.png);;JPEG Image File (*.jpg *.jpeg);;"
                                              "GIF Image File (*.gif);;PNG Image File (*.png)";

// PostPosition == Posts.end() means that no stored entry is being edited yet. BuildForm runs
// before the keeper is made because the keeper's snapshot reads the widgets.
TWinNewPost::TWinNewPost(QWidget* owner, TPostList& posts, const TMyParams& params, Host& host, bool editMode)
    : QDialog(owner)
    , EditMode(editMode)
    , PostPosition(posts.end())
    , Posts(posts)
    , Params(params)
    , TheHost(host) {
    BuildForm();
    Recovery = new TRecoveryKeeper(
        Params.Login, [this] { return RecoverySnapshot(); }, this);
    Recovery->ShowFailuresIn(RecoveryLine);
}

// AttachFileClick sets the file name field to match the unchecked box, because an unchanged box
// emits no toggled signal.
TWinNewPost::TWinNewPost(QWidget* owner, TPostList& posts, const TMyParams& params, Host& host)
    : TWinNewPost(owner, posts, params, host, false) {
    AttachFileClick();
    // The music field is filled before WatchChanges, so the detected track alone does not count as
    // a change.
    MusicEdit->setText(MusicSource ? MusicSource() : QString());
    WatchChanges();
}

// position must point to an entry in posts, because it is dereferenced at once.
TWinNewPost::TWinNewPost(QWidget* owner, TPostList& posts, TPostList::iterator position, const TMyParams& params,
                         Host& host)
    : TWinNewPost(owner, posts, params, host, true) {
    PostPosition = position;
    DeleteButton->show();
    const TPost& entry = *position;
    // The title is shown whole even when it is longer than the limit, so an untouched title is
    // written back unchanged.
    ShowStoredTitle(*TitleEdit, entry.Title, MaxEntryTitleLength);
    CodesToEditor(entry.Text);
    PrivateCheck->setChecked(entry.Private);
    NotSendCheck->setChecked(entry.NotSend);
    NoCommentsCheck->setChecked(entry.NoComments);
    AttachCheck->setChecked(entry.AttachFile);
    AttachNameEdit->setText(PathToQt(entry.AttachName));
    // setChecked emits no toggled signal when the box is already in that state, so the enabled
    // state of the name field is set here explicitly.
    AttachFileClick();
    MusicEdit->setText(ToQt(entry.CurrentMusic));
    WatchChanges();
}

// The connections use Recovery as their context, so they end when the keeper is destroyed.
void TWinNewPost::WatchChanges() {
    const auto changed = [this] {
        Touched = true;
        Recovery->Changed();
    };
    // textChanged also comes with a change of style only.
    connect(TextEditor, &QTextEdit::textChanged, Recovery, changed);
    for (QLineEdit* edit : {TitleEdit, AttachNameEdit, MusicEdit})
        connect(edit, &QLineEdit::textChanged, Recovery, changed);
    for (QCheckBox* check : {PrivateCheck, NotSendCheck, NoCommentsCheck, AttachCheck})
        connect(check, &QCheckBox::toggled, Recovery, changed);
}

// A new entry is compared against a default TPost, so its fields are converted from what they
// show. PostId keeps its default value in that case.
TRecovery TWinNewPost::RecoverySnapshot() const {
    TRecovery content;
    content.Kind = TRecovery::rkEntry;
    TPost stored;
    {
        if (PostPosition != Posts.end()) {
            stored = *PostPosition;
            content.PostId = stored.Id;
        }
    }
    content.Title = KeptText(TitleEdit->text(), stored.Title);
    content.Text = KeptCodes(*TextEditor->document(), stored.Text);
    content.Private = PrivateCheck->isChecked();
    content.NotSend = NotSendCheck->isChecked();
    content.NoComments = NoCommentsCheck->isChecked();
    content.AttachFile = AttachCheck->isChecked();
    content.AttachName = KeptPath(AttachNameEdit->text(), stored.AttachName);
    content.CurrentMusic = KeptText(MusicEdit->text(), stored.CurrentMusic);
    return content;
}

// Fills the fields from a recovery file, then Adopt takes over the file at path.
void TWinNewPost::Restore(const TRecovery& content, const std::string& path) {
    ShowStoredTitle(*TitleEdit, content.Title, MaxEntryTitleLength);
    CodesToEditor(content.Text);
    PrivateCheck->setChecked(content.Private);
    NotSendCheck->setChecked(content.NotSend);
    NoCommentsCheck->setChecked(content.NoComments);
    AttachCheck->setChecked(content.AttachFile);
    AttachNameEdit->setText(PathToQt(content.AttachName));
    AttachFileClick();
    MusicEdit->setText(ToQt(content.CurrentMusic));
    Recovery->Adopt(path);
    // Only in the recovery file so far: closing asks before it is dropped.
    Touched = true;
}

std::string TWinNewPost::RecoveryPath() const {
    return Recovery->Path();
}

// Escape, Cancel, the window's close button and accept all end here. Accepted and Leaving closes
// pass straight through. An untouched window drops its recovery file, and a touched one asks
// Yes/No/Cancel; Cancel leaves the window open.
void TWinNewPost::done(int result) {
    // "Готово" and "Удалить" have stored or dropped what the window held.
    if (result == QDialog::Accepted || Leaving) {
        QDialog::done(result);
        return;
    }
    if (!Touched) {
        Recovery->Discard();
        QDialog::done(result);
        return;
    }
    const int answer = Dialogs::MessageBox(this, Ru(ModifiedText), Ru("Закрытие окна"), QMessageBox::Question,
                                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // Yes goes through ApplyClick, which calls accept on success, so done runs again, this time
    // with Accepted.
    if (answer == QMessageBox::Yes) {
        // Stored as by "Готово"; a refused text or a failed save keeps the window open.
        ApplyClick();
    } else if (answer == QMessageBox::No) {
        Recovery->Discard();
        QDialog::done(result);
    }
}

// Flush writes the file now. Defer registers its path under rkEntry, and the next successful Store
// in any editor window removes it through RemoveDeferred.
void TWinNewPost::KeepRecovery() {
    // In the store's memory only: the recovery file, up to date, stays until
    // user.bin is written.
    Recovery->Flush();
    TRecoveryKeeper::Defer(Recovery->Path(), TRecovery::rkEntry);
}

// Leaving is set before reject, so done neither asks nor discards the file that was just flushed.
void TWinNewPost::Abandon() {
    // What the window holds goes nowhere but the recovery file, which stays.
    Recovery->Flush();
    Leaving = true;
    reject();
}

// Object names follow the designer names. Event filters are installed after every child is
// created, so a widget added later does not get one.
void TWinNewPost::BuildForm() {
    setObjectName("WinNewPost");
    setWindowTitle(Ru("Редактирование записи"));
    setMinimumSize(460, 250);
    resize(560, 440);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QWidget(this);
    top->setObjectName("TopPanel");
    top->setFixedHeight(36);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(6, 4, 6, 4);
    topLayout->setSpacing(4);
    auto* titleLabel = new QLabel(Ru("Заголовок:"), top);
    titleLabel->setObjectName("Label1");
    TitleEdit = new QLineEdit(top);
    TitleEdit->setObjectName("Title");
    // ShowStoredTitle widens this limit for a stored title that is longer.
    TitleEdit->setMaxLength(MaxEntryTitleLength);
    titleLabel->setBuddy(TitleEdit);
    // NoFocus keeps the focus and the selection in the editor when a style button is clicked.
    const auto styleButton = [top](QToolButton*& button, const char* name, const char* glyph,
                                   const std::function<void(QFont&)>& style, const char* tip) {
        button = new QToolButton(top);
        button->setObjectName(name);
        button->setText(QString::fromLatin1(glyph));
        QFont font = button->font();
        style(font);
        button->setFont(font);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(26, 26);
        button->setToolTip(Ru(tip));
    };
    styleButton(
        BoldButton, "BtnBold", "B", [](QFont& f) { f.setBold(true); }, "Полужирный");
    styleButton(
        ItalicButton, "BtnItalic", "I", [](QFont& f) { f.setItalic(true); }, "Курсив");
    styleButton(
        UnderlineButton, "BtnUnderline", "U", [](QFont& f) { f.setUnderline(true); }, "Подчёркнутый");
    CounterLabel = new QLabel(top);
    CounterLabel->setObjectName("TextSize");
    CounterLabel->setMinimumWidth(150);
    CounterLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    topLayout->addWidget(titleLabel);
    topLayout->addWidget(TitleEdit, 1);
    topLayout->addSpacing(6);
    topLayout->addWidget(BoldButton);
    topLayout->addWidget(ItalicButton);
    topLayout->addWidget(UnderlineButton);
    topLayout->addWidget(CounterLabel);
    layout->addWidget(top);

    TextEditor = new TRichEdit(this);
    TextEditor->setObjectName("Editor");
    TextEditor->MaxLength = MaxEntryTextLength;
    TextEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    AttachSpellCheck(TextEditor->document());
    auto* editorBox = new QWidget(this);
    auto* editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(6, 0, 6, 0);
    editorLayout->addWidget(TextEditor);
    layout->addWidget(editorBox, 1);
    RecoveryLine = new QLabel(this);
    RecoveryLine->setObjectName("RecoveryLine");
    RecoveryLine->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(RecoveryLine);

    auto* bottom = new QWidget(this);
    bottom->setObjectName("BottomPanel");
    bottom->setMinimumHeight(142);
    auto* grid = new QGridLayout(bottom);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    AttachCheck = new QCheckBox(Ru("Вложить файл:"), bottom);
    AttachCheck->setObjectName("AttachFile");
    AttachNameEdit = new QLineEdit(bottom);
    AttachNameEdit->setObjectName("AttachName");
    BrowseButton = new QPushButton(Ru("Обзор..."), bottom);
    BrowseButton->setObjectName("Browse");
    auto* musicLabel = new QLabel(QStringLiteral("Current music:"), bottom);
    musicLabel->setObjectName("Label2");
    MusicEdit = new QLineEdit(bottom);
    MusicEdit->setObjectName("CurrentMusic");
    musicLabel->setBuddy(MusicEdit);
    DetectMusicButton = new QPushButton(Ru("Определить"), bottom);
    DetectMusicButton->setObjectName("DetectMusic");
    grid->addWidget(AttachCheck, 0, 0);
    grid->addWidget(AttachNameEdit, 0, 1);
    grid->addWidget(BrowseButton, 0, 2);
    grid->addWidget(musicLabel, 1, 0);
    grid->addWidget(MusicEdit, 1, 1);
    grid->addWidget(DetectMusicButton, 1, 2);
    grid->setColumnStretch(1, 1);

    // The flags in two columns, so that the window keeps its narrow minimum width.
    auto* flags = new QGridLayout;
    flags->setHorizontalSpacing(12);
    flags->setVerticalSpacing(2);
    const auto check = [bottom, flags](QCheckBox*& box, const char* name, const char* caption, int row, int column) {
        box = new QCheckBox(Ru(caption), bottom);
        box->setObjectName(name);
        flags->addWidget(box, row, column);
    };
    check(PrivateCheck, "Private", "Закрытая запись", 0, 0);
    check(NoCommentsCheck, "NoComments", "Без комментариев", 0, 1);
    // SendImmediately is not part of the entry or the recovery snapshot; only ApplyClick reads it.
    check(SendImmediatelyCheck, "SendImmediately", "Отправить немедленно", 1, 0);
    check(NotSendCheck, "NotSend", "Не отправлять", 1, 1);
    flags->setColumnStretch(2, 1);
    grid->addLayout(flags, 2, 0, 1, 3);

    auto* buttons = new QHBoxLayout;
    DeleteButton = new QPushButton(Ru("Удалить"), bottom);
    DeleteButton->setObjectName("Delete");
    // Without auto-default, a focused Delete or Cancel does not take Enter away from the default
    // Apply button.
    DeleteButton->setAutoDefault(false);
    // Only the edit constructor shows this button.
    DeleteButton->hide();
    CancelButton = new QPushButton(Ru("Отмена"), bottom);
    CancelButton->setObjectName("Button2");
    CancelButton->setAutoDefault(false);
    ApplyButton = new QPushButton(Ru("Готово"), bottom);
    ApplyButton->setObjectName("Apply");
    ApplyButton->setDefault(true);
    buttons->addWidget(DeleteButton);
    buttons->addStretch(1);
    buttons->addWidget(CancelButton);
    buttons->addWidget(ApplyButton);
    grid->addLayout(buttons, 3, 0, 1, 3);
    layout->addWidget(bottom);

    // Qt's own captions of a text editor's menu, so its translation applies.
    const auto action = [this](QAction*& act, const char* name, const char* caption) {
        act = new QAction(QCoreApplication::translate("QWidgetTextControl", caption), this);
        act->setObjectName(name);
    };
    action(UndoAction, "UndoAct", "&Undo");
    action(RedoAction, "RedoAct", "&Redo");
    action(CutAction, "CutAct", "Cu&t");
    action(CopyAction, "CopyAct", "&Copy");
    action(PasteAction, "PasteAct", "&Paste");
    action(DeleteAction, "DeleteAct", "Delete");
    action(SelectAllAction, "SelectAllAct", "Select All");
    EditMenu = new QMenu(this);
    EditMenu->setObjectName("EditMenu");
    EditMenu->addAction(UndoAction);
    EditMenu->addAction(RedoAction);
    EditMenu->addSeparator();
    EditMenu->addAction(CutAction);
    EditMenu->addAction(CopyAction);
    EditMenu->addAction(PasteAction);
    EditMenu->addAction(DeleteAction);
    EditMenu->addSeparator();
    EditMenu->addAction(SelectAllAction);

    connect(UndoAction, &QAction::triggered, TextEditor, &QTextEdit::undo);
    connect(RedoAction, &QAction::triggered, TextEditor, &QTextEdit::redo);
    connect(CutAction, &QAction::triggered, TextEditor, &QTextEdit::cut);
    connect(CopyAction, &QAction::triggered, TextEditor, &QTextEdit::copy);
    connect(PasteAction, &QAction::triggered, TextEditor, &QTextEdit::paste);
    // The selection is removed through the cursor, so the deletion can be undone.
    connect(DeleteAction, &QAction::triggered, this, [this] {
        QTextCursor cursor = TextEditor->textCursor();
        cursor.removeSelectedText();
        TextEditor->setTextCursor(cursor);
    });
    connect(SelectAllAction, &QAction::triggered, TextEditor, &QTextEdit::selectAll);
    connect(EditMenu, &QMenu::aboutToShow, this, &TWinNewPost::EditorActionsUpdate);
    connect(TextEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        EditorActionsUpdate();
        // A suggestion is allowed only while the counted length stays within MaxLength. At 1000 of
        // 1000, replacing "cat" with "kitten" gives 1003 and is refused.
        PopupSpellMenu(TextEditor, pos, EditMenu, [this](const QString& word, const QString& replacement) {
            return EditorLength(*TextEditor->document()) - CountedLength(word) + CountedLength(replacement) <=
                   TextEditor->MaxLength;
        });
    });
    // The counter is updated on every change, including style-only changes.
    connect(TextEditor, &QTextEdit::textChanged, this, &TWinNewPost::TextChange);
    connect(TextEditor, &QTextEdit::selectionChanged, this, &TWinNewPost::EditorActionsUpdate);
    // Both a cursor move and a format change bring the style buttons in line with the format at
    // the cursor.
    connect(TextEditor, &QTextEdit::cursorPositionChanged, this, &TWinNewPost::EditorSelectionChange);
    connect(TextEditor, &QTextEdit::currentCharFormatChanged, this, &TWinNewPost::EditorSelectionChange);
    // The clipboard may be null; when there is one, Paste follows whether it holds text.
    if (QClipboard* clipboard = QApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &TWinNewPost::EditorActionsUpdate);
    connect(BoldButton, &QToolButton::clicked, this, &TWinNewPost::BtnBoldClick);
    connect(ItalicButton, &QToolButton::clicked, this, &TWinNewPost::BtnItalicClick);
    connect(UnderlineButton, &QToolButton::clicked, this, &TWinNewPost::BtnUnderlineClick);
    // The usual keys of a text editor toggle the styles as the buttons do.
    for (const auto& [button, key] : {std::pair<QToolButton*, QKeySequence>{BoldButton, QKeySequence::Bold},
                                      {ItalicButton, QKeySequence::Italic},
                                      {UnderlineButton, QKeySequence::Underline}}) {
        auto* shortcut = new QShortcut(key, this);
        // click() toggles the button before clicked is emitted, so the Btn handlers read the new
        // checked state.
        connect(shortcut, &QShortcut::activated, button, &QToolButton::click);
    }
    connect(AttachCheck, &QCheckBox::toggled, this, &TWinNewPost::AttachFileClick);
    connect(BrowseButton, &QPushButton::clicked, this, &TWinNewPost::BrowseClick);
    connect(DetectMusicButton, &QPushButton::clicked, this, &TWinNewPost::DetectMusicClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TWinNewPost::DeleteClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ApplyButton, &QPushButton::clicked, this, &TWinNewPost::ApplyClick);

    // The form sees keys before its controls.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    // Sets the starting enabled state of the edit actions before any signal arrives.
    EditorActionsUpdate();
    TitleEdit->setFocus();
}

bool TWinNewPost::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses for this dialog or one of its descendants are handled. Escape needs no
    // modifier, while Enter only needs Ctrl to be among the modifiers.
    if (event->type() == QEvent::KeyPress && (watched == this || isAncestorOf(qobject_cast<QWidget*>(watched)))) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            reject();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            ApplyClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::string TWinNewPost::EditorToCodes() const {
    return FromQt(::EditorToCodes(*TextEditor->document()));
}

void TWinNewPost::CodesToEditor(const std::string& codes) {
    ::CodesToEditor(*TextEditor->document(), ToQt(codes));
    // A fresh cursor at the start of the document replaces the old one, so no selection or old
    // position remains.
    TextEditor->setTextCursor(QTextCursor(TextEditor->document()));
}

// A new entry is added on the first Store, and PostPosition keeps pointing at it, so a retry after
// a failed save writes that same entry. When Save throws, the two lines that remove recovery files
// are not reached, so the file remains.
void TWinNewPost::Store() {
    // EditMode is needed because DeleteClick also sets PostPosition to end(), and an edit window
    // must never add an entry.
    if (!EditMode && PostPosition == Posts.end())
        PostPosition = Posts.Add(TPost());
    // The Kept helpers compare each field with the entry's current bytes, which are the bytes the
    // edit constructor showed.
    TPost& entry = *PostPosition;
    entry.Title = KeptText(TitleEdit->text(), entry.Title);
    entry.Text = KeptCodes(*TextEditor->document(), entry.Text);
    entry.Private = PrivateCheck->isChecked();
    entry.NotSend = NotSendCheck->isChecked();
    entry.AttachFile = AttachCheck->isChecked();
    entry.NoComments = NoCommentsCheck->isChecked();
    entry.AttachName = KeptPath(AttachNameEdit->text(), entry.AttachName);
    entry.CurrentMusic = KeptText(MusicEdit->text(), entry.CurrentMusic);
    Posts.Save();
    // In user.bin now, whoever closes the window afterwards; so is every entry
    // whose own save failed earlier.
    Recovery->Discard();
    TRecoveryKeeper::RemoveDeferred(TRecovery::rkEntry);
}

void TWinNewPost::ApplyClick() {
    if (TextEditor->document()->isEmpty()) {
        Dialogs::MessageBox(this, Ru("Вы забыли ввести текст записи"), BoxCaption, QMessageBox::Warning);
        return;
    }
    // The stored attachment bytes, or empty for a new entry; an unchanged path keeps its exact
    // bytes.
    const std::string stored = PostPosition == Posts.end() ? std::string() : PostPosition->AttachName;
    const std::string attachment = KeptPath(AttachNameEdit->text(), stored);
    // The name check comes before the existence and size check, and both apply only while the box
    // is ticked.
    if (AttachCheck->isChecked() && !IsSendableFileName(attachment)) {
        Dialogs::MessageBox(this, ToQt(UnsendableFileNameText(attachment)), BoxCaption, QMessageBox::Warning);
        return;
    }
    if (AttachCheck->isChecked() && !TPostList::CheckAttachment(attachment)) {
        Dialogs::MessageBox(this,
                            Ru("Вложенный файл не найден по указанному пути или его размер превышает ограничение в ") +
                                QString::number(TPostList::MaxAttachmentSize / 1000) + Ru(" кб"),
                            BoxCaption, QMessageBox::Warning);
        return;
    }
    // When the user declines here, the window stays open with nothing stored.
    if (!Dialogs::AcceptUnknownCharacters(this, {TitleEdit->text(), TextEditor->toPlainText(), MusicEdit->text()},
                                          BoxCaption))
        return;
    // A failed save leaves the window open; a new entry is then already in the
    // store, and the next "Готово" writes that same entry again.
    if (!QtHost::Guarded(this, [this] { Store(); })) {
        KeepRecovery();
        return;
    }
    // Read after Store, when PostPosition is sure to point at the stored entry, including a new
    // one.
    const std::int32_t id = PostPosition->Id;
    TheHost.Post(MSG_POSTS_CHANGED, 0);
    // Either the box on this form or the user's setting sends the entry.
    if (SendImmediatelyCheck->isChecked() || Params.SendImmediately)
        TheHost.Post(MSG_SEND_POSTS, id);
    accept();
}

// Stores without any question. Edit mode never stores an empty text, and a new entry is dropped
// only when both its text and its title are empty, so a new entry with only a title is stored.
void TWinNewPost::TakeOver() {
    const bool noText = TextEditor->document()->isEmpty();
    if (noText && (EditMode || TitleEdit->text().isEmpty())) {
        // An empty text never replaces a stored one; what else was changed
        // stays in the recovery file for the user to decide.
        if (EditMode && Touched) {
            Abandon();
            return;
        }
        Recovery->Discard();
        Leaving = true;
        reject();
        return;
    }
    try {
        Store();
        TheHost.Post(MSG_POSTS_CHANGED, 0);
        accept();
    } catch (const std::exception& e) {
        // Nobody is there to read a box: the window stays open with everything
        // as typed, and its recovery file is brought up to date for the next start.
        std::fprintf(stderr, "quorvel: %s\n", qPrintable(ToQt(e.what())));
        KeepRecovery();
    }
}

// The Delete button is shown only in edit mode, and this check also covers any other call.
void TWinNewPost::DeleteClick() {
    if (!EditMode)
        return;
    {
        Posts.Erase(PostPosition);
        // PostPosition is reset, so that nothing reads the erased position and Store cannot write
        // to it.
        PostPosition = Posts.end();
    }
    // The entry is gone from memory whether or not the file could be written:
    // the window closes either way, as it has nothing left to edit.
    QtHost::Guarded(this, [this] { Posts.Save(); });
    // The entry is dropped on purpose: so are its unsaved changes.
    Recovery->Discard();
    TheHost.Post(MSG_POSTS_CHANGED, 0);
    // accept makes done pass straight through.
    accept();
}

void TWinNewPost::TextChange() {
    // Counts each line break as two, as the limit does.
    CounterLabel->setText(QString::number(EditorLength(*TextEditor->document())) + Ru(" символов из ") +
                          QString::number(MaxEntryTextLength));
}

void TWinNewPost::EditorSelectionChange() {
    const QTextCharFormat format = TextEditor->currentCharFormat();
    BoldButton->setChecked(IsBold(format));
    ItalicButton->setChecked(format.fontItalic());
    UnderlineButton->setChecked(format.fontUnderline());
}

// The format carries only the one property, so merging it leaves the other styles alone. It
// applies to the selection, or to what is typed next when there is no selection.
void TWinNewPost::ApplyStyle(QToolButton* button, const std::function<void(QTextCharFormat&, bool)>& set) {
    QTextCharFormat format;
    set(format, button->isChecked());
    TextEditor->mergeCurrentCharFormat(format);
}

void TWinNewPost::BtnBoldClick() {
    // Turning bold off sets Normal weight, which IsBold does not count as bold.
    ApplyStyle(BoldButton, [](QTextCharFormat& f, bool on) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
}

void TWinNewPost::BtnItalicClick() {
    ApplyStyle(ItalicButton, [](QTextCharFormat& f, bool on) { f.setFontItalic(on); });
}

void TWinNewPost::BtnUnderlineClick() {
    ApplyStyle(UnderlineButton, [](QTextCharFormat& f, bool on) { f.setFontUnderline(on); });
}

// The name field can be edited only while the box is ticked; its text is kept either way.
void TWinNewPost::AttachFileClick() {
    AttachNameEdit->setEnabled(AttachCheck->isChecked());
}

void TWinNewPost::BrowseClick() {
    const QString current = AttachNameEdit->text();
    // The user's pictures, not wherever the program was started.
    const QString folder = current.isEmpty() ? PicturesFolder() : QFileInfo(current).absolutePath();
    const QString path = Dialogs::OpenFileName(this, Ru("Обзор"), folder, QString::fromLatin1(AttachFilter));
    if (path.isEmpty())
        return;
    // The path is stored absolute, and choosing a file ticks the box.
    AttachNameEdit->setText(QFileInfo(path).absoluteFilePath());
    AttachCheck->setChecked(true);
    AttachFileClick();
}

void TWinNewPost::DetectMusicClick() {
    MusicEdit->setText(MusicSource ? MusicSource() : QString());
}

// Called on selection, clipboard and menu changes, so the menu always matches the state of the
// editor when it appears.
void TWinNewPost::EditorActionsUpdate() {
    const bool selection = TextEditor->textCursor().hasSelection();
    UndoAction->setEnabled(TextEditor->document()->isUndoAvailable());
    RedoAction->setEnabled(TextEditor->document()->isRedoAvailable());
    CutAction->setEnabled(selection);
    CopyAction->setEnabled(selection);
    DeleteAction->setEnabled(selection);
    const QClipboard* clipboard = QApplication::clipboard();
    // Paste is enabled only for plain text on the clipboard.
    PasteAction->setEnabled(clipboard && !clipboard->text().isEmpty());
    SelectAllAction->setEnabled(!TextEditor->document()->isEmpty());
}
