/*
 * Builds the modal about box: a drawn picture, the program title, a purpose line, a home page
 * address that can be clicked, a summary and an OK button, laid out in a dialog of fixed size. The
 * address is a plain QLabel made to look like a link. The dialog filters that label's events and
 * opens HomePage in the browser on a left-button release. Closing the box by any means counts as
 * acceptance.
 */
#include "ui/app/about.h"

#include "core/net/servicehost.h"
#include "ui/common/caption.h"
#include "ui/common/dialogframe.h"
#include "ui/common/links.h"
#include "ui/common/qtext.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The program's picture: an open journal with a pen stroke.
QPixmap AboutPicture() {
    // Drawn at the 54×54 size the label is fixed to, on a transparent fill so the dialog's
    // background shows around the journal.
    QPixmap picture(54, 54);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 60, 120), 2));
    painter.setBrush(QColor(250, 245, 225));
    painter.drawRoundedRect(QRectF(5, 8, 44, 38), 3, 3);
    // The spine at x 27 is the middle of the rounded rect (5 + 44 / 2) and splits it into two
    // pages.
    painter.drawLine(QPointF(27, 8), QPointF(27, 46));
    painter.setPen(QPen(QColor(120, 130, 160), 1));
    // y runs 16, 22, 28, 34: four ruled lines on each page, as 40 is past 38.
    for (int y = 16; y <= 38; y += 6) {
        painter.drawLine(QPointF(10, y), QPointF(23, y));
        painter.drawLine(QPointF(31, y), QPointF(44, y));
    }
    painter.setPen(QPen(QColor(200, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
    // The stroke climbs to y 4, above the journal's top edge at 8, so the pen sticks out of the
    // book.
    painter.drawLine(QPointF(36, 42), QPointF(50, 4));
    return picture;
}

} // namespace

TAboutWin::TAboutWin(QWidget* owner)
    : QDialog(owner) {
    setObjectName("AboutWin");
    setWindowTitle(Ru("О программе"));

    auto* picture = new QLabel(this);
    picture->setObjectName("IconImage");
    picture->setFixedSize(54, 54);
    picture->setPixmap(AboutPicture());

    auto* version = new QLabel(this);
    version->setObjectName("Version");
    QFont bold = version->font();
    bold.setBold(true);
    bold.setPixelSize(12);
    version->setFont(bold);
    version->setText(ProgramTitle());

    auto* purpose = new QLabel(Ru("Клиент для ведения онлайн-дневника"), this);
    purpose->setObjectName("Label2");

    JournalLink = new QLabel(this);
    JournalLink->setObjectName("JournalLink");
    // Plain text, so the address is shown exactly and never read as markup.
    JournalLink->setTextFormat(Qt::PlainText);
    JournalLink->setText(HomePage());
    QFont underlined = JournalLink->font();
    underlined.setUnderline(true);
    JournalLink->setFont(underlined);
    QPalette palette = JournalLink->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    JournalLink->setPalette(palette);
    JournalLink->setCursor(Qt::PointingHandCursor);
    // The label sends no click signal; eventFilter watches its mouse releases instead.
    JournalLink->installEventFilter(this);

    auto* summary = new QLabel(Ru("Записи, комментарии, друзья и почта Zimlo - без браузера."), this);
    summary->setObjectName("Label1");
    summary->setWordWrap(true);

    auto* bevel = new QFrame(this);
    bevel->setObjectName("Bevel1");
    bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    auto* ok = new QPushButton(Ru("ОК"), this);
    ok->setObjectName("Button1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(purpose);
    texts->addWidget(JournalLink);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summary, 1);
    bottom->addWidget(ok, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(bevel);
    layout->addLayout(bottom);
    // Fixed to 296×126, so the layout fills a box that cannot be resized.
    FixDialogSize(this, QSize(296, 126));
}

QString TAboutWin::HomePage() {
    return QString::fromStdString(ServiceBaseAddress());
}

void TAboutWin::JournalLinkClick() {
    OpenWebLink(this, HomePage());
}

void TAboutWin::reject() {
    // Escape and the close box come through here, so exec() returns Accepted whatever ends the
    // box.
    accept();
}

bool TAboutWin::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on the address opens it, and that event is consumed; every other
    // event takes the normal path.
    if (watched == JournalLink && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        JournalLinkClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
