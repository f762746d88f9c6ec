#pragma once

#include "core/workers/activitybar.h"
#include "core/workers/host.h"

#include <string>

// Message boxes of the workers and the profile code go to stderr; errors and
// warnings are counted so the command can end with status 1.
class CliHost : public InlineHost {
public:
    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;
    void Show(const std::string& text, const std::string& caption, TMsgIcon icon);

    int Failures = 0;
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
