/*
 * Builds the fixed-height panel at the top of the window from absolutely placed children over a
 * background widget filled with the logo panel's colour. Clicks on the empty HomeLink label reach
 * eventFilter and come out as HomeClicked; the "log >" button is forwarded as LogClicked.
 * resizeEvent keeps the background filling the frame and the button in the top right corner.
 */
#include "ui/widgets/logopanel.h"

#include "ui/common/plaintext.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/progressbar.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>

TLogoPanel::TLogoPanel(const QString& homeAddress, QWidget* parent)
    : QFrame(parent) {
    setObjectName("LogoPanel");
    setFixedHeight(52);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    // The background is a child rather than the frame's own fill so it can sit inside the sunken
    // frame lines; resizeEvent sizes it and lowers it behind the other children.
    Background = new QWidget(this);
    Background->setObjectName("Shape1");
    Background->setAutoFillBackground(true);
    QPalette palette = Background->palette();
    palette.setColor(QPalette::Window, LogoPanelColor());
    Background->setPalette(palette);
    auto* logo = new QLabel(this);
    logo->setObjectName("Image1");
    logo->setPixmap(ResourceBitmap(QStringLiteral("LOGO")));
    logo->setGeometry(2, 3, 224, 46);
    // The label has no text or picture, so it is an invisible hot spot that only shows a pointing
    // cursor and a tool tip.
    HomeLink = new QLabel(this);
    HomeLink->setObjectName("Label4");
    HomeLink->setGeometry(142, 23, 83, 13);
    HomeLink->setCursor(Qt::PointingHandCursor);
    HomeLink->setToolTip(PlainToolTip(homeAddress));
    HomeLink->installEventFilter(this);
    LogButton = new QToolButton(this);
    LogButton->setObjectName("Log");
    LogButton->setText(QStringLiteral("log >"));
    connect(LogButton, &QToolButton::clicked, this, &TLogoPanel::LogClicked);
    Bar = new TMyProgress(this);
    Bar->setObjectName("ActivityBar");
    // 158 pixels wide, spanning x 64..222.
    Bar->setGeometry(64, 36, 158, 2);
    Bar->hide();
}

TMyProgress* TLogoPanel::ActivityBar() const {
    return Bar;
}

void TLogoPanel::ShowLogButton(bool shown) {
    LogButton->setVisible(shown);
}

void TLogoPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    Background->setGeometry(contentsRect());
    Background->lower();
    LogButton->adjustSize();
    // The button keeps a 2-pixel margin from the right and top of the area inside the frame lines.
    LogButton->move(contentsRect().right() - LogButton->width() - 2, contentsRect().top() + 2);
}

bool TLogoPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == HomeLink && event->type() == QEvent::MouseButtonRelease) {
        emit HomeClicked();
        // Returning true consumes the release; a release of any mouse button counts.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
