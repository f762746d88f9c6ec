#pragma once

#include <QString>
#include <QWidget>
#include <string>

class QPlainTextEdit;

// The diagnostic window. Nothing ever writes to it: WriteLog discards its text.
class TLogWin : public QWidget {
    Q_OBJECT
public:
    explicit TLogWin(QWidget* owner = nullptr);

    // Adds a line with the time of day; the text is shown as plain text.
    void Append(const QString& line);

public slots:
    void ClearClick();

private:
    QPlainTextEdit* Lines;
};

// The program's log sink: accepts a diagnostic line and does nothing with it.
void WriteLog(const std::string& text);
void WriteLog(const QString& text);
