/*
 * Loads qtbase_ru into a translator that is parented to the application and named, so a later call
 * finds that child and returns true at once.
 */
#include "ui/common/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtTranslation(QCoreApplication& app) {
    static const char* const name = "QuorvelQtTranslation";
    if (app.findChild<QTranslator*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(&app);
    translator->setObjectName(QString::fromLatin1(name));
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        // Deleted when it fails, so a later call tries again.
        delete translator;
        return false;
    }
    return true;
}
