#pragma once

#include "core/workers/host.h"

#include <functional>

// A host that checks the thread rule: between two synchronized calls (and after
// the last one, once CheckEnd is called) the worker leaves the shared state alone.
// State reads that state; OutsideChanges counts the times it changed outside.
template <typename T> class WatchingHost : public InlineHost {
public:
    std::function<T()> State;
    int OutsideChanges = 0;

    void Synchronize(const std::function<void()>& call) override {
        InlineHost::Synchronize([&] {
            if (Seen && !(State() == Last))
                ++OutsideChanges;
            call();
            Last = State();
            Seen = true;
        });
    }
    void CheckEnd() {
        if (Seen && !(State() == Last))
            ++OutsideChanges;
    }

private:
    T Last{};
    bool Seen = false;
};
