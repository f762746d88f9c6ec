#pragma once

#include "core/text/cp1251.h"

#include <QString>
#include <string>

// The window speaks QString; the core speaks windows-1251 bytes. Convert here only.
inline QString ToQt(const std::string& cp1251) {
    return QString::fromStdString(Cp1251ToUtf8(cp1251));
}
inline std::string FromQt(const QString& text) {
    return Utf8ToCp1251(text.toStdString());
}
// A Russian literal written in UTF-8 in the source.
inline QString Ru(const char* utf8) {
    return QString::fromUtf8(utf8);
}
