#include "ui/common/links.h"

#include "ui/common/dialogs.h"
#include "ui/common/qtext.h"

#include <QApplication>
#include <QDesktopServices>

namespace {

TLinkOpener& Opener() {
    static TLinkOpener opener;
    return opener;
}

} // namespace

QUrl WebUrl(const QString& address) {
    // Tolerant, as before: a login goes into the address as it is, and QUrl only
    // encodes what a URL cannot carry.
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    const QString scheme = url.scheme();
    if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
        scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QUrl();
    return url;
}

QString RefusedAddressText(const QString& address) {
    return Ru("Адрес не открыт: разрешены только адреса http:// и https://\n\n") + address;
}

bool OpenWebLink(QWidget* parent, const QString& address) {
    const QUrl url = WebUrl(address);
    if (url.isEmpty()) {
        Dialogs::MessageBox(parent, RefusedAddressText(address), Ru("Ошибка"), QMessageBox::Warning);
        return false;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // What the desktop makes of a web address is its own affair, as the shell's
    // result was ignored before.
    bool opened = true;
    if (Opener())
        opened = Opener()(url);
    else
        opened = QDesktopServices::openUrl(url);
    QApplication::restoreOverrideCursor();
    // Without a browser (or xdg-open) a click would otherwise do nothing visible.
    if (!opened)
        Dialogs::MessageBox(
            parent, Ru("Адрес не открыт: на этом компьютере нет программы для веб-страниц.\n\n") + url.toString(),
            Ru("Ошибка"), QMessageBox::Warning);
    return opened;
}

void SetLinkOpener(TLinkOpener opener) {
    Opener() = std::move(opener);
}
