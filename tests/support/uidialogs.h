#pragma once

// Driving dialogs in window tests.

#include "ui/common/dialogs.h"

#include <QApplication>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs step on the next modal window of type T once it is up.
template <class T> void WhenModal(std::function<void(T*)> step) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        step(modal);
    });
    timer->start();
}

// The texts of the message boxes shown so far.
inline QStringList ShownTexts() {
    QStringList texts;
    for (const auto& box : Dialogs::Shown())
        texts << box.Text;
    return texts;
}
