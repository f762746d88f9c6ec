#pragma once

// Finding a window's widgets and actions by their objectName, as a user finds
// them by their place on the form.

#include <QObject>
#include <QString>
#include <QtGlobal>

// The child of parent named name; a missing or differently typed child ends the
// test program with the name, so a renamed control shows at once.
template <class T> T* Child(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qFatal("%s has no child %s of the expected type", qPrintable(parent.objectName()), name);
    return child;
}
