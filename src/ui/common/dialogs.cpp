/*
 * Routes every message box and open-file dialog through one place that can answer without a
 * person. A box is answered by the first that applies: the dismissing state set by DismissAll, a
 * queued test answer, the auto-answer switch, and only then a real modal exec. File dialogs take
 * queued names first. All state lives in file-scope globals shared by every call, and boxes inside
 * exec are tracked so DismissAll can end them.
 */
#include "ui/common/dialogs.h"

#include "core/text/cp1251.h"
#include "ui/common/caption.h"
#include "ui/common/plaintext.h"
#include "ui/common/qtext.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QPointer>
#include <algorithm>

namespace Dialogs {
namespace {

// Queued answers, taken front first, one per box.
std::deque<int> Answers;
std::deque<QString> FileNames;
// Every box answered without being shown, in order; emptied only by ClearShown.
std::vector<ShownBox> ShownBoxes;
bool AutoAnswer = false;
bool Ending = false;
// The boxes in exec() now, innermost last.
std::vector<QPointer<QMessageBox>> OpenBoxes;

} // namespace

QMessageBox::StandardButton CautiousAnswer(QMessageBox::StandardButtons buttons) {
    // The order is the caution: Yes|No|Cancel gives Cancel, Yes|No gives No, and a box with Yes
    // alone gives NoButton.
    for (const QMessageBox::StandardButton button : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok})
        if (buttons.testFlag(button))
            return button;
    return QMessageBox::NoButton;
}

void DismissAll() {
    Ending = true;
    // A QPointer that went null skips a box already deleted; clicking the chosen button makes exec
    // return it, and a box with none of the cautious buttons is rejected.
    for (const QPointer<QMessageBox>& box : OpenBoxes) {
        if (!box)
            continue;
        const QMessageBox::StandardButton answer = CautiousAnswer(box->standardButtons());
        if (QAbstractButton* button = answer != QMessageBox::NoButton ? box->button(answer) : nullptr)
            button->click();
        else
            box->reject();
    }
}

bool Dismissing() {
    return Ending;
}

void StopDismissing() {
    Ending = false;
}

int MessageBox(QWidget* parent, const QString& text, const QString& caption, QMessageBox::Icon icon,
               QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    if (Ending) {
        ShownBoxes.push_back({text, caption, icon});
        const QMessageBox::StandardButton answer = CautiousAnswer(buttons);
        // A box with none of Cancel, No or Ok, such as Yes alone, still gets Ok here.
        return answer != QMessageBox::NoButton ? answer : QMessageBox::Ok;
    }
    // With an empty queue and auto-answer on, the default button is returned, or Ok when none was
    // given; a queued answer is returned even when the box lacks that button.
    if (!Answers.empty() || AutoAnswer) {
        ShownBoxes.push_back({text, caption, icon});
        if (Answers.empty())
            return defaultButton != QMessageBox::NoButton ? defaultButton : QMessageBox::Ok;
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    const std::unique_ptr<QMessageBox> box = NewMessageBox(parent, text, caption, icon, buttons, defaultButton);
    // Registered before exec so DismissAll can reach the box while exec runs, and removed by
    // pointer once exec returns.
    OpenBoxes.emplace_back(box.get());
    const int answer = box->exec();
    OpenBoxes.erase(std::remove(OpenBoxes.begin(), OpenBoxes.end(), QPointer<QMessageBox>(box.get())), OpenBoxes.end());
    return answer;
}

std::unique_ptr<QMessageBox> NewMessageBox(QWidget* parent, const QString& text, const QString& caption,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
    auto box = std::make_unique<QMessageBox>(icon, caption, QString(), buttons, parent);
    // Never Qt::AutoText: an <img> in an error text would load a local file and
    // an <a href> would be a live link.
    box->setTextFormat(Qt::PlainText);
    box->setText(BoxText(text));
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    return box;
}

QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    // Queued names win even over auto-answer; auto-answer with none queued acts as a cancelled
    // dialog and gives an empty path.
    if (!FileNames.empty()) {
        const QString name = FileNames.front();
        FileNames.pop_front();
        return name;
    }
    if (AutoAnswer)
        return QString();
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

void SetNextAnswer(int button) {
    Answers.push_back(button);
}
void SetNextFileName(const QString& path) {
    FileNames.push_back(path);
}
void SetAutoAnswer(bool on) {
    AutoAnswer = on;
}
const std::vector<ShownBox>& Shown() {
    return ShownBoxes;
}
void ClearShown() {
    ShownBoxes.clear();
}

bool AskResend(QWidget* parent, const std::string& question) {
    return MessageBox(parent, ToQt(question), ProgramTitle(), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::No) == QMessageBox::Yes;
}

bool AcceptUnknownCharacters(QWidget* parent, const QStringList& texts, const QString& caption) {
    // The texts are joined with newlines and checked as one, after toStdString turns them into
    // UTF-8.
    const std::vector<char32_t> unknown = UnknownCp1251Characters(texts.join(QChar('\n')).toStdString());
    if (unknown.empty())
        return true;
    QString shown;
    // The characters are listed with a space between them, each built from its code point.
    for (const char32_t code : unknown)
        shown += (shown.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromUcs4(&code, 1);
    const QString text = QString::fromUtf8("Символы %1 (%2) не помещаются в кодировку windows-1251 и будут "
                                           "сохранены как «?». Сохранить так?")
                             .arg(shown, QString::fromStdString(CodePointNames(unknown)));
    return MessageBox(parent, text, caption, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::No) == QMessageBox::Yes;
}

} // namespace Dialogs
