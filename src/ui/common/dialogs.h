#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// Every message box and file dialog of the window goes through here, so that a
// test can answer them in advance and every modal path runs offscreen.
namespace Dialogs {

struct ShownBox {
    QString Text;
    QString Caption;
    QMessageBox::Icon Icon;
};

// Shows a message box (or, when a test queued an answer, records it and returns
// that answer at once). Returns the QMessageBox::StandardButton chosen.
int MessageBox(QWidget* parent, const QString& text, const QString& caption, QMessageBox::Icon icon,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The box MessageBox shows, not yet shown. Its text is plain text whatever it
// holds (an error of the service may carry markup), and a very long text is cut
// to what fits on the screen.
std::unique_ptr<QMessageBox> NewMessageBox(QWidget* parent, const QString& text, const QString& caption,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Asks "Да"/"Нет" before a job sends again an item marked "возможно, уже
// отправлено" (a TConfirmResend of core/workers/sendmarks.h); No is the default.
bool AskResend(QWidget* parent, const std::string& question);

// Before texts typed in the window are stored: when they hold characters that
// windows-1251 cannot hold (they would become "?"), names them and asks whether
// to store them so. True when there are none or the user agreed.
bool AcceptUnknownCharacters(QWidget* parent, const QStringList& texts, const QString& caption);

// An open-file dialog; returns the chosen path or an empty string.
QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);

// The program is ending and nobody will answer: every box open now is ended
// with its most cautious answer (Cancel, else No, else its only button), and
// every later box gets that answer at once without being shown.
void DismissAll();
bool Dismissing();
// The answer DismissAll gives a box with these buttons.
QMessageBox::StandardButton CautiousAnswer(QMessageBox::StandardButtons buttons);

// Test hooks. While answers are queued, no real dialog is shown.
void SetNextAnswer(int button);
void SetNextFileName(const QString& path);
// When on, a box with no queued answer is recorded and answered with its default
// (or Ok) instead of waiting for a person; tests switch it on.
void SetAutoAnswer(bool on);
const std::vector<ShownBox>& Shown();
void ClearShown();
// Ends the dismissing of DismissAll, for the next test.
void StopDismissing();

} // namespace Dialogs
