/*
 * A top-level diagnostic window: a plain-text pane with an always-visible vertical scroll bar,
 * above a panel whose right-aligned Clear button empties it.
 */
#include "ui/app/log.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

TLogWin::TLogWin(QWidget* owner)
    : QWidget(owner, Qt::Window) {
    setObjectName("LogWin");
    setWindowTitle("LogWin");
    resize(538, 329);

    Lines = new QPlainTextEdit(this);
    Lines->setObjectName("Log");
    Lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* bottom = new QWidget(this);
    bottom->setObjectName("Panel1");
    auto* clear = new QPushButton("Clear", bottom);
    clear->setObjectName("Clear");
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(clear);
    connect(clear, &QPushButton::clicked, this, &TLogWin::ClearClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Lines, 1);
    layout->addWidget(bottom);
}

void TLogWin::Append(const QString& line) {
    // Each line gets the local time and a space in front, e.g. "14:03:07 check started".
    Lines->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + line);
}

void TLogWin::ClearClick() {
    Lines->clear();
}

void WriteLog(const std::string&) {}

void WriteLog(const QString&) {}
