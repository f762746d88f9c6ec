#pragma once

#include "ui/app/mainactions.h"
#include "ui/widgets/logopanel.h"

#include <vector>

class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
class QString;
class QTabWidget;
class QTimer;
class TCommentsTab;
class TEntriesTab;
class TFriendsTab;
class TKMailWin;
class TMyProgress;
class TTab;
class IMainWindow;

// The main window's controls, menus and actions, as its form lays them out. The
// members say what they are; each widget keeps the form's designer name as its
// objectName (PageControl1, Label4, NewPost...), which is how tests find it.
struct TMainForm {
    TMainActions Actions;

    TLogoPanel* LogoPanel = nullptr;
    QTabWidget* Pages = nullptr;          // PageControl1
    TEntriesTab* EntriesTab = nullptr;    // RecordsSheet
    TFriendsTab* FriendsTab = nullptr;    // FriendsSheet
    TCommentsTab* CommentsTab = nullptr;  // CommentsSheet
    TKMailWin* MailTab = nullptr;         // KMailSheet
    QWidget* ButtonPanel = nullptr;       // Panel1
    QPushButton* NewPostButton = nullptr; // NewPost
    QPushButton* SendButton = nullptr;    // ButtonSend
    QLabel* FirstStartHint = nullptr;     // how to begin, until the first steps are done

    QMenu* TrayMenu = nullptr;
    QMenu* ChangeUserMenu = nullptr; // "Сменить пользователя"
    QMenu* DeleteUserMenu = nullptr; // "Удалить пользователя"

    // Makes the actions, the controls and the menus of window.
    void Build(IMainWindow& window);

    // A tab's caption and whether its image marks news.
    void SetTab(QWidget* sheet, const QString& caption, bool news);
    // The four tabs, in their order.
    std::vector<TTab*> Tabs() const;

    // The steps of a first start, in their order.
    enum TFirstStep { fsAddUser, fsPassword, fsFriends, fsChecking, fsStepCount };
    // The hint of a first start, the done steps marked; shown while one is not done.
    static QString FirstStartText(const bool (&done)[fsStepCount]);
    void ShowFirstStartHint(const bool (&done)[fsStepCount]);

    // The mail tab's read timer: a letter counts as read after seconds.
    void SetMailReadInterval(int seconds);
    void StopMailReadTimer();

private:
    void BuildControls(IMainWindow& window);
    void BuildMenus(QMainWindow& window);
};
