#pragma once

// A dialog the end of the session takes over: the program ends without asking,
// so it keeps what it holds as its safe button would and closes.
class ITakeOver {
public:
    virtual ~ITakeOver() = default;
    // The first time: store what the dialog holds, asking nothing, and close.
    virtual void TakeOverSafely() = 0;
    // Again, after the first could not store: close, losing nothing more than a
    // recovery file already keeps.
    virtual void GiveUpSafely() = 0;
};
