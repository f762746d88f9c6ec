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

    Log = new QPlainTextEdit(this);
    Log->setObjectName("Log");
    Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* bottom = new QWidget(this);
    bottom->setObjectName("Panel1");
    Clear = new QPushButton("Clear", bottom);
    Clear->setObjectName("Clear");
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(Clear);
    connect(Clear, &QPushButton::clicked, this, &TLogWin::ClearClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Log, 1);
    layout->addWidget(bottom);
}

void TLogWin::Append(const QString& line) {
    Log->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + line);
}

void TLogWin::ClearClick() {
    Log->clear();
}

void WriteLog(const std::string&) {}

void WriteLog(const QString&) {}
