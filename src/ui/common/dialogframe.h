#pragma once

#include <QSize>

class QDialog;

// A dialog's frame as desktops expect it: a title and a close button, never a
// minimize or maximize button (a minimized modal dialog would leave its owner
// blocked with nothing on screen).
void SetDialogButtons(QDialog* dialog);

// Dialog buttons and a fixed size: the designed one, or what the laid-out
// contents need when the desktop's fonts are larger. Call once the layout is built.
void FixDialogSize(QDialog* dialog, const QSize& designed);
