#pragma once

#include "ui/mail/kmailwin.h"

#include <memory>

class IMainWindow;

// The main window's side of the mail tab: its login state, the logged-in user's
// store and settings, its host, activity bar, news check and worker count.
std::unique_ptr<TKMailContext> MakeWindowMailContext(IMainWindow& window);
