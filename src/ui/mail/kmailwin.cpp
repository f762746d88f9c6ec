/*
 * Runs the mail tab: a folder list, a letter table and a read-only preview, with commands to
 * check, write, reply, forward, delete and send letters. A folder selection goes through
 * KMailBoxesClick to ShowFolderLetters, which gives the letter model either one whole folder or,
 * while a search filters, per-folder parts found by Matches. A letter selection goes through
 * KMailLettersClick to the preview and, through a single-shot timer, to the read mark. Letters
 * that are written or edited go into Outbox and are queued in ToSave. StartSave runs one save
 * worker at a time, and SaveDone posts MSG_SEND_LETTERS for each saved letter; Dispatch routes
 * that message back to SendLetters. The Selecting flag is set around selection changes made by
 * code, so that the row selection handlers ignore them.
 */
#include "ui/mail/kmailwin.h"

#include "core/net/connection.h"

#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/mail/kmailsave.h"
#include "core/mail/lettertext.h"
#include "core/news/checkthread.h"
#include "core/recovery/recovery.h"
#include "core/search/search.h"
#include "core/settings/params.h"
#include "core/workers/host.h"
#include "ui/common/plaintext.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/recoverykeeper.h"
#include "ui/common/searchfield.h"
#include "ui/common/widgetparts.h"
#include "ui/common/workerrun.h"
#include "ui/mail/contactlist.h"
#include "ui/mail/kmailletter.h"
#include "ui/mail/kmshowletter.h"
#include "ui/mail/letterdelegate.h"
#include "ui/mail/lettermodel.h"
#include "ui/mail/lettersender.h"
#include "ui/mail/mailboxdelegate.h"
#include "ui/mail/mailboxmodel.h"
#include "ui/mail/mailcommon.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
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
#include <unistd.h>
#include <utility>

namespace {

// The letter list: rows of four cells under the column header. It never scrolls
// sideways; the header's sections decide what fits.
class TLetterTable : public QTableView {
public:
    using QTableView::QTableView;

    // Scrolls to the first cell of the asked row, whatever column was asked, so the view never
    // shifts sideways to reach a later column. An invalid index is passed through unchanged.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
        QTableView::scrollTo(index.isValid() ? index.siblingAtColumn(0) : index, hint);
    }
};

// Widest the sender column may be dragged. The sectionResized handler in BuildForm snaps any wider
// size back to this.
constexpr int kFromMaxWidth = 300;

// Letters folded for the search per turn of the event loop: about half a
// millisecond once warm, a few when every page of the folds is new.
constexpr int kFoldSlice = 1000;

} // namespace

TKMailWin::TKMailWin(std::unique_ptr<TKMailContext> context, const TMailActions& actions, QWidget* parent)
    : TTab(parent)
    , TheContext(std::move(context))
    , Actions(actions) {
    setObjectName("KMailSheet");
    // The sender's first callback refreshes the commands and the counts. The second also reloads
    // the shown folder's rows through KMailBoxesClick.
    Sender = std::make_unique<TLetterSender>(
        *TheContext,
        [this] {
            UpdateCommands();
            RepaintLists();
        },
        [this] {
            RepaintLists();
            KMailBoxesClick();
        });
    SaveRun = std::make_unique<TWorkerRun>(&TheContext->Workers());
    // BuildForm must run before Rebuild, because Rebuild uses FoldTimer, SearchField and the
    // models that BuildForm creates.
    BuildForm();
    ConnectActions();
    Rebuild();
}

TKMailWin::~TKMailWin() {
    // A run still going reports to this tab when it ends: wait for it first.
    WaitForWorker();
    // The sender is released only after WaitForWorker has waited for the save runs and for the
    // sender itself.
    Sender.reset();
}

bool TKMailWin::Alive() const {
    // True only while a user is logged in. The models get this same test through the alive lambda,
    // and the handlers test it before they touch the store.
    return TheContext->LoggedIn();
}

// ---------------------------------------------------------------- the form

void TKMailWin::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    // One flat tool button per action, named after the action's object name with "Button"
    // appended. The buttons take no focus, so clicking one leaves focus where it was.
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
            ContactsButton = button;
    }
    tools->addStretch(1);
    layout->addLayout(tools);
    // The search widgets are added after the stretch, so they sit at the right end of the tool
    // row.
    BuildSearch(tools);

    // Handed to both models, which gives them this tab's Alive test without a pointer to the tab.
    const auto alive = [this] { return Alive(); };

    PreviewSplitter = new QSplitter(Qt::Vertical, this);
    PreviewSplitter->setObjectName("Splitter2");
    PreviewSplitter->setChildrenCollapsible(false);
    FolderSplitter = new QSplitter(Qt::Horizontal, PreviewSplitter);
    FolderSplitter->setObjectName("Splitter1");
    FolderSplitter->setChildrenCollapsible(false);

    BoxModel = new TMailBoxModel(alive, this);
    BoxModel->setObjectName("BoxModel");
    FolderList = new QListView(FolderSplitter);
    FolderList->setObjectName("KMailBoxes");
    FolderList->setModel(BoxModel);
    FolderList->setItemDelegate(new TMailBoxDelegate(FolderList));
    FolderList->setSelectionMode(QAbstractItemView::SingleSelection);
    FolderList->setUniformItemSizes(true);
    FolderList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FolderList->setMinimumWidth(60);
    FolderList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Any change of the folder selection reloads the letter rows. Unlike the letter table's
    // handlers, this one does not look at Selecting.
    connect(FolderList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { QtHost::Guarded(this, [this] { KMailBoxesClick(); }); });

    LetterModel = new TLetterListModel(alive, this);
    LetterModel->setObjectName("LetterModel");
    // Returns null once logged out, so the model never reads the send marks of a store that has
    // gone.
    LetterModel->Marks = [this]() -> const TSendMarks* {
        return TheContext->LoggedIn() ? &TheContext->SendMarks() : nullptr;
    };
    LetterTable = new TLetterTable(FolderSplitter);
    LetterTable->setObjectName("KMailLetters");
    LetterTable->setModel(LetterModel);
    LetterTable->setItemDelegate(new TLetterDelegate(LetterTable));
    LetterTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LetterTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    LetterTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LetterTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LetterTable->setShowGrid(false);
    LetterTable->setWordWrap(false);
    LetterTable->setCornerButtonEnabled(false);
    LetterTable->setTabKeyNavigation(false);
    LetterTable->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* rows = LetterTable->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Rows get a fixed height, measured by the delegate from the table font. A minimum section
    // size of 1 lets a small font give short rows.
    rows->setDefaultSectionSize(TLetterDelegate::RowHeight(LetterTable->font()));

    ColumnHeader = LetterTable->horizontalHeader();
    ColumnHeader->setObjectName("HeaderControl1");
    ColumnHeader->setSectionsMovable(false);
    ColumnHeader->setSectionsClickable(false);
    ColumnHeader->setHighlightSections(false);
    ColumnHeader->setMinimumSectionSize(0);
    ColumnHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ColumnHeader->setSectionResizeMode(QHeaderView::Interactive);
    // Starting widths for the sender and subject columns; the date column is sized just below.
    ColumnHeader->resizeSection(0, 100);
    ColumnHeader->resizeSection(1, 130);
    // The dates must not be cut where the font is wider than the form's was.
    QFont bold = font();
    bold.setBold(true);
    // The date column fits the bold sample plus 12 pixels, but is never under 120. For example, a
    // sample 130 pixels wide gives 142, and one 90 wide gives 120.
    ColumnHeader->resizeSection(
        2, std::max(120, QFontMetrics(bold).horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + 12));
    // "Написано" takes the rest of the row, so that at the tab's width every
    // column shows whole and nothing is left beyond the edge (the list never
    // scrolls sideways).
    ColumnHeader->setStretchLastSection(true);
    // A drag of column 0 to 350 resizes it back to 300, which emits this signal again with 300,
    // and that call passes. Each call repaints the rows so the cells are redrawn at the new
    // widths.
    connect(ColumnHeader, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section == 0 && size > kFromMaxWidth)
            ColumnHeader->resizeSection(0, kFromMaxWidth);
        LetterTable->viewport()->update();
    });

    // Both selectionChanged and clicked lead to KMailLettersClick. The clicked signal also covers
    // a click on the row that is already selected, which changes no selection. Selecting mutes
    // both while code moves the selection.
    connect(LetterTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!Selecting)
            QtHost::Guarded(this, [this] { KMailLettersClick(); });
    });
    connect(LetterTable, &QAbstractItemView::clicked, this, [this] {
        if (!Selecting)
            QtHost::Guarded(this, [this] { KMailLettersClick(); });
    });
    connect(LetterTable, &QAbstractItemView::doubleClicked, this,
            [this] { QtHost::Guarded(this, [this] { KMLetterOpenExecute(); }); });
    // A right click first selects the row under the pointer, then opens the menu, so its commands
    // act on that row. On empty space the selection is kept.
    connect(LetterTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QtHost::Guarded(this, [&] { KMailLettersMouseDown(pos); });
        LetterMenu->popup(LetterTable->viewport()->mapToGlobal(pos));
    });
    FolderSplitter->addWidget(FolderList);
    FolderSplitter->addWidget(LetterTable);
    FolderSplitter->setStretchFactor(0, 0);
    FolderSplitter->setStretchFactor(1, 1);
    // The folder pane starts just wide enough for its widest entry plus 8. Only the letter pane
    // stretches when the splitter is resized.
    const int boxesWidth = TMailBoxDelegate::FitList(*FolderList) + 8;
    FolderSplitter->setSizes({boxesWidth, 400});

    auto* preview = new QWidget(PreviewSplitter);
    preview->setObjectName("PreviewPanel");
    auto* previewLayout = new QVBoxLayout(preview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(2);
    auto* fields = new QGridLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(0);
    PreviewTo = ReadOnlyField("KMTo", QString(), preview);
    PreviewFrom = ReadOnlyField("KMFrom", QString(), preview);
    PreviewTitle = ReadOnlyField("KMTitle", QString(), preview);
    fields->addWidget(FieldLabel("Кому:", preview), 0, 0);
    fields->addWidget(PreviewTo, 0, 1);
    fields->addWidget(FieldLabel("От кого:", preview), 1, 0);
    fields->addWidget(PreviewFrom, 1, 1);
    fields->addWidget(FieldLabel("Тема:", preview), 2, 0);
    fields->addWidget(PreviewTitle, 2, 1);
    fields->setColumnStretch(1, 1);
    previewLayout->addLayout(fields);
    PreviewText = new QPlainTextEdit(preview);
    PreviewText->setObjectName("KMailLetter");
    PreviewText->setReadOnly(true);
    PreviewText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    previewLayout->addWidget(PreviewText, 1);
    PreviewSplitter->addWidget(FolderSplitter);
    PreviewSplitter->addWidget(preview);
    PreviewSplitter->setStretchFactor(0, 1);
    PreviewSplitter->setStretchFactor(1, 1);
    // Starting heights: the lists above and the preview below. Both grow at the same rate.
    PreviewSplitter->setSizes({200, 150});
    layout->addWidget(PreviewSplitter, 1);

    // The interval is not set here. While it is 0, KMailLettersClick marks a letter read at once
    // instead of starting the timer.
    LetterReadTimer = new QTimer(this);
    LetterReadTimer->setObjectName("KMReadTimer");
    LetterReadTimer->setSingleShot(true);
    connect(LetterReadTimer, &QTimer::timeout, this, [this] { QtHost::Guarded(this, [this] { KMReadTimerTimer(); }); });

    LetterMenu = new QMenu(this);
    LetterMenu->setObjectName("KMPopup");
    LetterMenu->addAction(Actions.KMLetterOpen);
    LetterMenu->addAction(Actions.KMLetterAnswerAction);
    LetterMenu->addAction(Actions.KMLetterDelete);
    LetterMenu->addSeparator();
    LetterMenu->addAction(Actions.KMLetterMarkRead);
    LetterMenu->addSeparator();
    LetterMenu->addAction(Actions.KMLetterSelectAll);
    LetterMenu->setDefaultAction(Actions.KMLetterOpen);

    // The letter commands' keys act from every control of the tab, edits included.
    KeyPreview = new TActionKeyPreview({Actions.KMLetterOpen, Actions.KMLetterAnswerAction, Actions.KMLetterForward,
                                        Actions.KMLetterDelete, Actions.KMLetterMarkRead, Actions.KMLetterSelectAll},
                                       this);
    KeyPreview->Watch(this);
    // Del, Ctrl+A and the rest edit the query there, never the letters.
    SearchField->removeEventFilter(KeyPreview);
}

void TKMailWin::ConnectActions() {
    // Connects each action to a member handler, run inside QtHost::Guarded.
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
    // Refreshes the folder counts and redraws the visible rows, without resetting either model.
    BoxModel->CountsChanged();
    LetterTable->viewport()->update();
}

// A row can be covered by more than one range. Sorting and then removing duplicates gives each row
// once, in ascending order; for example, ranges 0..2 and 2..3 give 0,1,2,3. DeleteLetterExecute
// relies on this order.
std::vector<int> TKMailWin::SelectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : LetterTable->selectionModel()->selection())
        for (int row = range.top(); range.isValid() && row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

TLetter* TKMailWin::CurrentLetter() const {
    // The first selected row, or null when no row is selected or the model has no letter for that
    // row.
    const int row = FirstSelected(LetterTable);
    return row < 0 ? nullptr : LetterModel->Letter(row);
}

void TKMailWin::UpdateCommands() {
    const TLetter* letter = Alive() ? CurrentLetter() : nullptr;
    // Open, forward, delete and mark read need a selected letter that is not being sent. Reply
    // needs a selected letter in Inbox. Select all is always enabled.
    const bool ruleA = letter && !letter->Sending;
    const bool ruleB = letter && letter->Folder == &Context().MailBox().Inbox;
    for (QAction* action :
         {Actions.KMLetterOpen, Actions.KMLetterForward, Actions.KMLetterDelete, Actions.KMLetterMarkRead})
        action->setEnabled(ruleA);
    Actions.KMLetterAnswerAction->setEnabled(ruleB);
    Actions.KMLetterSelectAll->setEnabled(true);
}

void TKMailWin::UpdateMailCaption() {
    // The folder list's count, kept until the next change: counting reads every
    // letter of Inbox, once per change is enough.
    const int unread = Alive() ? BoxModel->index(0).data(TMailBoxModel::UnreadRole).toInt() : 0;
    // Row 0 of the box model is read as Inbox. For example, 3 unread letters give the caption with
    // " - 3" and image 1, and 0 unread give the plain caption and image 0.
    CaptionText = unread > 0 ? QStringLiteral("Zimlo - %1").arg(unread) : QStringLiteral("Zimlo");
    ImageIndex = unread > 0 ? 1 : 0;
    emit CaptionChanged();
}

void TKMailWin::Rebuild() {
    if (!Alive()) {
        // The rows and the preview showed the store of the user who has left.
        LetterReadTimer->stop();
        // Cleared so the read timer cannot later compare against a letter of the old store.
        PendingRead = nullptr;
        FoldTimer->stop();
        ForgetMatches();
        SearchField->clear(); // the next user's search starts empty
        BoxModel->SetBox(nullptr);
        // Selecting mutes the row handlers while the rows are emptied.
        Selecting = true;
        LetterModel->Clear();
        Selecting = false;
        // The folder column is shown only during a search over all folders.
        LetterTable->setColumnHidden(TLetterListModel::FolderColumn, true);
        ShowPreview(nullptr);
        UpdateMailCaption();
        UpdateCommands();
        return;
    }
    BoxModel->SetBox(&Context().MailBox());
    // The fold timer fires on every turn of the event loop until WarmFolds reports that every
    // letter is folded.
    FoldTimer->start();
    // A fresh tab opens on Inbox rather than on an empty list.
    if (!FolderList->selectionModel()->currentIndex().isValid())
        SelectFolder(0);
    // Reloads the rows for the current folder, then the preview for whatever row is selected.
    KMailBoxesClick();
    KMailLettersClick();
    UpdateMailCaption();
}

void TKMailWin::SelectFolder(int row) {
    // This emits the folder selectionChanged, so the rows are reloaded through KMailBoxesClick.
    FolderList->selectionModel()->setCurrentIndex(BoxModel->index(row), QItemSelectionModel::ClearAndSelect);
}

void TKMailWin::SelectRow(int row) {
    // Selecting mutes the row handlers, so the preview is not changed here. Callers that want it
    // refreshed call KMailLettersClick afterwards.
    Selecting = true;
    LetterTable->selectionModel()->setCurrentIndex(LetterModel->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Selecting = false;
    UpdateCommands();
}

void TKMailWin::ShowPreview(const TLetter* letter) {
    if (!letter) {
        PreviewTo->clear();
        PreviewFrom->clear();
        PreviewTitle->clear();
        PreviewText->clear();
        // Also drops the search highlights left from the previous letter.
        PreviewText->setExtraSelections({});
        return;
    }
    PreviewFrom->setText(FieldText(ToQt(letter->From)));
    PreviewTo->setText(FieldText(ToQt(letter->To)));
    PreviewTitle->setText(FieldText(ToQt(letter->Title)));
    // Moves each cursor back to the start, so long values show their beginning rather than their
    // end.
    for (QLineEdit* field : {PreviewFrom, PreviewTo, PreviewTitle})
        field->setCursorPosition(0);
    SetLetterText(PreviewText, ::PreviewText(LetterTextToQt(letter->Text)));
    // Highlights the current query's hits in the letter body.
    MarkMatches(PreviewText, SearchField->Query());
}

// ---------------------------------------------------------------- folders and rows

void TKMailWin::KMailBoxesClick() {
    if (!Alive())
        return;
    const int row = FirstSelected(FolderList);
    // With no folder selected, the rows shown are left as they are.
    if (row < 0)
        return;
    // Reloading the model changes the selection; Selecting keeps the row handlers from running in
    // the middle of that.
    Selecting = true;
    ShowFolderLetters(row);
    Selecting = false;
    UpdateCommands();
}

void TKMailWin::KMailLettersClick() {
    if (!Alive())
        return;
    UpdateCommands();
    TLetter* letter = CurrentLetter();
    ShowPreview(letter);
    if (!letter || letter->Read)
        return;
    // PendingRead records which letter the timer is for. If the user moves to another row before
    // the timer fires, KMReadTimerTimer finds a different current letter and marks nothing.
    PendingRead = letter;
    if (LetterReadTimer->interval() != 0) {
        // Restarting the timer means that stepping quickly through rows marks only the row the
        // user stays on for a full interval.
        LetterReadTimer->start(); // a full interval from now
        return;
    }
    KMReadTimerTimer();
}

void TKMailWin::KMReadTimerTimer() {
    LetterReadTimer->stop();
    if (!Alive())
        return;
    TLetter* letter = CurrentLetter();
    // Marks a letter only if it is still the selected one and is the one the timer was started
    // for.
    if (!letter || letter != PendingRead)
        return;
    letter->Read = 1;
    RepaintLists();
    UpdateMailCaption();
}

void TKMailWin::KMailLettersMouseDown(const QPoint& pos) {
    const QModelIndex index = LetterTable->indexAt(pos);
    if (!index.isValid())
        return;
    // As a left click there would: the row becomes the only selected one.
    Selecting = true;
    LetterTable->selectionModel()->setCurrentIndex(index,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Selecting = false;
    KMailLettersClick();
}

// ---------------------------------------------------------------- commands

void TKMailWin::KMCheckExecute() {
    Context().StartCheck(ckKMail);
}

void TKMailWin::KMSendAllExecute() {
    // wParam 0 asks for every letter. The request is posted, so it comes back later through
    // Dispatch to SendLetters.
    Context().MainHost().Post(MSG_SEND_LETTERS, 0);
}

void TKMailWin::KMLetterNewExecute() {
    if (Alive())
        WriteLetter(nullptr);
}

TLetter* TKMailWin::StoreOutgoing(TLetter letter) {
    TKMailBox& box = Context().MailBox();
    // Add returns the new letter's index, and the address taken from that slot is what ToSave and
    // the send message carry afterwards.
    TLetter* stored = box.Outbox[box.Outbox.Add(std::move(letter))];
    return stored;
}

void TKMailWin::WriteLetter(const TLetter* prepared, const TRecoveryFile* restored) {
    TKMailLetterWin editor(Context().MailBox(), Context().Params(), false, prepared, window());
    // Refills the editor from a recovery file when one is given.
    if (restored)
        editor.Restore(restored->Content, restored->Path);
    // If the editor is cancelled, or the user logged out while it was open, nothing is stored.
    if (editor.exec() != QDialog::Accepted || !Alive())
        return;
    // A new letter is made now; a reply or forward keeps the moment it was prepared.
    TLetter letter = prepared ? *prepared : TLetter();
    // A reply or forward keeps the sender set when it was prepared; a new letter takes the login.
    letter.From = prepared ? prepared->From : Context().Params().Login;
    letter.To = editor.ToText();
    letter.Title = editor.TitleText();
    letter.Text = editor.MessageText();
    letter.SaveOnly = editor.SaveOnly;
    TLetter* stored = StoreOutgoing(std::move(letter));
    RepaintLists();
    KMailBoxesClick();
    // The letter is shown in Outbox first, then queued to be saved.
    SaveEdited(editor, stored);
}

void TKMailWin::SaveEdited(TKMailLetterWin& editor, TLetter* letter) {
    // Records the letter's Time so that SaveDone sends it only if the letter at that address still
    // has this Time. Unsaved stays set until a save covers the letter, and AnyUnsaved reads it.
    ToSave.push_back({letter, letter->Time, editor.KeepRecovery()});
    letter->Unsaved = true;
    StartSave();
}

void TKMailWin::StartSave(bool again) {
    // One save at a time: a letter handed over meanwhile waits for the next,
    // whose snapshot is taken after it joined the store.
    if (SaveRun->Running() || (ToSave.empty() && !again))
        return;
    Saving = std::move(ToSave);
    // A moved-from vector is valid but in an unspecified state; clearing it makes sure ToSave
    // starts empty.
    ToSave.clear();
    // The save thread gets the whole mailbox, and SaveDone runs when it finishes.
    SaveRun->Start<TKMailSaveThread>(std::make_unique<TKMailSaveThread>(Context().MainHost(), Context().MailBox()),
                                     [this](TKMailSaveThread& save) { SaveDone(save); });
}

void TKMailWin::SaveDone(const TKMailSaveThread& save) {
    // The finished batch is taken out and Saving is cleared before StartSave, so the next run's
    // batch starts on its own.
    const std::vector<TEditedLetter> saved = std::move(Saving);
    Saving.clear();
    // The worker's own failure message is preferred; otherwise its fatal message is used. If both
    // are empty, the save succeeded.
    const std::string failure = !save.Failure().empty() ? save.Failure() : save.FatalMessage();
    // The next save starts at once for letters handed over during this one, before the throw below
    // can leave this method.
    StartSave();
    // A waiting send-all goes out only when no save is left running. Otherwise it stays pending
    // for the next SaveDone.
    const bool sendAll = SendAllWaits && !SaveRun->Running();
    if (sendAll)
        SendAllWaits = false;
    if (!failure.empty()) {
        // Nothing goes out, not even for "Отправить все письма": the letters are
        // not on disk. The user sees why and may ask again.
        // The letters stay in Outbox, shown, but are not handed to sending; their
        // recovery files stay until a later save (or the logout's) writes them.
        for (const TEditedLetter& edited : saved)
            TRecoveryKeeper::Defer(edited.Recovery, TRecovery::rkLetter);
        throw Exception(failure);
    }
    for (const TEditedLetter& edited : saved)
        if (!edited.Recovery.empty())
            ::unlink(edited.Recovery.c_str());
    // Letters whose own save failed earlier are in the file now too: they were
    // in the store before this save began.
    TRecoveryKeeper::RemoveDeferred(TRecovery::rkLetter);
    if (!Alive())
        return;
    // True when the letter is queued again, either in the run that just started or in ToSave, so a
    // newer edit is still on its way to disk.
    const auto savedAgain = [this](const TLetter* letter) {
        for (const std::vector<TEditedLetter>* next : {&Saving, &ToSave})
            for (const TEditedLetter& edited : *next)
                if (edited.Letter == letter)
                    return true;
        return false;
    };
    const TLetterList& outbox = Context().MailBox().Outbox;
    // Every letter the store held when this save began is on disk now, those of
    // an earlier failed save too; only those waiting for a later save are not.
    for (int i = 0; i < outbox.Count(); ++i)
        if (outbox[i]->Unsaved && !savedAgain(outbox[i]))
            outbox[i]->Unsaved = false;
    for (const TEditedLetter& edited : saved) {
        const int index = outbox.IndexOf(edited.Letter);
        // Deleted, sent or being sent meanwhile: nothing to send. Edited again:
        // the save of that edit hands it over.
        if (index < 0 || outbox[index]->Time != edited.Time || outbox[index]->SaveOnly || outbox[index]->Sending ||
            savedAgain(edited.Letter))
            continue;
        // The letter's address travels as the message's wParam, and SendLetters hands it to the
        // sender.
        Context().MainHost().Post(MSG_SEND_LETTERS, reinterpret_cast<std::intptr_t>(edited.Letter));
    }
    if (sendAll)
        Context().MainHost().Post(MSG_SEND_LETTERS, 0);
}

void TKMailWin::ReplyLetter(const TLetter& original) {
    // The reply is built with the login as sender, and WriteLetter keeps that From.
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
    // Searches by address only, across Inbox, Outbox, Sent and Deleted.
    for (const TLetterList* folder : {&box.Inbox, &box.Outbox, &box.Sent, &box.Deleted})
        if (folder->IndexOf(letter) >= 0)
            return true;
    return false;
}

} // namespace

void TKMailWin::KMLetterOpenExecute() {
    if (!Alive())
        return;
    const int row = FirstSelected(LetterTable);
    TLetter* letter = row < 0 ? nullptr : LetterModel->Letter(row);
    if (!letter)
        return;
    // Outbox letters open in the editor; letters in every other folder open in the viewer.
    if (letter->Folder == &Context().MailBox().Outbox)
        EditOutgoing(letter);
    else
        ShowLetter(letter, row);
}

bool TKMailWin::RestoreEditor(const TRecoveryFile& file) {
    // Returns false, and opens nothing, when logged out or when the mailbox is busy.
    if (!Alive() || Context().MailBox().Busy)
        return false;
    TLetterList& outbox = Context().MailBox().Outbox;
    const int index = file.Content.OutboxIndex;
    TLetter* letter = index >= 0 && index < outbox.Count() ? outbox[index] : nullptr;
    // The recovery file reopens its Outbox letter only if that slot still holds a letter with the
    // same Time that is not being sent. Otherwise its content becomes a new letter.
    if (letter && letter->Time == file.Content.LetterTime && !letter->Sending)
        EditOutgoing(letter, &file);
    else
        WriteLetter(nullptr, &file);
    return true;
}

void TKMailWin::EditOutgoing(TLetter* letter, const TRecoveryFile* restored) {
    TKMailBox& box = Context().MailBox();
    if (box.Busy)
        return;
    TKMailLetterWin editor(box, Context().Params(), true, letter, window());
    if (restored)
        editor.Restore(restored->Content, restored->Path);
    if (editor.exec() != QDialog::Accepted || !Alive())
        return;
    // Checked by address, because the letter may have left Outbox while the modal editor was open.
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
        SaveEdited(editor, stored);
        return;
    }
    letter->To = editor.ToText();
    letter->Title = editor.TitleText();
    letter->Text = editor.MessageText();
    letter->Folded.Clear(); // never found by its old words
    letter->SaveOnly = editor.SaveOnly;
    // Cached matches were found with the letter's old words, so the next search starts from
    // scratch.
    ForgetMatches();
    RepaintLists();
    // Refreshes the preview with the new text.
    KMailLettersClick();
    SaveEdited(editor, letter);
}

void TKMailWin::ShowLetter(TLetter* letter, int row) {
    TKMailBox& box = Context().MailBox();
    std::uint8_t choice = TKMShowLetterWin::ChoiceNone;
    {
        // The viewer is destroyed at the end of this block, before its choice is acted on.
        TKMShowLetterWin viewer(*letter, box, window());
        viewer.MarkSearch(SearchField->Query());
        viewer.exec();
        choice = viewer.Choice;
    }
    // The letter may have been deleted or moved out of the store while the viewer was open.
    if (!Alive() || !InStore(box, letter))
        return;
    switch (choice) {
    case TKMShowLetterWin::ChoiceDelete:
        DeleteLetters(*letter->Folder, {letter});
        KMailBoxesClick();
        RepaintLists();
        UpdateMailCaption();
        // Reselects the same row number, which now holds the next letter. If it is past the end,
        // no row is selected.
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
    int unread = 0;
    for (const TLetter* letter : letters)
        unread += letter->Read == 0 ? 1 : 0;
    // The letter is destroyed next, so its texts (and search fold) move: every
    // field kept, the read mark too.
    if (&folder != &box.Deleted)
        for (TLetter* letter : letters)
            box.Deleted.Add(std::move(*letter));

    if (std::find(letters.begin(), letters.end(), PendingRead) != letters.end())
        PendingRead = nullptr;
    // In place, in one pass: every other letter keeps its address, which the
    // rows, the read timer and a running sending thread hold on to.
    folder.RemoveAll({letters.begin(), letters.end()});
    // The counts follow the letters moved, without counting the folders again.
    int from = 0;
    // Finds the folder's index, stopping at the last folder at the latest. The target is the last
    // folder (Deleted) when letters move there, or -1 when they only leave Deleted. For example, 2
    // unread removed from folder 0 give UnreadMoved(0, FolderCount - 1, 2).
    while (from < TMailBoxModel::FolderCount - 1 && &TMailBoxModel::FolderOf(box, from) != &folder)
        ++from;
    BoxModel->UnreadMoved(from, &folder != &box.Deleted ? TMailBoxModel::FolderCount - 1 : -1, unread);
}

void TKMailWin::DeleteLetterExecute() {
    if (!Alive() || LetterModel->rowCount() == 0)
        return;
    // A search over every folder lists letters of several: each leaves its own.
    std::vector<std::pair<TLetterList*, std::vector<TLetter*>>> byFolder;
    int lastRemoved = -1;
    for (const int row : SelectedRows()) {
        TLetter* letter = LetterModel->Letter(row);
        // Letters being sent are left in place.
        if (!letter || letter->Sending)
            continue;
        auto folder = std::find_if(byFolder.begin(), byFolder.end(),
                                   [letter](const auto& part) { return part.first == letter->Folder; });
        if (folder == byFolder.end())
            folder = byFolder.insert(byFolder.end(), {letter->Folder, {}});
        folder->second.push_back(letter);
        // SelectedRows is ascending, so this ends as the highest deleted row. For example,
        // deleting rows 2 and 5 of 8 leaves 6 rows, and row 5 then holds the letter that was row
        // 7.
        lastRemoved = row;
    }
    for (const auto& [folder, letters] : byFolder)
        DeleteLetters(*folder, letters);

    // Reloads the rows for the current folder after the removals.
    KMailBoxesClick();
    LetterTable->viewport()->update();
    UpdateMailCaption();
    if (lastRemoved >= 0 && lastRemoved < LetterModel->rowCount())
        SelectRow(lastRemoved);
    KMailLettersClick();
}

void TKMailWin::KMLetterMarkReadExecute() {
    if (!Alive())
        return;
    // Marks every selected letter read, including letters being sent.
    for (const int row : SelectedRows())
        if (TLetter* letter = LetterModel->Letter(row))
            letter->Read = 1;
    RepaintLists();
    UpdateMailCaption();
}

void TKMailWin::SelectAllExecute() {
    Selecting = true;
    // Selecting mutes the row handlers, so the preview and the read timer are not touched.
    LetterTable->selectAll();
    Selecting = false;
    UpdateCommands();
}

void TKMailWin::KMContactsExecute() {
    if (!Alive())
        return;
    TContactWin contacts(Context().MailBox(), window());
    const QPoint corner = ContactsButton->mapToGlobal(QPoint(0, 0));
    // Places the dialog at the button's left edge, 100 pixels above it.
    contacts.move(corner.x(), corner.y() - 100);
    contacts.exec();
}

// ---------------------------------------------------------------- sending

void TKMailWin::SendLetters(std::intptr_t letter) {
    // A run for every letter would pass over one whose save still runs, or
    // failed: it waits for the saves, and a failed one is tried again.
    if (letter == 0 && (SaveRun->Running() || AnyUnsaved())) {
        SendAllWaits = true;
        // If a save is running, StartSave returns at once and SaveDone later picks up
        // SendAllWaits. Otherwise a full save is forced, which retries letters still marked
        // Unsaved.
        StartSave(true);
        return;
    }
    // A nonzero value is one letter's address; 0 means every letter, once everything is saved.
    Sender->SendLetters(letter);
}

bool TKMailWin::AnyUnsaved() {
    const TLetterList& outbox = Context().MailBox().Outbox;
    for (int i = 0; i < outbox.Count(); ++i)
        if (outbox[i]->Unsaved)
            return true;
    return false;
}

bool TKMailWin::Busy() const {
    // Busy while either a send or a save is running.
    return Sender->Running() || SaveRun->Running();
}

bool TKMailWin::Dispatch(unsigned message, std::intptr_t wParam) {
    // Returns true for the two messages this tab handles, and false for any other so it can be
    // routed elsewhere.
    if (message == MSG_SEND_LETTERS)
        SendLetters(wParam);
    else if (message == MSG_MAIL_CHANGED)
        Rebuild();
    else
        return false;
    return true;
}

void TKMailWin::WaitForWorker() {
    // A save's end starts the next one for the letters handed over meanwhile.
    while (SaveRun->Running())
        SaveRun->Wait();
    Sender->Wait();
}

// ---------------------------------------------------------------- search

void TKMailWin::BuildSearch(QBoxLayout* tools) {
    SearchField = new TSearchField(this);
    SearchField->setMaximumWidth(260);
    SearchField->FocusFrom(this);
    AllFoldersBox = new QCheckBox(Ru("Во всех папках"), this);
    AllFoldersBox->setObjectName("SearchAllFolders");
    tools->addWidget(SearchField, 1);
    tools->addWidget(AllFoldersBox);
    connect(SearchField, &TSearchField::QueryChanged, this,
            [this] { QtHost::Guarded(this, [this] { SearchChanged(); }); });
    // Moves focus to the letter list and, if it has rows but none is selected, selects and
    // previews the first.
    connect(SearchField, &TSearchField::ToList, this, [this] {
        LetterTable->setFocus(Qt::OtherFocusReason);
        if (LetterModel->rowCount() > 0 && SelectedRows().empty()) {
            SelectRow(0);
            QtHost::Guarded(this, [this] { KMailLettersClick(); });
        }
    });
    connect(AllFoldersBox, &QCheckBox::toggled, this, [this] { QtHost::Guarded(this, [this] { SearchChanged(); }); });

    FoldTimer = new QTimer(this);
    // With interval 0 the timer fires on every turn of the event loop, and each turn folds
    // kFoldSlice letters.
    FoldTimer->setInterval(0);
    connect(FoldTimer, &QTimer::timeout, this, [this] { WarmFolds(); });
    // One cache entry per folder row, indexed the same way as in Matches.
    LastMatches.resize(TMailBoxModel::FolderCount);
}

void TKMailWin::WarmFolds() {
    // WarmLetterFolds returns true once every fold is made, which stops the timer; logging out
    // stops it too.
    if (!Alive() || WarmLetterFolds(Context().MailBox(), kFoldSlice))
        FoldTimer->stop();
}

void TKMailWin::SearchChanged() {
    // Reloads the rows for the new query, then the preview and its highlights.
    KMailBoxesClick();
    KMailLettersClick();
}

void TKMailWin::ForgetMatches() {
    // Empties every cache entry, so the next Matches call searches each folder in full.
    for (TFolderMatches& last : LastMatches)
        last = TFolderMatches();
}

std::vector<int> TKMailWin::Matches(int row) {
    const TLetterList& folder = TMailBoxModel::FolderOf(Context().MailBox(), row);
    const TSearchQuery& query = SearchField->Query();
    TFolderMatches& last = LastMatches[static_cast<std::size_t>(row)];
    std::vector<int> found;
    // The cache is reused only for the same folder object, the same generation, a count that has
    // not shrunk, and a query that narrows the cached one. For example, if "ab" matched indices 1
    // and 4 of 10 letters and the folder now has 12, "abc" is checked only against 1, 4, 10 and
    // 11.
    if (last.Query && last.Folder == &folder && last.Generation == folder.Generation() &&
        last.Count <= folder.Count() && query.Narrows(*last.Query)) {
        // Only letters that matched before can match now, and those that came since.
        std::vector<int> among = std::move(last.Indices);
        for (int i = last.Count; i < folder.Count(); ++i)
            among.push_back(i);
        found = FindLetters(folder, query, among);
    } else {
        found = FindLetters(folder, query);
    }
    last.Folder = &folder;
    last.Generation = folder.Generation();
    last.Count = folder.Count();
    // Stores a copy of the query, so later queries can be compared against it.
    last.Query = std::make_unique<TSearchQuery>(query);
    last.Indices = found;
    return found;
}

void TKMailWin::ShowFolderLetters(int row) {
    const TKMailBox& box = Context().MailBox();
    // All folders are searched only while the box is checked and the search is filtering.
    const bool all = AllFoldersBox->isChecked() && SearchField->Filtering();
    if (!SearchField->Filtering()) {
        // Rows kept or made anew, no row stays selected.
        if (LetterModel->SetFolder(&TMailBoxModel::FolderOf(box, row)))
            LetterTable->selectionModel()->clear();
    } else {
        std::vector<TLetterListModel::TFolderPart> parts;
        // While filtering, each part carries its folder, the folder's name and the indices found.
        // With the all-folders box unchecked there is only the selected folder's part.
        for (int folder = 0; folder < TMailBoxModel::FolderCount; ++folder) {
            if (!all && folder != row)
                continue;
            parts.push_back(
                {&TMailBoxModel::FolderOf(box, folder), TMailBoxModel::FolderName(folder), Matches(folder)});
        }
        LetterModel->SetParts(std::move(parts));
    }
    // Shows the folder column only when the rows can come from several folders.
    LetterTable->setColumnHidden(TLetterListModel::FolderColumn, !all);
}
