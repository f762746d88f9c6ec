#pragma once

// The window's activity bar as the exchange hooks drive it (TMyProgress in the ui).
// Called on the main thread only.
class TActivityBar {
public:
    virtual ~TActivityBar() = default;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetPosition(int percent) = 0;
    // Animated move from the current position to percent over ms milliseconds.
    virtual void MoveTo(int percent, int ms) = 0;
};
