#include "ui/app/windowsession.h"

#include "core/recovery/recovery.h"
#include "core/settings/params.h"
#include "core/storage/paths.h"
#include "ui/app/adduser.h"
#include "ui/app/mainform.h"
#include "ui/app/mainwindow.h"
#include "ui/app/splash.h"
#include "ui/app/userlogin.h"
#include "ui/common/caption.h"
#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"
#include "ui/common/qthost.h"
#include "ui/common/recoverykeeper.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <unistd.h>

int TWindowSession::SplashPauseMs = 1000;

TWindowSession::TWindowSession(IMainWindow& window, TMainForm& form, TGeneralParams& general)
    : Window(window)
    , Form(form)
    , General(general)
    , Session(NewSession()) {}

TWindowSession::~TWindowSession() = default;

std::unique_ptr<TUserSession> TWindowSession::NewSession() {
    return std::make_unique<TUserSession>(General, [this](const std::string& text, const std::string& caption,
                                                          TMsgIcon icon) { Window.ShowMessage(text, caption, icon); });
}

void TWindowSession::Pause(int ms) {
    QApplication::processEvents();
    if (ms <= 0)
        return;
    // The window takes no input while the splash is up, but keeps painting.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::unique_ptr<TSplashWin> TWindowSession::ShowSplash(const QString& text) {
    auto splash = std::make_unique<TSplashWin>(&Window.Widget());
    splash->SetText(text);
    splash->show();
    Pause(SplashPauseMs);
    return splash;
}

bool TWindowSession::LogIn(const std::string& login) {
    if (FLoggedIn && !LogOut())
        return false;
    if (!IsUsableLogin(login))
        return false;
    // Read user.cfg once ahead, to know whether a prompt comes and when the user
    // is admitted: the splash belongs between the prompt and the loading.
    bool prompted = false;
    std::string stored;
    {
        const TMyParams probe(login);
        if (probe.Login != login)
            return false;
        prompted = !probe.NoLogin && !probe.Password.empty();
        stored = probe.Password;
    }
    const QString text = Ru("Загрузка параметров для ") + ToQt(login) + QStringLiteral(" ...");
    std::unique_ptr<TSplashWin> splash;
    if (!prompted)
        splash = ShowSplash(text);
    const auto prompt = [&](const std::string& who, std::string& password) {
        if (!TUserLoginWin::Ask(&Window.Widget(), who, password))
            return false;
        if (password == stored)
            splash = ShowSplash(text);
        return true;
    };
    if (Session->LogIn(login, prompt, Window.RunningThreads()) != TLogInResult::LoggedIn)
        return false;

    Window.Widget().setWindowTitle(ToQt(login));
    Form.SetMailReadInterval(Session->MyParams->KMReadInterval);
    FLoggedIn = true;
    Window.ShowSession();
    emit LoggedInNow();
    // Not from inside the login: it may run in the window's constructor.
    QTimer::singleShot(0, &Window.Widget(),
                       [this, login] { QtHost::Guarded(&Window.Widget(), [&] { OfferRecovery(login); }); });
    return true;
}

namespace {

// One line of the offer: the title as plain text on one line, cut to a sensible length.
QString OfferedTitle(const std::string& title) {
    constexpr int kShown = 80;
    QString text = ToQt(title);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    text = text.simplified();
    if (text.isEmpty())
        return Ru("(без заголовка)");
    if (text.size() > kShown)
        text = text.left(kShown) + QChar(0x2026);
    return text;
}

} // namespace

void TWindowSession::OfferRecovery(const std::string& login) {
    if (!FLoggedIn || Session->Login() != login || !IsUsableLogin(login))
        return;
    const TRecoveryScan scan = FindRecoveries(UserFolder(login));
    if (!scan.Damaged.empty()) {
        QString text = Ru("Повреждённые файлы восстановления пропущены (они оставлены с окончанием .damaged):\n");
        for (const std::string& path : scan.Damaged)
            text += QStringLiteral("\n") + QString::fromLocal8Bit(path.c_str());
        Dialogs::MessageBox(&Window.Widget(), text, ProgramTitle(), QMessageBox::Warning);
    }
    if (scan.Found.empty())
        return;

    constexpr int kListed = 15;
    QString text = Ru("Найдены несохранённые записи и письма, оставшиеся после аварийного завершения программы:\n");
    int listed = 0;
    for (const TRecoveryFile& file : scan.Found) {
        if (++listed > kListed) {
            text += Ru("\n… и ещё ") + QString::number(scan.Found.size() - kListed);
            break;
        }
        const TRecovery& content = file.Content;
        text += QStringLiteral("\n") + (content.Kind == TRecovery::rkEntry
                                            ? Ru("Запись: ") + OfferedTitle(content.Title)
                                            : Ru("Письмо для ") + OfferedTitle(content.To) + QStringLiteral(": ") +
                                                  OfferedTitle(content.Title));
    }
    text += Ru("\n\nВосстановить их? «Нет» удалит их, «Отмена» оставит до следующего входа.");
    const int answer = Dialogs::MessageBox(&Window.Widget(), text, Ru("Восстановление"), QMessageBox::Question,
                                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::No) {
        for (const TRecoveryFile& file : scan.Found)
            ::unlink(file.Path.c_str());
        return;
    }
    if (answer != QMessageBox::Yes)
        return;
    // One editor after another; each removes its file when it closes. One that
    // cannot open now (its store busy) keeps the file for the next login.
    for (const TRecoveryFile& file : scan.Found) {
        if (!FLoggedIn || Session->Login() != login)
            return;
        emit RestoreWanted(file);
    }
}

bool TWindowSession::LogOut() {
    if (!FLoggedIn)
        return true;
    if (Window.RunningThreads() != 0)
        return false;
    const QString login = ToQt(Session->Login());
    {
        const auto splash = ShowSplash(Ru("Сохранение параметров для ") + login + QStringLiteral(" ..."));
        FLoggedIn = false;
        emit ChecksPaused();
        Form.StopMailReadTimer();
        try {
            Session->LogOut(Window.RunningThreads());
        } catch (...) {
            // The files could not all be written: the user stays with everything in memory.
            FLoggedIn = true;
            emit ChecksResumed();
            Window.UpdateActions();
            throw;
        }
        // Every letter whose own save failed is on disk now.
        TRecoveryKeeper::RemoveDeferred();
        Window.Widget().setWindowTitle(ProgramTitle());
    }
    Window.ShowSession();
    return true;
}

void TWindowSession::Discard() {
    emit ChecksPaused();
    // The old session's destructor drops the objects without saving; the
    // recovery files of what was only in memory stay.
    TRecoveryKeeper::ForgetDeferred();
    Session = NewSession();
    FLoggedIn = false;
}

void TWindowSession::BuildUsersMenu() {
    if (!MenusWatched) {
        MenusWatched = true;
        // Shown as zenk.cfg holds the list now, whoever changed it.
        for (QMenu* menu : {Form.ChangeUserMenu, Form.DeleteUserMenu})
            QObject::connect(menu, &QMenu::aboutToShow, &Window.Widget(), [this] { BuildUsersMenu(); });
    }
    // The items go later: this may run from inside one of their own clicks.
    for (QMenu* menu : {Form.ChangeUserMenu, Form.DeleteUserMenu})
        for (QAction* action : menu->actions()) {
            menu->removeAction(action);
            action->deleteLater();
        }
    // Another process (quorvel-cli) may have added or deleted users meanwhile.
    try {
        General.Reload();
    } catch (const std::exception&) {
        // A damaged zenk.cfg: the list this window knows is still usable.
    }
    const std::string current = FLoggedIn ? Session->Login() : std::string();
    for (const std::string& login : General.Users) {
        const QString caption = ToQt(login);
        QAction* change = Form.ChangeUserMenu->addAction(caption);
        QAction* remove = Form.DeleteUserMenu->addAction(caption);
        for (QAction* action : {change, remove}) {
            // No empty boxes beside every user while nobody is logged in.
            action->setCheckable(FLoggedIn);
            action->setChecked(FLoggedIn && login == current);
        }
        // The menu item keeps its check mark state; a click only runs the command.
        QObject::connect(change, &QAction::triggered, &Window.Widget(), [this, login, change] {
            change->setChecked(FLoggedIn && login == Session->Login());
            QtHost::Guarded(&Window.Widget(), [&] { ChangeCurrentUser(login); });
        });
        QObject::connect(remove, &QAction::triggered, &Window.Widget(), [this, login, remove] {
            remove->setChecked(FLoggedIn && login == Session->Login());
            QtHost::Guarded(&Window.Widget(), [&] { DeleteUser(login); });
        });
    }
    UpdateFirstStartHint();
}

void TWindowSession::UpdateFirstStartHint() {
    // Somebody who has users but logged out knows the way already.
    bool done[TMainForm::fsStepCount] = {true, true, true, true};
    if (FLoggedIn) {
        const TMyParams& params = *Session->MyParams;
        done[TMainForm::fsPassword] = !params.Login.empty() && !params.Password.empty();
        done[TMainForm::fsFriends] = params.Friends.Count() > 0;
        done[TMainForm::fsChecking] = params.CheckMessages;
    } else if (General.Users.empty()) {
        done[TMainForm::fsAddUser] = done[TMainForm::fsPassword] = done[TMainForm::fsFriends] =
            done[TMainForm::fsChecking] = false;
    }
    Form.ShowFirstStartHint(done);
}

void TWindowSession::ChangeCurrentUser(const std::string& login) {
    if (!login.empty())
        LogIn(login);
}

void TWindowSession::NAddUserClick() {
    TAddUserWin dialog(&Window.Widget());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string login = dialog.LoginText();
    bool known = false;
    try {
        General.Update([&](TGeneralParams& general) {
            auto& users = general.Users;
            known = std::find(users.begin(), users.end(), login) != users.end();
            if (!known)
                users.push_back(login);
        });
    } catch (const std::exception& e) {
        Window.ShowMessage(e.what(), Cp("Ошибка"), miError);
        return;
    }
    if (known) {
        Window.ShowMessage(Cp("Пользователь ") + login + Cp(" уже существует!"), Cp("Ошибка"), miError);
        BuildUsersMenu();
        return;
    }
    const auto forget = [&] {
        try {
            General.Update([&](TGeneralParams& general) {
                auto& users = general.Users;
                const auto found = std::find(users.rbegin(), users.rend(), login);
                if (found != users.rend())
                    users.erase(std::next(found).base());
            });
        } catch (const std::exception&) {
            // The failure that brought us here is the one the user hears about.
        }
    };
    try {
        const std::string folder = UserFolder(login);
        if (!FolderExists(folder) && !MakeFolders(folder)) {
            forget();
            Window.ShowMessage(Cp("Не удается создать директорию ") + folder, Cp("Ошибка"), miError);
            return;
        }
        {
            TMyParams params(login);
            params.Login = login;
            params.Save();
        }
        LogIn(login);
    } catch (const std::exception& e) {
        forget();
        Window.ShowMessage(e.what(), Cp("Ошибка"), miError);
    }
    BuildUsersMenu();
}

void TWindowSession::DeleteUser(const std::string& login) {
    if (FLoggedIn && Session->Login() == login) {
        const std::string last = General.LastUser;
        General.Update([](TGeneralParams& general) { general.LastUser.clear(); });
        bool done = false;
        try {
            done = LogOut();
        } catch (...) {
            // Still logged in: the next start logs in again.
            General.Update([&last](TGeneralParams& general) { general.LastUser = last; });
            throw;
        }
        if (!done) {
            Window.ShowMessage(Cp("Сейчас удаление невозможно. Попробуйте ещё раз."), Cp("Ошибка удаления"), miError);
            return;
        }
    }
    Session->DeleteUser(
        login,
        [this](const std::string& who, std::string& password) {
            return TUserLoginWin::Ask(&Window.Widget(), who, password);
        },
        Window.RunningThreads());
    BuildUsersMenu();
}
