#include "ui/mail/kmailwin.h"

#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/mail/lettertext.h"
#include "core/news/checkthread.h"
#include "core/settings/params.h"
#include "core/workers/host.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/widgetparts.h"
#include "ui/mail/contactlist.h"
#include "ui/mail/kmailletter.h"
#include "ui/mail/kmshowletter.h"
#include "ui/mail/lettermodel.h"
#include "ui/mail/mailcommon.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

// The letter list: rows of four cells under the column header. It never scrolls
// sideways; the header's sections decide what fits.
class TLetterTable : public QTableView {
public:
    using QTableView::QTableView;

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
        QTableView::scrollTo(index.isValid() ? index.siblingAtColumn(0) : index, hint);
    }
};

// Up to this many letters are taken out of a folder one by one; more at once
// rebuild the folder in one pass, so emptying a large folder stays linear.
constexpr std::size_t kRemoveOneByOne = 32;

constexpr int kFromMaxWidth = 300;

} // namespace

// The host the sending thread works through: after each of its changes of the
// store (made on the main thread) the tab brings its commands and rows up to date,
// before any input can reach a letter that has moved.
class TKMailWin::SendHost : public Host {
public:
    SendHost(TKMailWin& view, Host& inner)
        : View(view)
        , Inner(inner) {}

    void Synchronize(const std::function<void()>& call) override {
        Inner.Synchronize([&] {
            call();
            View.UpdateLetterActions();
            View.RepaintLists();
        });
    }
    void Queue(std::function<void()> call) override { Inner.Queue(std::move(call)); }
    void Post(unsigned message, std::intptr_t wParam) override { Inner.Post(message, wParam); }
    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override {
        return Inner.MessageBox(text, caption, icon);
    }
    int PauseMs() const override { return Inner.PauseMs(); }

private:
    TKMailWin& View;
    Host& Inner;
};

TKMailWin::TKMailWin(std::unique_ptr<TKMailContext> context, const TMailActions& actions, QWidget* parent)
    : QWidget(parent)
    , Actions(actions)
    , TheContext(std::move(context)) {
    setObjectName("KMailSheet");
    WorkerHost = std::make_unique<SendHost>(*this, TheContext->MainHost());
    BuildForm();
    ConnectActions();
    RefreshMail();
}

TKMailWin::~TKMailWin() {
    // The termination handler uses this object: serve the thread until it has run.
    while (SendThread)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool TKMailWin::Alive() const {
    return TheContext->LoggedIn();
}

// ---------------------------------------------------------------- the form

void TKMailWin::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    for (QAction* action : {Actions.KMCheck, Actions.KMSendAll, Actions.KMLetterNew, Actions.KMLetterAnswerAction,
                            Actions.KMLetterForward, Actions.KMLetterDelete, Actions.KMContacts}) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setObjectName(action->objectName() + QStringLiteral("Button"));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        // The writing command is the one most used: it shows its caption too.
        button->setToolButtonStyle(action == Actions.KMLetterNew ? Qt::ToolButtonTextBesideIcon
                                                                 : Qt::ToolButtonIconOnly);
        tools->addWidget(button);
        if (action == Actions.KMContacts)
            KMContactsButton = button;
    }
    tools->addStretch(1);
    layout->addLayout(tools);

    const auto alive = [this] { return Alive(); };

    Splitter2 = new QSplitter(Qt::Vertical, this);
    Splitter2->setObjectName("Splitter2");
    Splitter2->setChildrenCollapsible(false);
    Splitter1 = new QSplitter(Qt::Horizontal, Splitter2);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);

    BoxModel = new TMailBoxModel(alive, this);
    KMailBoxes = new QListView(Splitter1);
    KMailBoxes->setObjectName("KMailBoxes");
    KMailBoxes->setModel(BoxModel);
    KMailBoxes->setItemDelegate(new TMailBoxDelegate(KMailBoxes));
    KMailBoxes->setSelectionMode(QAbstractItemView::SingleSelection);
    KMailBoxes->setUniformItemSizes(true);
    KMailBoxes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    KMailBoxes->setMinimumWidth(60);
    KMailBoxes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(KMailBoxes->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { QtHost::Guarded(this, [this] { KMailBoxesClick(); }); });

    LetterModel = new TLetterListModel(alive, this);
    KMailLetters = new TLetterTable(Splitter1);
    KMailLetters->setObjectName("KMailLetters");
    KMailLetters->setModel(LetterModel);
    KMailLetters->setItemDelegate(new TLetterDelegate(KMailLetters));
    KMailLetters->setSelectionMode(QAbstractItemView::ExtendedSelection);
    KMailLetters->setSelectionBehavior(QAbstractItemView::SelectRows);
    KMailLetters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    KMailLetters->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    KMailLetters->setShowGrid(false);
    KMailLetters->setWordWrap(false);
    KMailLetters->setCornerButtonEnabled(false);
    KMailLetters->setTabKeyNavigation(false);
    KMailLetters->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* rows = KMailLetters->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(TLetterDelegate::RowHeight(KMailLetters->font()));

    HeaderControl1 = KMailLetters->horizontalHeader();
    HeaderControl1->setObjectName("HeaderControl1");
    HeaderControl1->setSectionsMovable(false);
    HeaderControl1->setSectionsClickable(false);
    HeaderControl1->setHighlightSections(false);
    HeaderControl1->setStretchLastSection(false);
    HeaderControl1->setMinimumSectionSize(0);
    HeaderControl1->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    HeaderControl1->setSectionResizeMode(QHeaderView::Interactive);
    HeaderControl1->resizeSection(0, 100);
    HeaderControl1->resizeSection(1, 130);
    // The dates must not be cut where the font is wider than the form's was.
    QFont bold = font();
    bold.setBold(true);
    HeaderControl1->resizeSection(
        2, std::max(120, QFontMetrics(bold).horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + 12));
    HeaderControl1->resizeSection(3, 1200);
    connect(HeaderControl1, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section == 0 && size > kFromMaxWidth)
            HeaderControl1->resizeSection(0, kFromMaxWidth);
        KMailLetters->viewport()->update();
    });

    connect(KMailLetters->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!Selecting)
            QtHost::Guarded(this, [this] { KMailLettersClick(); });
    });
    connect(KMailLetters, &QAbstractItemView::clicked, this, [this] {
        if (!Selecting)
            QtHost::Guarded(this, [this] { KMailLettersClick(); });
    });
    connect(KMailLetters, &QAbstractItemView::doubleClicked, this,
            [this] { QtHost::Guarded(this, [this] { KMLetterOpenExecute(); }); });
    connect(KMailLetters, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QtHost::Guarded(this, [&] { KMailLettersMouseDown(pos); });
        KMPopup->popup(KMailLetters->viewport()->mapToGlobal(pos));
    });
    Splitter1->addWidget(KMailBoxes);
    Splitter1->addWidget(KMailLetters);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    const int boxesWidth = 25 + TMailBoxDelegate::NameWidth(font()) + QFontMetrics(bold).horizontalAdvance("0000") +
                           2 * KMailBoxes->frameWidth() + 8;
    Splitter1->setSizes({boxesWidth, 400});

    auto* preview = new QWidget(Splitter2);
    preview->setObjectName("PreviewPanel");
    auto* previewLayout = new QVBoxLayout(preview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(2);
    auto* fields = new QGridLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(0);
    KMTo = ReadOnlyField("KMTo", QString(), preview);
    KMFrom = ReadOnlyField("KMFrom", QString(), preview);
    KMTitle = ReadOnlyField("KMTitle", QString(), preview);
    fields->addWidget(FieldLabel("Кому:", preview), 0, 0);
    fields->addWidget(KMTo, 0, 1);
    fields->addWidget(FieldLabel("От кого:", preview), 1, 0);
    fields->addWidget(KMFrom, 1, 1);
    fields->addWidget(FieldLabel("Тема:", preview), 2, 0);
    fields->addWidget(KMTitle, 2, 1);
    fields->setColumnStretch(1, 1);
    previewLayout->addLayout(fields);
    KMailLetter = new QPlainTextEdit(preview);
    KMailLetter->setObjectName("KMailLetter");
    KMailLetter->setReadOnly(true);
    KMailLetter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    previewLayout->addWidget(KMailLetter, 1);
    Splitter2->addWidget(Splitter1);
    Splitter2->addWidget(preview);
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({200, 150});
    layout->addWidget(Splitter2, 1);

    KMReadTimer = new QTimer(this);
    KMReadTimer->setObjectName("KMReadTimer");
    KMReadTimer->setSingleShot(true);
    connect(KMReadTimer, &QTimer::timeout, this, [this] { QtHost::Guarded(this, [this] { KMReadTimerTimer(); }); });

    KMPopup = new QMenu(this);
    KMPopup->setObjectName("KMPopup");
    KMPopup->addAction(Actions.KMLetterOpen);
    KMPopup->addAction(Actions.KMLetterAnswerAction);
    KMPopup->addAction(Actions.KMLetterDelete);
    KMPopup->addSeparator();
    KMPopup->addAction(Actions.KMLetterMarkRead);
    KMPopup->addSeparator();
    KMPopup->addAction(Actions.KMLetterSelectAll);
    KMPopup->setDefaultAction(Actions.KMLetterOpen);

    // The letter commands' keys act from every control of the tab, edits included.
    KeyPreview = new TActionKeyPreview({Actions.KMLetterOpen, Actions.KMLetterAnswerAction, Actions.KMLetterForward,
                                        Actions.KMLetterDelete, Actions.KMLetterMarkRead, Actions.KMLetterSelectAll},
                                       this);
    KeyPreview->Watch(this);
}

void TKMailWin::ConnectActions() {
    const auto bind = [this](QAction* action, void (TKMailWin::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { QtHost::Guarded(this, [&] { (this->*handler)(); }); });
    };
    bind(Actions.KMCheck, &TKMailWin::KMCheckExecute);
    bind(Actions.KMSendAll, &TKMailWin::KMSendAllExecute);
    bind(Actions.KMLetterNew, &TKMailWin::KMLetterNewExecute);
    bind(Actions.KMContacts, &TKMailWin::KMContactsExecute);
    bind(Actions.KMLetterOpen, &TKMailWin::KMLetterOpenExecute);
    bind(Actions.KMLetterAnswerAction, &TKMailWin::KMLetterAnswerActionExecute);
    bind(Actions.KMLetterForward, &TKMailWin::KMLetterForwardExecute);
    bind(Actions.KMLetterDelete, &TKMailWin::DeleteLetterExecute);
    bind(Actions.KMLetterMarkRead, &TKMailWin::KMLetterMarkReadExecute);
    bind(Actions.KMLetterSelectAll, &TKMailWin::SelectAllExecute);
}

// ---------------------------------------------------------------- state

void TKMailWin::RepaintLists() {
    BoxModel->CountsChanged();
    KMailLetters->viewport()->update();
}

std::vector<int> TKMailWin::SelectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : KMailLetters->selectionModel()->selection())
        for (int row = range.top(); range.isValid() && row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

TLetter* TKMailWin::CurrentLetter() const {
    const int row = FirstSelected(KMailLetters);
    return row < 0 ? nullptr : LetterModel->Letter(row);
}

const TLetterList* TKMailWin::ShownFolder() const {
    return LetterModel->Folder();
}

void TKMailWin::UpdateLetterActions() {
    const TLetter* letter = Alive() ? CurrentLetter() : nullptr;
    const bool ruleA = letter && !letter->Sending;
    const bool ruleB = letter && letter->Folder == &Context().MailBox().Inbox;
    for (QAction* action :
         {Actions.KMLetterOpen, Actions.KMLetterForward, Actions.KMLetterDelete, Actions.KMLetterMarkRead})
        action->setEnabled(ruleA);
    Actions.KMLetterAnswerAction->setEnabled(ruleB);
    Actions.KMLetterSelectAll->setEnabled(true);
}

void TKMailWin::UpdateMailCaption() {
    const int unread = Alive() ? Context().MailBox().Inbox.UnreadCount() : 0;
    Caption = unread > 0 ? QStringLiteral("Zimlo - %1").arg(unread) : QStringLiteral("Zimlo");
    ImageIndex = unread > 0 ? 1 : 0;
    emit MailCaptionChanged(Caption, ImageIndex);
}

void TKMailWin::RefreshMail() {
    if (!Alive()) {
        // The rows and the preview showed the store of the user who has left.
        KMReadTimer->stop();
        PendingRead = nullptr;
        BoxModel->SetBox(nullptr);
        Selecting = true;
        LetterModel->Clear();
        Selecting = false;
        ShowPreview(nullptr);
        UpdateMailCaption();
        UpdateLetterActions();
        return;
    }
    BoxModel->SetBox(&Context().MailBox());
    KMailBoxesClick();
    KMailLettersClick();
    UpdateMailCaption();
}

void TKMailWin::SelectFolder(int row) {
    KMailBoxes->selectionModel()->setCurrentIndex(BoxModel->index(row), QItemSelectionModel::ClearAndSelect);
}

void TKMailWin::SelectRow(int row) {
    Selecting = true;
    KMailLetters->selectionModel()->setCurrentIndex(LetterModel->index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Selecting = false;
    UpdateLetterActions();
}

void TKMailWin::ShowPreview(const TLetter* letter) {
    if (!letter) {
        KMTo->clear();
        KMFrom->clear();
        KMTitle->clear();
        KMailLetter->clear();
        return;
    }
    KMFrom->setText(ToQt(letter->From));
    KMTo->setText(ToQt(letter->To));
    KMTitle->setText(ToQt(letter->Title));
    for (QLineEdit* field : {KMFrom, KMTo, KMTitle})
        field->setCursorPosition(0);
    KMailLetter->setPlainText(LetterTextToQt(letter->Text));
}

// ---------------------------------------------------------------- folders and rows

void TKMailWin::KMailBoxesClick() {
    if (!Alive())
        return;
    const int row = FirstSelected(KMailBoxes);
    if (row < 0)
        return;
    Selecting = true;
    LetterModel->SetFolder(&TMailBoxModel::FolderOf(Context().MailBox(), row));
    Selecting = false;
    UpdateLetterActions();
}

void TKMailWin::KMailLettersClick() {
    if (!Alive())
        return;
    UpdateLetterActions();
    TLetter* letter = CurrentLetter();
    ShowPreview(letter);
    if (!letter || letter->Read)
        return;
    PendingRead = letter;
    if (KMReadTimer->interval() != 0) {
        KMReadTimer->start(); // a full interval from now
        return;
    }
    KMReadTimerTimer();
}

void TKMailWin::KMReadTimerTimer() {
    KMReadTimer->stop();
    if (!Alive())
        return;
    TLetter* letter = CurrentLetter();
    if (!letter || letter != PendingRead)
        return;
    letter->Read = 1;
    RepaintLists();
    UpdateMailCaption();
}

void TKMailWin::KMailLettersMouseDown(const QPoint& pos) {
    const QModelIndex index = KMailLetters->indexAt(pos);
    if (!index.isValid())
        return;
    // As a left click there would: the row becomes the only selected one.
    Selecting = true;
    KMailLetters->selectionModel()->setCurrentIndex(index,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Selecting = false;
    KMailLettersClick();
}

// ---------------------------------------------------------------- commands

void TKMailWin::KMCheckExecute() {
    Context().StartCheck(ckKMail);
}

void TKMailWin::KMSendAllExecute() {
    Context().MainHost().Post(MSG_SEND_LETTERS, 0);
}

void TKMailWin::KMLetterNewExecute() {
    if (Alive())
        WriteLetter(nullptr);
}

TLetter* TKMailWin::StoreOutgoing(TLetter letter) {
    TKMailBox& box = Context().MailBox();
    TLetter* stored = box.Outbox[box.Outbox.Add(std::move(letter))];
    return stored;
}

void TKMailWin::WriteLetter(const TLetter* prepared) {
    TKMailBox& box = Context().MailBox();
    TKMailLetterWin editor(box, Context().Params(), false, prepared, window());
    if (editor.exec() != QDialog::Accepted || !Alive())
        return;
    // A new letter is made now; a reply or forward keeps the moment it was prepared.
    TLetter letter = prepared ? *prepared : TLetter();
    letter.From = prepared ? prepared->From : Context().Params().Login;
    letter.To = editor.ToText();
    letter.Title = editor.TitleText();
    letter.Text = editor.MessageText();
    letter.SaveOnly = editor.SaveOnly;
    TLetter* stored = StoreOutgoing(std::move(letter));
    if (!prepared) {
        try {
            box.Save();
        } catch (...) {
            // The letter stays in Outbox, shown, but is not handed to sending.
            RepaintLists();
            KMailBoxesClick();
            throw;
        }
    }
    RepaintLists();
    KMailBoxesClick();
    if (!stored->SaveOnly)
        Context().MainHost().Post(MSG_SEND_LETTERS, reinterpret_cast<std::intptr_t>(stored));
}

void TKMailWin::ReplyLetter(const TLetter& original) {
    const TLetter reply = MakeReplyLetter(original, Context().Params().Login);
    WriteLetter(&reply);
}

void TKMailWin::ForwardLetter(const TLetter& original) {
    const TLetter forward = MakeForwardLetter(original, Context().Params().Login);
    WriteLetter(&forward);
}

void TKMailWin::KMLetterAnswerActionExecute() {
    if (const TLetter* letter = Alive() ? CurrentLetter() : nullptr)
        ReplyLetter(*letter);
}

void TKMailWin::KMLetterForwardExecute() {
    if (const TLetter* letter = Alive() ? CurrentLetter() : nullptr)
        ForwardLetter(*letter);
}

namespace {

// True when letter is still one of the store's, found by address only.
bool InStore(const TKMailBox& box, const TLetter* letter) {
    for (const TLetterList* folder : {&box.Inbox, &box.Outbox, &box.Sent, &box.Deleted})
        if (folder->IndexOf(letter) >= 0)
            return true;
    return false;
}

} // namespace

void TKMailWin::KMLetterOpenExecute() {
    if (!Alive())
        return;
    const int row = FirstSelected(KMailLetters);
    TLetter* letter = row < 0 ? nullptr : LetterModel->Letter(row);
    if (!letter)
        return;
    TKMailBox& box = Context().MailBox();

    if (letter->Folder == &box.Outbox) {
        if (box.Busy)
            return;
        TKMailLetterWin editor(box, Context().Params(), true, letter, window());
        if (editor.exec() != QDialog::Accepted || !Alive())
            return;
        if (box.Outbox.IndexOf(letter) < 0) {
            // Sent or gone while the editor was open: the edit becomes a letter of its own.
            TLetter fresh;
            fresh.From = Context().Params().Login;
            fresh.To = editor.ToText();
            fresh.Title = editor.TitleText();
            fresh.Text = editor.MessageText();
            fresh.SaveOnly = editor.SaveOnly;
            TLetter* stored = StoreOutgoing(std::move(fresh));
            RepaintLists();
            KMailBoxesClick();
            if (!stored->SaveOnly)
                Context().MainHost().Post(MSG_SEND_LETTERS, reinterpret_cast<std::intptr_t>(stored));
            return;
        }
        letter->To = editor.ToText();
        letter->Title = editor.TitleText();
        letter->Text = editor.MessageText();
        letter->SaveOnly = editor.SaveOnly;
        RepaintLists();
        KMailLettersClick();
        if (!letter->SaveOnly)
            Context().MainHost().Post(MSG_SEND_LETTERS, reinterpret_cast<std::intptr_t>(letter));
        return;
    }

    std::uint8_t choice = TKMShowLetterWin::ChoiceNone;
    {
        TKMShowLetterWin viewer(*letter, box, window());
        viewer.exec();
        choice = viewer.Choice;
    }
    if (!Alive() || !InStore(box, letter))
        return;
    switch (choice) {
    case TKMShowLetterWin::ChoiceDelete:
        DeleteLetters(*letter->Folder, {letter});
        KMailBoxesClick();
        RepaintLists();
        UpdateMailCaption();
        if (row < LetterModel->rowCount())
            SelectRow(row);
        KMailLettersClick();
        break;
    case TKMShowLetterWin::ChoiceReply:
        ReplyLetter(*letter);
        break;
    case TKMShowLetterWin::ChoiceForward:
        ForwardLetter(*letter);
        break;
    default:
        break;
    }
}

void TKMailWin::DeleteLetters(TLetterList& folder, const std::vector<TLetter*>& letters) {
    if (letters.empty())
        return;
    TKMailBox& box = Context().MailBox();
    if (&folder != &box.Deleted)
        for (const TLetter* letter : letters)
            box.Deleted.Add(*letter); // every field kept, the read mark too

    const std::unordered_set<const TLetter*> doomed(letters.begin(), letters.end());
    if (doomed.count(PendingRead))
        PendingRead = nullptr;
    // The sending thread knows Outbox letters by address while it runs.
    if (letters.size() <= kRemoveOneByOne || (&folder == &box.Outbox && box.Busy)) {
        for (const TLetter* letter : letters)
            folder.Remove(letter);
        return;
    }
    std::vector<TLetter> kept;
    kept.reserve(static_cast<std::size_t>(folder.Count()));
    int pending = -1;
    for (int i = 0; i < folder.Count(); ++i) {
        TLetter* letter = folder[i];
        if (doomed.count(letter))
            continue;
        if (letter == PendingRead)
            pending = static_cast<int>(kept.size());
        kept.push_back(std::move(*letter));
    }
    folder.Clear();
    for (TLetter& letter : kept)
        folder.Add(std::move(letter));
    PendingRead = pending >= 0 ? folder[pending] : nullptr;
}

void TKMailWin::DeleteLetterExecute() {
    if (!Alive() || !LetterModel->Folder())
        return;
    std::vector<TLetter*> letters;
    int lastRemoved = -1;
    TLetterList* folder = nullptr;
    for (const int row : SelectedRows()) {
        TLetter* letter = LetterModel->Letter(row);
        if (!letter || letter->Sending)
            continue;
        letters.push_back(letter);
        folder = letter->Folder;
        lastRemoved = row;
    }
    if (folder)
        DeleteLetters(*folder, letters);

    KMailBoxesClick();
    RepaintLists();
    UpdateMailCaption();
    if (lastRemoved >= 0 && lastRemoved < LetterModel->rowCount())
        SelectRow(lastRemoved);
    KMailLettersClick();
}

void TKMailWin::KMLetterMarkReadExecute() {
    if (!Alive())
        return;
    for (const int row : SelectedRows())
        if (TLetter* letter = LetterModel->Letter(row))
            letter->Read = 1;
    RepaintLists();
    UpdateMailCaption();
}

void TKMailWin::SelectAllExecute() {
    Selecting = true;
    KMailLetters->selectAll();
    Selecting = false;
    UpdateLetterActions();
}

void TKMailWin::KMContactsExecute() {
    if (!Alive())
        return;
    TContactWin contacts(Context().MailBox(), window());
    const QPoint corner = KMContactsButton->mapToGlobal(QPoint(0, 0));
    contacts.move(corner.x(), corner.y() - 100);
    contacts.exec();
}

// ---------------------------------------------------------------- sending

void TKMailWin::SendLetters(std::intptr_t letter) {
    if (!Alive())
        return;
    TKMailBox& box = Context().MailBox();
    if (box.Busy || box.Outbox.Count() == 0 || SendThread)
        return;
    box.Busy = true;
    SendThread =
        std::make_unique<TKMSendThread>(*WorkerHost, Context().Params(), box, reinterpret_cast<const TLetter*>(letter),
                                        TConnectionSettings::Current(GeneralParams));
    SendThread->ActivityBar = Context().ActivityBar();
    SendThread->OnTerminate = [this] { SendLettersDone(); };
    Context().ThreadStarted();
    SendThread->Resume();
}

void TKMailWin::SendLettersDone() {
    SendThread.reset();
    Context().ThreadEnded();
    if (!Alive())
        return;
    Context().MailBox().Busy = false;
    RepaintLists();
    KMailBoxesClick();
}
