#pragma once

#include "core/workers/activitybar.h"
#include "core/workers/host.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

// Message boxes of the workers and the profile code go to stderr; errors and
// warnings are counted so the command can end with status 1.
class CliHost : public InlineHost {
public:
    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;
    void Show(const std::string& text, const std::string& caption, TMsgIcon icon);

    int Failures = 0;
};

// While it lives, SIGINT and SIGTERM do not end the program: they call onSignal
// once (on a thread of its own) so a job can stop before its next item, and
// Signal() tells which came. Make it before the job's thread, which inherits
// the blocked signals.
class CliSignalStop {
public:
    explicit CliSignalStop(std::function<void()> onSignal);
    ~CliSignalStop();
    CliSignalStop(const CliSignalStop&) = delete;
    CliSignalStop& operator=(const CliSignalStop&) = delete;

    int Signal() const { return Caught; }

private:
    std::function<void()> OnSignal;
    sigset_t Old{};
    std::atomic<bool> Done{false};
    std::atomic<int> Caught{0};
    std::thread Watcher;
};

// The exchange's progress as a line on stderr, drawn only when stderr is a terminal.
class CliActivityBar : public TActivityBar {
public:
    CliActivityBar();
    void SetVisible(bool visible) override;
    void SetPosition(int percent) override;
    void MoveTo(int percent, int ms) override;

private:
    void Draw(int percent);

    bool Enabled;
    bool Visible = false;
};
