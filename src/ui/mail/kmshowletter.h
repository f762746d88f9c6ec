#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TKMailBox;
class TSearchQuery;
struct TLetter;

// "Просмотр письма": one letter, read-only. The window never changes the letter
// or its folder; the caller acts on Choice after it closed.
class TKMShowLetterWin : public QDialog {
    Q_OBJECT
public:
    enum : std::uint8_t { ChoiceNone = 0, ChoiceDelete = 1, ChoiceReply = 2, ChoiceForward = 4 };

    // box receives the sender when "add to the address book" is pressed.
    TKMShowLetterWin(const TLetter& letter, TKMailBox& box, QWidget* owner = nullptr);

    std::uint8_t Choice = ChoiceNone;

    // Marks what the search found in the letter's text.
    void MarkSearch(const TSearchQuery& query);

    void SpeedButton1Click();
    void SpeedButton7Click();
    void SpeedButton2Click();
    void SpeedButton3Click();

    // "dd.mm.yyyy h:n": 5 March 2004, 09:07 is "05.03.2004 9:7".
    static QString ShowTime(double time);

private:
    // The form; the designer names are the objectNames.
    QToolButton* ReplyButton;     // SpeedButton1: reply
    QToolButton* ForwardButton;   // SpeedButton7: forward
    QToolButton* DeleteButton;    // SpeedButton2: delete
    QToolButton* AddSenderButton; // SpeedButton3: add the sender to the contacts
    QLineEdit* ToField;           // UserTo
    QLineEdit* FromField;         // UserFrom
    QLineEdit* TitleField;        // Title
    QLineEdit* TimeSentField;     // TimeSent
    QLineEdit* TimeField;         // Time
    QPlainTextEdit* MessageView;  // Message

    TKMailBox& Box;
    std::string Sender;
};
