#pragma once

#include "ui/mail/mailcommon.h"

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class TLetterList;
class TSendMarks;
struct TLetter;

// The letters of one folder, newest first: row 0 is the folder's last letter.
// Four columns: From, Title, Time and TimeSent, the dates as "dd.mm.yyyy hh:nn";
// a fifth names the letter's folder, for a search over every folder. A search
// shows some letters of a folder, or of several, each folder's newest first.
//
// A row keeps its letter by identity until the folder is shown again, as the
// list's rows did. Letters may leave the folder meanwhile (the sending thread
// moves sent letters on the main thread): a row is checked against the folder
// before its letter is used, and a letter that has gone is never read.
class TLetterListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        // The text of column k of the row, whatever the index's column: ColumnRole + k.
        ColumnRole = Qt::UserRole + 1,
        ReadRole = ColumnRole + 4, // bool: the letter counts as read
        MaybeSentRole,             // bool: its request went out, no verdict came back
    };
    static constexpr int ColumnCount = 4;
    // The column of the folder's name ("Папка"); the view hides it unless a
    // search over every folder is shown.
    static constexpr int FolderColumn = ColumnCount;

    // Letters of a folder to show: indices into it, ascending; Name is what the
    // folder column says of them.
    struct TFolderPart {
        const TLetterList* Folder = nullptr;
        QString Name;
        std::vector<int> Indices;
    };

    explicit TLetterListModel(TStoreAlive alive, QObject* parent = nullptr);

    // Rows for folder, newest first; null gives no rows. When folder is the one
    // shown, the rows of letters that left it are removed, those that joined it
    // inserted on top and the others kept (returns true), unless the rows
    // removed lie in many places; otherwise the model is reset.
    bool SetFolder(const TLetterList* folder);
    void Clear() { SetFolder(nullptr); }
    // Rows for the given letters of one folder or of several, in one reset
    // however many there are.
    void SetParts(std::vector<TFolderPart> parts);
    // The folder shown; null when none is, or letters of several are.
    const TLetterList* Folder() const { return Parts.size() == 1 ? Parts.front().Folder : nullptr; }
    // The logged-in user's marks of letters that may have reached the service
    // (null while nobody is logged in); such a letter's subject says so.
    std::function<const TSendMarks*()> Marks;

    // The letter of row; null for a row out of range or whose letter has left
    // the folder.
    TLetter* Letter(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The captions of the header: "От кого", "Тема", "Получено", "Написано".
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "dd.mm.yyyy hh:nn" of a date-time.
    static QString ListTime(double time);
    static QString ColumnText(const TLetter& letter, int column);

private:
    struct Row {
        TLetter* Letter;
        int Index; // position in its folder when last checked
        int Part;  // its folder, in Parts
    };
    Row& At(int row) const;
    // Brings the rows of the shown folder up to it without a reset; false when
    // that would take longer than one.
    bool Follow(const TLetterList& folder);
    bool MaybeSent(const TLetter& letter) const;
    // Finds every row's letter in its folder again, after letters left it.
    void Relocate() const;

    TStoreAlive Alive;
    std::vector<TFolderPart> Parts; // their Indices are not kept
    mutable std::vector<Row> Rows;  // the bottom row first
    // The shown folder's Generation and Count when its rows were last made
    // (Count 0 while a search or nothing is shown).
    std::uint64_t ShownGeneration = 0;
    int ShownCount = 0;
};
