/*
 * Builds and runs the modal question asked before the main window closes. The constructor lays out
 * an icon, the question, the "don't show warnings" box and three buttons, and each button ends the
 * dialog with its own result code. Ask runs the dialog and reads the box back afterwards.
 */
#include "ui/app/closedlg.h"

#include "ui/common/dialogframe.h"
#include "ui/common/qtext.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

TCloseDlg::TCloseDlg(QWidget* owner)
    : QDialog(owner) {
    setObjectName("CloseDlg");
    setWindowTitle(Ru("Предупреждение"));

    IconImage = new QLabel(this);
    IconImage->setObjectName("IconImage");
    QIcon icon = QApplication::windowIcon();
    // When no application icon is set, the style's question icon stands in, so the label never
    // shows an empty pixmap.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    IconImage->setPixmap(icon.pixmap(32, 32));

    StaticText1 = new QLabel(Ru("Закрыть программу?"), this);
    StaticText1->setObjectName("StaticText1");

    ShowTips = new QCheckBox(Ru("Не показывать предупреждения"), this);
    ShowTips->setObjectName("ShowTips");
    ShowTips->setChecked(false);

    ButtonCancel = new QPushButton(Ru("Отмена"), this);
    ButtonCancel->setObjectName("ButtonCancel");
    ButtonOk = new QPushButton(Ru("Закрыть"), this);
    ButtonOk->setObjectName("ButtonOk");
    Minimize = new QPushButton(Ru("Свернуть"), this);
    Minimize->setObjectName("Minimize");
    // Each button calls done with its own code, so exec returns 1, 2 or 5 rather than QDialog's
    // Accepted or Rejected.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(ResultCancel); });
    connect(ButtonOk, &QPushButton::clicked, this, [this] { done(ResultClose); });
    connect(Minimize, &QPushButton::clicked, this, [this] { done(ResultMinimize); });

    auto* question = new QHBoxLayout;
    question->addWidget(IconImage, 0, Qt::AlignTop);
    question->addWidget(StaticText1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonOk);
    buttons->addWidget(Minimize);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(question, 1);
    layout->addWidget(ShowTips);
    layout->addLayout(buttons);
    FixDialogSize(this, QSize(267, 119));
}

int TCloseDlg::Ask(QWidget* owner, bool& showTips) {
    TCloseDlg dialog(owner);
    const int result = dialog.exec();
    // The box is read after exec returns, whatever the result; a box left unticked gives showTips
    // true.
    showTips = !dialog.ShowTips->isChecked();
    return result;
}

// Escape and the close box come here; without the override they would return QDialog::Rejected
// (0), which matches none of the result codes.
void TCloseDlg::reject() {
    done(ResultCancel);
}

// Centres the dialog on the primary screen's usable area, not on its owner, before the base class
// shows it.
void TCloseDlg::showEvent(QShowEvent* event) {
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
