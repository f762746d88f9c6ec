#include "cli/clihost.h"

#include "cli/terminal.h"

#include <algorithm>
#include <iostream>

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

// CliActivityBar

CliActivityBar::CliActivityBar()
    : Enabled(StderrIsTerminal()) {}

void CliActivityBar::SetVisible(bool visible) {
    if (!Enabled || visible == Visible)
        return;
    Visible = visible;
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
    const int filled = percent * 30 / 100;
    std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(30 - filled), ' ') << "] " << percent << "%" << std::flush;
}
