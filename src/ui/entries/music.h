#pragma once

#include <QString>

class QDBusConnection;

// The track a media player is playing, asked over MPRIS 2 on the session bus.

// The title clean-up of a player that shows only a window title: drops the
// rightmost "- Winamp" (any letter case) with the blanks before it, then a
// leading track number "12. ". "12. Artist - Song - Winamp" gives "Artist - Song".
QString CleanMusicTitle(const QString& title);

// "artist - title" of the first player on the bus (by bus name) whose
// PlaybackStatus is "Playing"; a track with a title only gives the cleaned title.
// No bus, no player, a paused or stopped one, or one that does not answer in
// time give the empty text. Never raises.
QString GetCurrentMusic(const QDBusConnection& bus);
// The same on the session bus.
QString GetCurrentMusic();
