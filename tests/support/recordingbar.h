#pragma once

#include "core/workers/activitybar.h"

#include <string>
#include <vector>

// An activity bar that records what the exchange hooks show, in order:
// "show", "hide", "at 50" for a position, "to 80 in 5000" for a move.
class RecordingBar : public TActivityBar {
public:
    void SetVisible(bool visible) override { Calls.push_back(visible ? "show" : "hide"); }
    void SetPosition(int percent) override { Calls.push_back("at " + std::to_string(percent)); }
    void MoveTo(int percent, int ms) override {
        Calls.push_back("to " + std::to_string(percent) + " in " + std::to_string(ms));
    }

    std::vector<std::string> Calls;
};
