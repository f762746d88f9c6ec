#pragma once

#include "ui/app/mainactions.h"

#include <QFrame>
#include <vector>

class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
class QString;
class QTabWidget;
class QTimer;
class QToolButton;
class TCommentsTab;
class TEntriesTab;
class TFriendsTab;
class TKMailWin;
class TMyProgress;
class TTab;
class IMainWindow;

// The panel at the top: the logo on its coloured ground, an invisible hot spot
// over the logo's text that opens the home page, the hidden "log >" button and
// the activity bar. Its children are placed by coordinates, as the activity bar
// must sit exactly under the logo's text.
class TLogoPanel : public QFrame {
    Q_OBJECT
public:
    explicit TLogoPanel(QWidget* parent);

    QWidget* Background;    // Shape1
    QLabel* Logo;           // Image1
    QLabel* HomeLink;       // Label4
    QToolButton* LogButton; // Log
    TMyProgress* ActivityBar;

signals:
    // A click on the hot spot over the logo.
    void HomeClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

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
