#pragma once

#include <QDialog>
#include <string>

class QAction;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;
class TActionKeyPreview;
class TKMailBox;

// "Контакт-лист": the contacts of the mail store, to add, delete and choose one
// from. Changes go into the store at once and reach the disk with its next save.
// Shown modally; on Accepted the caller reads Chosen.
class TContactWin : public QDialog {
    Q_OBJECT
public:
    TContactWin(TKMailBox& box, QWidget* owner = nullptr);

    // The login chosen with AOkExecute; empty until then.
    std::string Chosen;

    void AddButtonClick();
    void AAddExecute();
    void DoAddClick();
    void DeleteClick();
    void ASelectAllExecute();
    void AOkExecute();
    // Makes the row at pos (viewport coordinates) the only selected one and opens
    // the pop-up menu there, as a right click does.
    void ContactsMouseUp(const QPoint& pos);

private:
    // The form; the designer names are the objectNames.
    QListWidget* ContactList;  // Contacts
    QToolButton* AddButton;    // stays down while the add panel is open
    QToolButton* DeleteButton; // Delete
    QPushButton* CloseButton;  // Button1: "Закрыть"
    QPushButton* OkButton;     // Ok: "ОК"
    QWidget* AddPanel;
    QLineEdit* AddLoginEdit;  // AddLogin
    QPushButton* DoAddButton; // DoAdd
    QMenu* ContactMenu;       // PopupMenu1
    // Window-wide actions: Enter, Ctrl+Ins, Del, Ctrl+A.
    QAction* OkAction;        // AOk
    QAction* AddAction;       // AAdd
    QAction* DeleteAction;    // ADelete
    QAction* SelectAllAction; // ASelectAll

    void FillContacts();
    std::string RowLogin(int row) const;

    TKMailBox& Box;
    TActionKeyPreview* KeyPreview;
};
