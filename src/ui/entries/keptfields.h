#pragma once

#include <QString>
#include <string>

class QLineEdit;
class QTextDocument;

// "Готово" on a stored entry writes back what its fields hold. A field the user
// left as it was shown keeps the stored bytes, so an untouched edit leaves the
// entry byte for byte: a title longer than the editor's limit, a path that is not
// UTF-8, codes the editor would write another way.

// A windows-1251 field (title, current music).
std::string KeptText(const QString& shown, const std::string& stored);
// A path field (file-system bytes).
std::string KeptPath(const QString& shown, const std::string& stored);
// The coded text of the editor's document.
std::string KeptCodes(const QTextDocument& document, const std::string& stored);

// Shows a stored title whole, even one longer than limit; the field then lets
// the user shorten it but never lengthen it past the longer of the two.
void ShowStoredTitle(QLineEdit& field, const std::string& title, int limit);
