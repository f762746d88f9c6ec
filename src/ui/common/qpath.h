#pragma once

#include "core/text/pathtext.h"

#include <QString>
#include <string>

// A path's file-system bytes as the window shows them, and back: every place of
// the window that shows or takes a path converts here.
inline QString PathToQt(const std::string& bytes) {
    return QString::fromStdString(PathToUtf8(bytes));
}
inline std::string PathFromQt(const QString& text) {
    return Utf8ToPath(text.toStdString());
}
