#include "ui/entries/newpost.h"

#include "core/settings/params.h"
#include "core/workers/host.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/entries/music.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

namespace {

const QString BoxCaption = QStringLiteral("Quorvel v.1");

bool IsBold(const QTextCharFormat& format) {
    return format.fontWeight() >= QFont::DemiBold;
}

bool IsLineBreak(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

// Characters of text as the limit counts them.
int CountedLength(const QString& text) {
    int length = 0;
    for (const QChar c : text)
        length += IsLineBreak(c) ? 2 : 1;
    return length;
}

// The longest start of text (line breaks already "\n") that fits into room.
QString Fit(const QString& text, int room) {
    int used = 0;
    int i = 0;
    for (; i < text.size(); ++i) {
        const int cost = text.at(i) == QLatin1Char('\n') ? 2 : 1;
        if (used + cost > room)
            break;
        used += cost;
    }
    return text.left(i);
}

QString StoredPath(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}
std::string PathBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

enum TStyle { sBold, sUnderline, sItalic };

struct TCode {
    const char* Text;
    TStyle Style;
    bool Opening;
};

// In the order they are tested.
constexpr TCode Codes[] = {{"[B]", sBold, true},        {"[/B]", sBold, false}, {"[U]", sUnderline, true},
                           {"[/U]", sUnderline, false}, {"[I]", sItalic, true}, {"[/I]", sItalic, false}};

struct TRange {
    int Start = 0;
    int End = 0;
};

struct TStyleRanges {
    std::vector<TRange> Complete;
    bool Open = false;
    int Start = 0;
};

} // namespace

// ---------------------------------------------------------------- conversions

QString EditorToCodes(const QTextDocument& document) {
    QString out;
    out.reserve(document.characterCount() + 64);
    bool bold = false;
    bool italic = false;
    bool underline = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            out += QLatin1String("\r\n");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const bool b = IsBold(format);
            const bool i = format.fontItalic();
            const bool u = format.fontUnderline();
            for (const QChar c : fragment.text()) {
                if (IsLineBreak(c)) {
                    out += QLatin1String("\r\n");
                    continue;
                }
                if (c == QChar::ObjectReplacementCharacter)
                    continue; // a picture or other object: an entry text cannot hold it
                if (b && !bold) {
                    out += QLatin1String("[B]");
                    bold = true;
                }
                if (i && !italic) {
                    out += QLatin1String("[I]");
                    italic = true;
                }
                if (u && !underline) {
                    out += QLatin1String("[U]");
                    underline = true;
                }
                if (underline && !u) {
                    out += QLatin1String("[/U]");
                    underline = false;
                }
                if (italic && !i) {
                    out += QLatin1String("[/I]");
                    italic = false;
                }
                if (bold && !b) {
                    out += QLatin1String("[/B]");
                    bold = false;
                }
                out += c;
            }
        }
    }
    if (bold)
        out += QLatin1String("[/B]");
    if (italic)
        out += QLatin1String("[/I]");
    if (underline)
        out += QLatin1String("[/U]");
    return out;
}

void CodesToEditor(QTextDocument& document, const QString& codes) {
    TStyleRanges ranges[3];
    // Plain positions count CR and LF apart; the document holds a line break as
    // one separator. position[n] is the document position of plain position n.
    std::vector<int> position;
    position.reserve(codes.size() + 1);
    QString text;
    text.reserve(codes.size());
    bool afterCr = false;
    int i = 0;
    while (i < codes.size()) {
        const TCode* code = nullptr;
        if (codes.at(i) == QLatin1Char('[')) {
            for (const TCode& candidate : Codes) {
                const QLatin1String mark(candidate.Text);
                if (QStringView(codes).mid(i, mark.size()).compare(mark, Qt::CaseInsensitive) == 0) {
                    code = &candidate;
                    break;
                }
            }
        }
        const int n = static_cast<int>(position.size());
        if (code) {
            TStyleRanges& style = ranges[code->Style];
            if (code->Opening) {
                style.Open = true;
                style.Start = n;
            } else if (style.Open) {
                style.Complete.push_back({style.Start, n});
                style.Open = false;
            }
            i += static_cast<int>(std::char_traits<char>::length(code->Text));
            continue;
        }
        const QChar c = codes.at(i++);
        position.push_back(static_cast<int>(text.size()));
        if (c == QLatin1Char('\n') && afterCr) {
            // the LF of a CR LF pair: the separator is already there
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            text += QLatin1Char('\n');
        } else {
            text += c;
        }
        afterCr = c == QLatin1Char('\r');
    }
    position.push_back(static_cast<int>(text.size()));

    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.setPlainText(text);
    QTextCursor cursor(&document);
    const auto apply = [&](const TStyleRanges& style, const QTextCharFormat& format) {
        for (const TRange& range : style.Complete) {
            if (range.End <= range.Start)
                continue;
            cursor.setPosition(position[range.Start]);
            cursor.setPosition(position[range.End], QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(format);
        }
    };
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    apply(ranges[sBold], bold);
    apply(ranges[sUnderline], underline);
    apply(ranges[sItalic], italic);
    document.setUndoRedoEnabled(undo);
}

int EditorLength(const QTextDocument& document) {
    // characterCount counts the final separator too; every other separator is a CR LF.
    return document.characterCount() - 1 + document.blockCount() - 1;
}

// ---------------------------------------------------------------- TRichEdit

TRichEdit::TRichEdit(QWidget* parent)
    : QTextEdit(parent) {
    setTabChangesFocus(true);
}

int TRichEdit::Room() const {
    const QTextCursor cursor = textCursor();
    return MaxLength - EditorLength(*document()) + CountedLength(cursor.selectedText());
}

void TRichEdit::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly()) {
        const bool lineBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (lineBreak && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // Shift+Enter too makes a plain line break: entries know no other kind.
            if (Room() < 2) {
                QApplication::beep();
                return;
            }
            QTextCursor cursor = textCursor();
            cursor.insertBlock();
            setTextCursor(cursor);
            ensureCursorVisible();
            return;
        }
        const QString typed = event->text();
        const bool typing = !typed.isEmpty() && typed.at(0).isPrint() &&
                            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typing && Room() < CountedLength(typed)) {
            QApplication::beep();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void TRichEdit::inputMethodEvent(QInputMethodEvent* event) {
    const int room = Room();
    if (CountedLength(event->commitString()) <= room) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(event->commitString().left(std::max(0, room)), event->replacementStart(),
                        event->replacementLength());
    QTextEdit::inputMethodEvent(&cut);
}

bool TRichEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source && (source->hasText() || source->hasHtml());
}

void TRichEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || isReadOnly())
        return;
    int room = Room();
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (source->hasHtml()) {
        QTextDocument pasted;
        pasted.setHtml(source->html());
        bool first = true;
        for (QTextBlock block = pasted.begin(); block.isValid() && room > 0; block = block.next()) {
            if (!first) {
                if (room < 2)
                    break;
                cursor.insertBlock();
                room -= 2;
            }
            first = false;
            for (auto it = block.begin(); !it.atEnd() && room > 0; ++it) {
                const QTextFragment fragment = it.fragment();
                QTextCharFormat format;
                format.setFontWeight(IsBold(fragment.charFormat()) ? QFont::Bold : QFont::Normal);
                format.setFontItalic(fragment.charFormat().fontItalic());
                format.setFontUnderline(fragment.charFormat().fontUnderline());
                QString piece = fragment.text();
                piece.remove(QChar::ObjectReplacementCharacter);
                piece.replace(QChar::LineSeparator, QLatin1Char('\n'));
                piece = Fit(piece, room);
                room -= CountedLength(piece);
                cursor.insertText(piece, format);
            }
        }
    } else if (source->hasText()) {
        QString text = source->text();
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        cursor.insertText(Fit(text, room));
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

// ---------------------------------------------------------------- TWinNewPost

std::function<QString()> TWinNewPost::MusicSource = [] { return GetCurrentMusic(); };

const char* const TWinNewPost::AttachFilter =
    "All (*.gif *.jpg *.jpeg);;JPEG Image File (*.jpg);;GIF Image File (*.gif)";

TWinNewPost::TWinNewPost(QWidget* owner, TPostList& posts, const TMyParams& params, Host& host, bool editMode)
    : QDialog(owner)
    , EditMode(editMode)
    , PostPosition(posts.end())
    , Posts(posts)
    , Params(params)
    , TheHost(host) {
    BuildForm();
}

TWinNewPost::TWinNewPost(QWidget* owner, TPostList& posts, const TMyParams& params, Host& host)
    : TWinNewPost(owner, posts, params, host, false) {
    AttachFileClick();
    CurrentMusic->setText(MusicSource ? MusicSource() : QString());
}

TWinNewPost::TWinNewPost(QWidget* owner, TPostList& posts, TPostList::iterator position, const TMyParams& params,
                         Host& host)
    : TWinNewPost(owner, posts, params, host, true) {
    PostPosition = position;
    Delete->show();
    const TPost& entry = *position;
    Title->setText(ToQt(entry.Title));
    CodesToEditor(entry.Text);
    Private->setChecked(entry.Private);
    NotSend->setChecked(entry.NotSend);
    NoComments->setChecked(entry.NoComments);
    AttachFile->setChecked(entry.AttachFile);
    AttachName->setText(StoredPath(entry.AttachName));
    AttachFileClick();
    CurrentMusic->setText(ToQt(entry.CurrentMusic));
}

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
    Title = new QLineEdit(top);
    Title->setObjectName("Title");
    Title->setMaxLength(MaxTitleLength);
    titleLabel->setBuddy(Title);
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
        BtnBold, "BtnBold", "B", [](QFont& f) { f.setBold(true); }, "Полужирный");
    styleButton(
        BtnItalic, "BtnItalic", "I", [](QFont& f) { f.setItalic(true); }, "Курсив");
    styleButton(
        BtnUnderline, "BtnUnderline", "U", [](QFont& f) { f.setUnderline(true); }, "Подчёркнутый");
    TextSize = new QLabel(top);
    TextSize->setObjectName("TextSize");
    TextSize->setMinimumWidth(150);
    TextSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    topLayout->addWidget(titleLabel);
    topLayout->addWidget(Title, 1);
    topLayout->addSpacing(6);
    topLayout->addWidget(BtnBold);
    topLayout->addWidget(BtnItalic);
    topLayout->addWidget(BtnUnderline);
    topLayout->addWidget(TextSize);
    layout->addWidget(top);

    Editor = new TRichEdit(this);
    Editor->setObjectName("Editor");
    Editor->MaxLength = MaxTextLength;
    Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* editorBox = new QWidget(this);
    auto* editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(6, 0, 6, 0);
    editorLayout->addWidget(Editor);
    layout->addWidget(editorBox, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName("BottomPanel");
    bottom->setMinimumHeight(142);
    auto* grid = new QGridLayout(bottom);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    AttachFile = new QCheckBox(Ru("Вложить файл:"), bottom);
    AttachFile->setObjectName("AttachFile");
    AttachName = new QLineEdit(bottom);
    AttachName->setObjectName("AttachName");
    Browse = new QPushButton(Ru("Обзор..."), bottom);
    Browse->setObjectName("Browse");
    auto* musicLabel = new QLabel(QStringLiteral("Current music:"), bottom);
    musicLabel->setObjectName("Label2");
    CurrentMusic = new QLineEdit(bottom);
    CurrentMusic->setObjectName("CurrentMusic");
    musicLabel->setBuddy(CurrentMusic);
    DetectMusic = new QPushButton(Ru("Определить"), bottom);
    DetectMusic->setObjectName("DetectMusic");
    grid->addWidget(AttachFile, 0, 0);
    grid->addWidget(AttachName, 0, 1);
    grid->addWidget(Browse, 0, 2);
    grid->addWidget(musicLabel, 1, 0);
    grid->addWidget(CurrentMusic, 1, 1);
    grid->addWidget(DetectMusic, 1, 2);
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
    check(Private, "Private", "Закрытая запись", 0, 0);
    check(NoComments, "NoComments", "Без комментариев", 0, 1);
    check(SendImmediately, "SendImmediately", "Отправить немедленно", 1, 0);
    check(NotSend, "NotSend", "Не отправлять", 1, 1);
    flags->setColumnStretch(2, 1);
    grid->addLayout(flags, 2, 0, 1, 3);

    auto* buttons = new QHBoxLayout;
    Delete = new QPushButton(Ru("Удалить"), bottom);
    Delete->setObjectName("Delete");
    Delete->setAutoDefault(false);
    Delete->hide();
    Button2 = new QPushButton(Ru("Отмена"), bottom);
    Button2->setObjectName("Button2");
    Button2->setAutoDefault(false);
    Apply = new QPushButton(Ru("Готово"), bottom);
    Apply->setObjectName("Apply");
    Apply->setDefault(true);
    buttons->addWidget(Delete);
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(Apply);
    grid->addLayout(buttons, 3, 0, 1, 3);
    layout->addWidget(bottom);

    const auto action = [this](QAction*& act, const char* name, const char* caption) {
        act = new QAction(QString::fromLatin1(caption), this);
        act->setObjectName(name);
    };
    action(CutAct, "CutAct", "Cut");
    action(CopyAct, "CopyAct", "Copy");
    action(PasteAct, "PasteAct", "Paste");
    action(DeleteAct, "DeleteAct", "Delete");
    action(SelectAllAct, "SelectAllAct", "Select All");
    EditMenu = new QMenu(this);
    EditMenu->setObjectName("EditMenu");
    EditMenu->addAction(CutAct);
    EditMenu->addAction(CopyAct);
    EditMenu->addAction(PasteAct);
    EditMenu->addAction(DeleteAct);
    EditMenu->addSeparator();
    EditMenu->addAction(SelectAllAct);

    connect(CutAct, &QAction::triggered, Editor, &QTextEdit::cut);
    connect(CopyAct, &QAction::triggered, Editor, &QTextEdit::copy);
    connect(PasteAct, &QAction::triggered, Editor, &QTextEdit::paste);
    connect(DeleteAct, &QAction::triggered, this, [this] {
        QTextCursor cursor = Editor->textCursor();
        cursor.removeSelectedText();
        Editor->setTextCursor(cursor);
    });
    connect(SelectAllAct, &QAction::triggered, Editor, &QTextEdit::selectAll);
    connect(EditMenu, &QMenu::aboutToShow, this, &TWinNewPost::EditorActionsUpdate);
    connect(Editor, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        EditorActionsUpdate();
        EditMenu->popup(Editor->viewport()->mapToGlobal(pos));
    });
    connect(Editor, &QTextEdit::textChanged, this, &TWinNewPost::TextChange);
    connect(Editor, &QTextEdit::selectionChanged, this, &TWinNewPost::EditorActionsUpdate);
    connect(Editor, &QTextEdit::cursorPositionChanged, this, &TWinNewPost::EditorSelectionChange);
    connect(Editor, &QTextEdit::currentCharFormatChanged, this, &TWinNewPost::EditorSelectionChange);
    if (QClipboard* clipboard = QApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &TWinNewPost::EditorActionsUpdate);
    connect(BtnBold, &QToolButton::clicked, this, &TWinNewPost::BtnBoldClick);
    connect(BtnItalic, &QToolButton::clicked, this, &TWinNewPost::BtnItalicClick);
    connect(BtnUnderline, &QToolButton::clicked, this, &TWinNewPost::BtnUnderlineClick);
    connect(AttachFile, &QCheckBox::toggled, this, &TWinNewPost::AttachFileClick);
    connect(Browse, &QPushButton::clicked, this, &TWinNewPost::BrowseClick);
    connect(DetectMusic, &QPushButton::clicked, this, &TWinNewPost::DetectMusicClick);
    connect(Delete, &QPushButton::clicked, this, &TWinNewPost::DeleteClick);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Apply, &QPushButton::clicked, this, &TWinNewPost::ApplyClick);

    // The form sees keys before its controls.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    EditorActionsUpdate();
    Title->setFocus();
}

bool TWinNewPost::eventFilter(QObject* watched, QEvent* event) {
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
    return FromQt(::EditorToCodes(*Editor->document()));
}

void TWinNewPost::CodesToEditor(const std::string& codes) {
    ::CodesToEditor(*Editor->document(), ToQt(codes));
    Editor->setTextCursor(QTextCursor(Editor->document()));
}

void TWinNewPost::Store() {
    if (!EditMode && PostPosition == Posts.end())
        PostPosition = Posts.Add(TPost());
    TPost& entry = *PostPosition;
    entry.Title = FromQt(Title->text());
    entry.Text = EditorToCodes();
    entry.Private = Private->isChecked();
    entry.NotSend = NotSend->isChecked();
    entry.AttachFile = AttachFile->isChecked();
    entry.NoComments = NoComments->isChecked();
    entry.AttachName = PathBytes(AttachName->text());
    entry.CurrentMusic = FromQt(CurrentMusic->text());
    Posts.Save();
}

void TWinNewPost::ApplyClick() {
    if (Editor->document()->isEmpty()) {
        Dialogs::MessageBox(this, Ru("Вы забыли ввести текст записи"), BoxCaption, QMessageBox::Warning);
        return;
    }
    if (AttachFile->isChecked() && !TPostList::CheckAttachment(PathBytes(AttachName->text()))) {
        Dialogs::MessageBox(this,
                            Ru("Вложенный файл не найден по указанному пути или его размер превышает ограничение в ") +
                                QString::number(TPostList::MaxAttachmentSize / 1000) + Ru(" кб"),
                            BoxCaption, QMessageBox::Warning);
        return;
    }
    // A failed save leaves the window open; a new entry is then already in the
    // store, and the next "Готово" writes that same entry again.
    if (!QtHost::Guarded(this, [this] { Store(); }))
        return;
    const std::int32_t id = PostPosition->Id;
    TheHost.Post(MSG_POSTS_CHANGED, 0);
    if (SendImmediately->isChecked() || Params.SendImmediately)
        TheHost.Post(MSG_SEND_POSTS, id);
    accept();
}

void TWinNewPost::DeleteClick() {
    if (!EditMode)
        return;
    {
        Posts.Erase(PostPosition);
        PostPosition = Posts.end();
    }
    // The entry is gone from memory whether or not the file could be written:
    // the window closes either way, as it has nothing left to edit.
    QtHost::Guarded(this, [this] { Posts.Save(); });
    TheHost.Post(MSG_POSTS_CHANGED, 0);
    accept();
}

void TWinNewPost::TextChange() {
    TextSize->setText(QString::number(EditorLength(*Editor->document())) + Ru(" символов из ") +
                      QString::number(MaxTextLength));
}

void TWinNewPost::EditorSelectionChange() {
    const QTextCharFormat format = Editor->currentCharFormat();
    BtnBold->setChecked(IsBold(format));
    BtnItalic->setChecked(format.fontItalic());
    BtnUnderline->setChecked(format.fontUnderline());
}

void TWinNewPost::ApplyStyle(QToolButton* button, const std::function<void(QTextCharFormat&, bool)>& set) {
    QTextCharFormat format;
    set(format, button->isChecked());
    Editor->mergeCurrentCharFormat(format);
}

void TWinNewPost::BtnBoldClick() {
    ApplyStyle(BtnBold, [](QTextCharFormat& f, bool on) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
}

void TWinNewPost::BtnItalicClick() {
    ApplyStyle(BtnItalic, [](QTextCharFormat& f, bool on) { f.setFontItalic(on); });
}

void TWinNewPost::BtnUnderlineClick() {
    ApplyStyle(BtnUnderline, [](QTextCharFormat& f, bool on) { f.setFontUnderline(on); });
}

void TWinNewPost::AttachFileClick() {
    AttachName->setEnabled(AttachFile->isChecked());
}

void TWinNewPost::BrowseClick() {
    const QString current = AttachName->text();
    const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString path = Dialogs::OpenFileName(this, Ru("Обзор"), folder, QString::fromLatin1(AttachFilter));
    if (path.isEmpty())
        return;
    AttachName->setText(QFileInfo(path).absoluteFilePath());
    AttachFile->setChecked(true);
    AttachFileClick();
}

void TWinNewPost::DetectMusicClick() {
    CurrentMusic->setText(MusicSource ? MusicSource() : QString());
}

void TWinNewPost::EditorActionsUpdate() {
    const bool selection = Editor->textCursor().hasSelection();
    CutAct->setEnabled(selection);
    CopyAct->setEnabled(selection);
    DeleteAct->setEnabled(selection);
    const QClipboard* clipboard = QApplication::clipboard();
    PasteAct->setEnabled(clipboard && !clipboard->text().isEmpty());
    SelectAllAct->setEnabled(!Editor->document()->isEmpty());
}
