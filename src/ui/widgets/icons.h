#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's own pictures, drawn in code once per run and cached. A
// QGuiApplication must exist. Main thread only.

// Numeric ids of the small icons (16 x 16, also drawn at 32 x 32 for dense screens).
enum TIconId {
    IconTransparent = 1053, // the empty frame of the news blinking
    IconEyeOpen = 1054,     // checking animation
    IconEyeClosed = 1055,   // checking animation
    IconMail = 1056,        // envelope with a pen: new mail
    IconComments = 1059,    // sheet of text with a pen: new comments
    IconFriends = 1060      // a face: friends' new entries
};

enum class TNewsKind;

// The icon that blinks with IconTransparent for a kind of news; 0 (no icon) for none.
int NewsIcon(TNewsKind kind);

// Numeric ids of the mail folder bitmaps (16 x 16).
enum TBitmapId { BitmapInbox = 1061, BitmapOutbox = 1062, BitmapDeleted = 1063, BitmapSent = 1064 };

// The program icon ("MAINICON") at every size a desktop asks for: 16, 22, 24,
// 32, 48, 64, 128 and 256 pixels.
QIcon AppIcon();

// The resting picture of the tray icon and the taskbar button. The same icon as
// AppIcon: Qt picks the 16 x 16 drawing where 16 pixels are wanted and a larger one
// where the panel or the window manager asks for more.
QIcon SmallIcon();

// One of the icons of TIconId; a null icon for any other id.
QIcon ResourceIcon(int id);

// The bitmaps. By id: the mail folders of TBitmapId (16 x 16). By name:
// "ATTACH", "NOTSEND", "PRIVATE" (11 x 11) and "LOGO" (224 x 46, opaque, drawn on
// the logo panel's colour). A null pixmap for anything else.
//
// The small bitmaps have a transparent background and no pure red or pure white
// pixel, so drawing them plainly gives what the key colours (white replaced by the
// band, red left out) were for, and edges stay smooth on any row colour.
QPixmap ResourceBitmap(int id);
QPixmap ResourceBitmap(const QString& name);

// The logo (224 by 46) drawn for a screen of that device pixel ratio; the
// "LOGO" bitmap is this at the application's ratio.
QPixmap LogoBitmap(qreal ratio);

// The colour of the logo panel behind the logo (red 147, green 61, blue 64).
QColor LogoPanelColor();
