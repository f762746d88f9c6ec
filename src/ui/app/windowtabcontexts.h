#pragma once

#include <memory>

class IMainWindow;
class TCommentsContext;
class TEntriesContext;
class TFriendsContext;
class TKMailContext;

// The main window's side of each tab: its login state, the logged-in user's
// stores and settings, its host, activity bar, worker count, links and checks.
std::unique_ptr<TEntriesContext> MakeWindowEntriesContext(IMainWindow& window);
std::unique_ptr<TFriendsContext> MakeWindowFriendsContext(IMainWindow& window);
std::unique_ptr<TCommentsContext> MakeWindowCommentsContext(IMainWindow& window);
std::unique_ptr<TKMailContext> MakeWindowMailContext(IMainWindow& window);
