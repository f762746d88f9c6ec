/*
 * A fixed-size splash window with an icon panel on the left and a sunken message label filling the
 * rest, centred on the primary screen each time it is shown.
 */
#include "ui/app/splash.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

TSplashWin::TSplashWin(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("SplashWin");
    setFixedSize(344, 57);

    auto* imagePanel = new QFrame(this);
    imagePanel->setObjectName("Panel2");
    imagePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    imagePanel->setFixedWidth(57);
    auto* image = new QLabel(imagePanel);
    image->setObjectName("Image1");
    image->setFixedSize(32, 32);
    // Falls back to the style's information icon when the application has no icon set.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    image->setPixmap(icon.pixmap(32, 32));
    auto* imageLayout = new QVBoxLayout(imagePanel);
    imageLayout->addWidget(image, 0, Qt::AlignCenter);

    Message = new QLabel(this);
    Message->setObjectName("Panel1");
    Message->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Message->setAlignment(Qt::AlignCenter);
    Message->setTextFormat(Qt::PlainText);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(imagePanel);
    layout->addWidget(Message, 1);
}

void TSplashWin::SetText(const QString& text) {
    Message->setText(text);
}

// rect().center() is in the widget's own coordinates: 344x57 gives (171,28), so on a 1920x1040
// area at 0,0 with centre (959,519) the window goes to (788,491).
void TSplashWin::showEvent(QShowEvent* event) {
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QWidget::showEvent(event);
}
