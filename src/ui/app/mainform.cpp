/*
 * Builds the main window's contents and menus from one shared set of actions. Build creates the
 * actions first, because the tabs, the bottom buttons and the menu items all take those action
 * pointers. It then lays out the logo panel, the first-start hint, four tab pages and the button
 * panel, and last the menu bar and the tray menu. Later calls update each tab's caption and news
 * mark, the first-start hint and the mail tab's read timer.
 */
#include "ui/app/mainform.h"

#include "core/net/servicehost.h"
#include "core/settings/profile.h"
#include "core/workers/sendmarks.h"
#include "ui/app/mainwindow.h"
#include "ui/app/windowtabcontexts.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/entries/entriestab.h"
#include "ui/friends/friendstab.h"
#include "ui/mail/kmailwin.h"
#include "ui/news/commentstab.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <limits>

namespace {

constexpr int kDefaultWidth = 598;
constexpr int kDefaultHeight = 476;

// The tab images: 7 x 10, index 0 plain (empty), index 1 marks a tab with news.
QIcon TabImage(bool news) {
    // 7 x 10 matches the tab bar's icon size set in BuildControls, so the image is not scaled.
    QPixmap pixmap(7, 10);
    pixmap.fill(Qt::transparent);
    if (news) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(214, 92, 32));
        // A 6 x 6 orange dot, 0.5 px from the left and 2 px from the top. A plain tab gets a fully
        // transparent image of the same size, so every caption keeps the same offset.
        painter.drawEllipse(QRectF(0.5, 2.0, 6.0, 6.0));
    }
    return QIcon(pixmap);
}

} // namespace

// ---------------------------------------------------------------- the form

void TMainForm::Build(IMainWindow& window) {
    // The actions must exist before BuildControls and BuildMenus, which hand their pointers to the
    // tabs, buttons and menu items and connect to them.
    Actions.Create(&window.Widget());
    BuildControls(window);
    BuildMenus(window.Widget());
}

std::vector<TTab*> TMainForm::Tabs() const {
    return {EntriesTab, FriendsTab, CommentsTab, MailTab};
}

void TMainForm::SetTab(QWidget* sheet, const QString& caption, bool news) {
    // The sheet is looked up by widget, so the caller needs no tab index; the icon is rebuilt on
    // every call.
    const int index = Pages->indexOf(sheet);
    Pages->setTabIcon(index, TabImage(news));
    Pages->setTabText(index, caption);
}

QString TMainForm::FirstStartText(const bool (&done)[fsStepCount]) {
    static const char* const steps[fsStepCount] = {
        "1. Добавьте пользователя: «Дневник → Пользователи → Новый пользователь...» — ник вашего дневника.",
        "2. Впишите логин и пароль дневника: «Файл → Настройки...», вкладка «Соединение».",
        "3. Получите список друзей: там же, вкладка «Friends», кнопка «Получить с сервера».",
        "4. Включите «Проверять новые сообщения» на вкладке «Online-сервис»: тогда программа сама проверяет "
        "новые комментарии, письма Zimlo и записи друзей. F5 проверяет сразу.",
    };
    QString text = Ru("Как начать работу.");
    // Each step goes on its own line and gets " — готово" appended when its done flag is set. For
    // example, done[0] true gives "Как начать работу.\n1. Добавьте… — готово\n2. …".
    for (int step = 0; step < fsStepCount; ++step)
        text += QLatin1Char('\n') + Ru(steps[step]) + (done[step] ? Ru(" — готово") : QString());
    return text;
}

void TMainForm::ShowFirstStartHint(const bool (&done)[fsStepCount]) {
    // The hint stays visible while any step is undone and hides once every flag is true; its text
    // is refreshed either way.
    const bool all = std::all_of(std::begin(done), std::end(done), [](bool step) { return step; });
    FirstStartHint->setText(FirstStartText(done));
    FirstStartHint->setVisible(!all);
}

void TMainForm::SetMailReadInterval(int seconds) {
    // The dialog and user.cfg take any number; the timer counts milliseconds in an int.
    constexpr int longest = std::numeric_limits<int>::max() / 1000;
    // The clamp keeps the product inside int: longest is 2147483, so 5000000 seconds becomes
    // 2147483000 ms, and a negative value becomes 0.
    MailTab->ReadTimer()->setInterval(std::clamp(seconds, 0, longest) * 1000);
}

void TMainForm::StopMailReadTimer() {
    MailTab->ReadTimer()->stop();
}

void TMainForm::BuildControls(IMainWindow& self) {
    QMainWindow& window = self.Widget();
    window.resize(kDefaultWidth, kDefaultHeight);
    window.setMinimumSize(270, 160);

    auto* central = new QWidget(&window);
    central->setObjectName("Central");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    LogoPanel = new TLogoPanel(QString::fromStdString(ServiceBaseAddress()), central);
    layout->addWidget(LogoPanel);

    FirstStartHint = new QLabel(central);
    FirstStartHint->setObjectName("FirstStartHint");
    // Plain text format keeps the step texts, with their quotes and arrows, from being read as
    // rich text.
    FirstStartHint->setTextFormat(Qt::PlainText);
    FirstStartHint->setWordWrap(true);
    FirstStartHint->setMargin(10);
    FirstStartHint->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    FirstStartHint->hide();
    layout->addWidget(FirstStartHint);

    Pages = new QTabWidget(central);
    Pages->setObjectName("PageControl1");
    Pages->setDocumentMode(false);
    Pages->setIconSize(QSize(7, 10));
    // Each tab gets the actions it shows and a context built from the window. The tabs are created
    // without a parent, and addTab below reparents them into Pages.
    EntriesTab = new TEntriesTab(MakeWindowEntriesContext(self), {Actions.NewPostAction, Actions.SendPostsAction});
    FriendsTab =
        new TFriendsTab({Actions.ReadAllFriendsAction, Actions.MarkFriendsReadAction}, MakeWindowFriendsContext(self));
    CommentsTab = new TCommentsTab({Actions.ClearCommentsAction}, MakeWindowCommentsContext(self));
    MailTab = new TKMailWin(MakeWindowMailContext(self), Actions.Mail);
    Pages->addTab(EntriesTab, TabImage(false), Ru("Записи"));
    Pages->addTab(FriendsTab, TabImage(false), QStringLiteral("Friends"));
    Pages->addTab(CommentsTab, TabImage(false), Ru("Комментариии"));
    Pages->addTab(MailTab, TabImage(false), QStringLiteral("Zimlo"));
    // The Friends tab, not the first one, is shown at start.
    Pages->setCurrentWidget(FriendsTab);
    layout->addWidget(Pages, 1);

    ButtonPanel = new QWidget(central);
    ButtonPanel->setObjectName("Panel1");
    auto* bottom = new QHBoxLayout(ButtonPanel);
    bottom->setContentsMargins(4, 4, 4, 4);
    bottom->setSpacing(4);
    // Push buttons look like the form's buttons; they follow their actions.
    const auto bind = [](QPushButton* button, QAction* action, bool withText) {
        const auto sync = [button, action, withText] {
            button->setText(withText ? action->text() : QString());
            button->setIcon(action->icon());
            button->setToolTip(action->toolTip());
            button->setEnabled(action->isEnabled());
        };
        sync();
        QObject::connect(action, &QAction::changed, button, sync);
        QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    };
    NewPostButton = new QPushButton(ButtonPanel);
    NewPostButton->setObjectName("NewPost");
    NewPostButton->setMinimumHeight(30);
    bind(NewPostButton, Actions.NewPostAction, true);
    SendButton = new QPushButton(ButtonPanel);
    SendButton->setObjectName("ButtonSend");
    SendButton->setFixedSize(53, 30);
    // This button shows an icon only, at a fixed 53 x 30; Create always gives SendPostsAction an
    // icon, so the button is not blank.
    bind(SendButton, Actions.SendPostsAction, false);
    bottom->addWidget(NewPostButton, 1);
    bottom->addWidget(SendButton);
    layout->addWidget(ButtonPanel);
    window.setCentralWidget(central);
}

void TMainForm::BuildMenus(QMainWindow& window) {
    QMenuBar* bar = window.menuBar();
    bar->setObjectName("MainMenu1");

    // The menus show "..." where a dialog follows; the actions keep their captions.
    // The item shows the action's shortcut too, but only the action reacts to it:
    // two live shortcuts for one key would be ambiguous and neither would run.
    auto item = [](QMenu* menu, QAction* action, const char* caption) {
        // The proxy copies the icon and shortcut once and afterwards follows only the action's
        // enabled state. Its objectName gets "Item" appended, e.g. "ASettingsItem", and triggering
        // it triggers the real action.
        auto* proxy = new QAction(action->icon(), Ru(caption), menu);
        proxy->setObjectName(action->objectName() + "Item");
        proxy->setShortcut(action->shortcut());
        proxy->setShortcutContext(Qt::WidgetShortcut);
        proxy->setEnabled(action->isEnabled());
        QObject::connect(action, &QAction::changed, proxy, [proxy, action] { proxy->setEnabled(action->isEnabled()); });
        QObject::connect(proxy, &QAction::triggered, action, &QAction::trigger);
        menu->addAction(proxy);
        return proxy;
    };

    QMenu* file = bar->addMenu(Ru("Файл"));
    file->setObjectName("NFile");
    item(file, Actions.SettingsAction, "Настройки...");
    file->addSeparator();
    // Actions added directly rather than through item show their own caption, without the "..." of
    // the proxies.
    file->addAction(Actions.ExitAction);

    QMenu* journal = bar->addMenu(Ru("Дневник"));
    journal->setObjectName("NJournal");
    item(journal, Actions.NewPostAction, "Новая запись...");
    journal->addAction(Actions.SendPostsAction);
    journal->addAction(Actions.CheckMessagesAction);
    journal->addSeparator();
    journal->addAction(Actions.OpenJournalAction);
    journal->addSeparator();
    QMenu* users = journal->addMenu(Ru("Пользователи"));
    users->setObjectName("NUsers");
    // The two user submenus are kept in fields and are left empty here.
    ChangeUserMenu = users->addMenu(Ru("Сменить пользователя"));
    ChangeUserMenu->setObjectName("NChangeUser");
    users->addSeparator();
    users->addAction(Actions.AddUserAction);
    DeleteUserMenu = users->addMenu(Ru("Удалить пользователя"));
    DeleteUserMenu->setObjectName("NDeleteUser");

    QMenu* help = bar->addMenu(Ru("Помощь"));
    help->setObjectName("NHelpMenu");
    help->addAction(Actions.HelpAction);
    help->addAction(Actions.AboutAction);

    // The tray menu is parented to the window and holds the same action objects, so their enabled
    // state matches the main menus.
    TrayMenu = new QMenu(&window);
    TrayMenu->setObjectName("TrayMenu");
    TrayMenu->addAction(Actions.NewPostAction);
    TrayMenu->addAction(Actions.CheckMessagesAction);
    TrayMenu->addAction(Actions.OpenWindowAction);
    TrayMenu->addAction(Actions.ExitAction);
}
