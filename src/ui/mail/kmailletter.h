#pragma once

#include "ui/common/takeover.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class TKMailBox;
class TMyParams;
class TRecoveryKeeper;
struct TLetter;
struct TRecovery;

// "Редактирование письма": writes a new letter, a reply or forward prepared by the
// mail tab, or an outgoing letter opened again. It stores nothing itself: after
// Accepted the caller reads ToText, TitleText, MessageText and SaveOnly and
// takes the recovery file over (KeepRecovery), to remove it once the store is
// written; or, writing at once, calls Stored when it is.
//
// It keeps the store's recent recipients and subjects, and puts the user's header
// and footer templates around a new letter's text: at creation, and once more at
// the first entry into the text, with the recipient known by then.
class TKMailLetterWin : public QDialog, public ITakeOver {
    Q_OBJECT
public:
    // editMode: letter is an outgoing letter whose text is shown unchanged.
    // Otherwise letter (or none) gives the recipient, subject and body.
    TKMailLetterWin(TKMailBox& box, const TMyParams& params, bool editMode, const TLetter* letter,
                    QWidget* owner = nullptr);

    bool TemplatesDone = false;
    // Set by "Сохранить без отправки"; stays set until the window is destroyed.
    std::uint8_t SaveOnly = 0;
    // The text the templates are put around.
    std::string Body;

    // What the caller stores (windows-1251, CR LF line breaks).
    std::string ToText() const;
    std::string TitleText() const;
    std::string MessageText() const;

    void ApplyTemplates();
    void MessageEnter();
    // Checks the fields, keeps the recent lists and closes with Accepted.
    void SendButtonClick();
    void SaveButtonClick();
    void CancelButtonClick();
    // The program ends without asking: the letter is kept as by "Сохранить без
    // отправки" (Accepted with SaveOnly), with no question and no check of the
    // fields, and the window closes. A letter left as it was opened is not kept.
    void TakeOver();
    void TakeOverSafely() override { TakeOver(); }
    // Taken over once already and still open: it could not store; closes as "Отмена".
    void GiveUpSafely() override { reject(); }
    void ContactButtonClick();
    void ToContactClick();

    // Every close passes here (Send, Cancel, Esc, the close box): the close query.
    void done(int result) override;

    // Shows what a recovery file at path kept of an editor that never closed,
    // as typed, with no templates added; that file then stays until this window
    // closes. The text counts as changed, so closing asks.
    void Restore(const TRecovery& content, const std::string& path);
    // The recovery file of this window; empty while none was written.
    std::string RecoveryPath() const;
    // After Accepted: the caller has written the letter to kmail.bin, so the
    // recovery file goes.
    void Stored();
    // After Accepted, for a write that runs on after this window is gone: the
    // recovery file is brought up to date now and left on disk for the caller,
    // who removes it once the letter is stored. Returns its path; empty when
    // the user's folder keeps none.
    std::string KeepRecovery();

    static constexpr const char* EmptyFieldsText = "Поле 'Кому' и текст сообщения не должны быть пустыми!";
    static constexpr const char* ModifiedText = "Письмо было изменено. Сохранить его?";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The form; the designer names are the objectNames.
    QToolButton* SendButton;
    QToolButton* SaveButton;
    QToolButton* CancelButton;
    QLabel* ToLabel;               // Panel4: "Кому:"
    QLabel* TitleLabel;            // Panel5: "Тема:"
    QComboBox* ToBox;              // UserTo
    QToolButton* AddContactButton; // ToContact
    QToolButton* ContactsButton;   // ContactButton
    QComboBox* TitleBox;           // Title
    QPlainTextEdit* MessageEdit;   // Message
    QLabel* RecoveryLine;          // a failed write of the recovery file

    // Steps of SendButtonClick before closing; false when a field is empty (the
    // warning was shown and the text keeps its modified mark).
    bool CheckAndRemember();
    // Closes for good; the recovery file goes with the window.
    void Finish(int result);
    TRecovery RecoverySnapshot() const;

    TKMailBox& Box;
    const TMyParams& Params;
    // The fields as the window opened, to tell an untouched letter.
    QString OpenedTo;
    QString OpenedTitle;
    TRecoveryKeeper* Recovery;
    // The Outbox letter being edited (its index and Time); -1 for a new letter.
    int OutboxIndex = -1;
    double LetterTime = 0;
    // True while the program itself fills the text (templates): no user change.
    bool Filling = false;
};
