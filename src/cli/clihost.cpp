/*
 * Adapts the workers' host to a terminal. Message boxes take their answer from InlineHost and are
 * then printed on stderr, with error and warning boxes counted in Failures. CliSignalStop blocks
 * SIGINT and SIGTERM and waits for them on a watcher thread, which calls its callback for the
 * first signal only. CliActivityBar draws progress as one line on stderr, redrawn in place after a
 * carriage return.
 */
#include "cli/clihost.h"

#include "cli/terminal.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <pthread.h>

namespace {

bool IsFailureIcon(TMsgIcon icon) {
    return icon == miError || icon == miWarning;
}

} // namespace

// CliHost

int CliHost::MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) {
    const int answer = InlineHost::MessageBox(text, caption, icon);
    Synchronize([&] { Show(text, caption, icon); });
    return answer;
}

void CliHost::Show(const std::string& text, const std::string& /*caption*/, TMsgIcon icon) {
    if (IsFailureIcon(icon))
        ++Failures;
    PrintErr(ToTerminalLines(text) + "\n");
}

// CliSignalStop

CliSignalStop::CliSignalStop(std::function<void()> onSignal)
    : OnSignal(std::move(onSignal)) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocking the signals lets sigtimedwait below take them instead of their default action. Old
    // keeps the previous mask, which the destructor restores.
    pthread_sigmask(SIG_BLOCK, &set, &Old);
    Watcher = std::thread([this, set] {
        // The 50 ms timeout lets the loop notice Done soon after the destructor sets it, so join
        // does not wait long.
        const timespec step{0, 50 * 1000 * 1000};
        while (!Done) {
            const int signal = sigtimedwait(&set, nullptr, &step);
            // Only the first signal calls OnSignal; later ones are taken and dropped while the
            // watcher runs.
            if (signal > 0 && Caught == 0) {
                Caught = signal;
                OnSignal();
            }
        }
    });
}

CliSignalStop::~CliSignalStop() {
    Done = true;
    Watcher.join();
    // A signal that came while blocked ends the program as usual once unblocked;
    // the one already taken is reported by the caller.
    pthread_sigmask(SIG_SETMASK, &Old, nullptr);
}

// CliActivityBar

CliActivityBar::CliActivityBar()
    : Enabled(StderrIsTerminal()) {}

void CliActivityBar::SetVisible(bool visible) {
    if (!Enabled || visible == Visible)
        return;
    Visible = visible;
    // The 40 spaces cover the widest bar: "[", 30 cells, "] " and "100%" make 37 characters.
    if (!visible)
        std::cerr << "\r" << std::string(40, ' ') << "\r" << std::flush;
}

void CliActivityBar::SetPosition(int percent) {
    Draw(percent);
}

void CliActivityBar::MoveTo(int percent, int /*ms*/) {
    Draw(percent);
}

void CliActivityBar::Draw(int percent) {
    if (!Enabled || !Visible)
        return;
    percent = std::clamp(percent, 0, 100);
    // Integer division rounds down. For example, 45% fills 45*30/100 = 13 of the 30 cells.
    const int filled = percent * 30 / 100;
    std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(30 - filled), ' ') << "] " << percent << "%" << std::flush;
}
