#include "ui/common/dialogframe.h"

#include <QDialog>
#include <QLayout>

void SetDialogButtons(QDialog* dialog) {
    Qt::WindowFlags flags = dialog->windowFlags();
    flags &= ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint | Qt::WindowType_Mask);
    dialog->setWindowFlags(flags | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void FixDialogSize(QDialog* dialog, const QSize& designed) {
    SetDialogButtons(dialog);
    // Nested layouts keep their measures until invalidated: a text set after the
    // layout was built must count.
    for (QLayout* layout : dialog->findChildren<QLayout*>())
        layout->invalidate();
    dialog->setFixedSize(designed.expandedTo(dialog->minimumSizeHint()));
}
