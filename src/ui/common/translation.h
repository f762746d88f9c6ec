#pragma once

class QCoreApplication;

// Qt's own Russian texts (standard buttons, the text fields' context menus),
// so that they match the program's Russian interface. Loads "qtbase_ru" from
// Qt's translations folder once per application; false when it is not there
// (the program then goes on with Qt's English texts).
bool InstallQtTranslation(QCoreApplication& app);
