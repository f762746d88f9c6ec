/*
 * Implements InlineHost by running every call at once under one recursive lock, and recording
 * posts and message boxes for later inspection.
 */
#include "core/workers/host.h"

void InlineHost::Synchronize(const std::function<void()>& call) {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    call();
}

void InlineHost::Queue(std::function<void()> call) {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    // Runs the call immediately rather than later, so a termination handler finishes before Queue
    // returns.
    call();
}

void InlineHost::Post(unsigned message, std::intptr_t wParam) {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    Posts.push_back({message, wParam});
}

int InlineHost::MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) {
    int answer = 0;
    Synchronize([&] {
        MessageBoxes.push_back({text, caption, icon});
        // Every box gets the fixed Answer given at construction.
        answer = Answer;
    });
    return answer;
}
