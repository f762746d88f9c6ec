// quorvel-cli: the journal client's core driven from a terminal, for scripts and cron.

#include "cli/app.h"
#include "cli/terminal.h"
#include "core/error.h"
#include "core/text/wipe.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    KeepSecretsOutOfDumps();
    try {
        CliApp app(std::vector<std::string>(argv + 1, argv + argc));
        const int status = app.Run();
        std::cout.flush();
        return status;
    } catch (const UsageError& e) {
        std::cout.flush();
        // One line of what is wrong, not the whole usage: it would hide that line.
        std::cerr << "quorvel-cli: " << VisibleText(e.what()) << "\n" << UsageHint(e.Command) << "\n";
        return 2;
    } catch (const Exception& e) {
        PrintErr(std::string(e.what()) + "\n");
        return 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "quorvel-cli: " << VisibleText(e.what()) << "\n";
        return 1;
    }
}
