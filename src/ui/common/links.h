#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

// Addresses that came from outside (a comment's page, anything the service sent)
// are handed to the desktop only when they are web pages: a file:, smb:, data: or
// script address would otherwise open a local file or run a handler of the
// desktop's choosing.

// The address as the desktop would get it, when it is an http or https address
// with a host; an empty QUrl otherwise.
QUrl WebUrl(const QString& address);

// The text of the box that tells an address was refused.
QString RefusedAddressText(const QString& address);

// Opens a web address in the browser; any other address is not opened, and a
// message box names it instead. Returns whether the address went to the desktop.
bool OpenWebLink(QWidget* parent, const QString& address);

// What hands an address to the desktop (QDesktopServices::openUrl by default).
// Tests put a recorder here; an empty function restores the default.
using TLinkOpener = std::function<bool(const QUrl&)>;
void SetLinkOpener(TLinkOpener opener);
