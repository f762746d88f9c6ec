// quorvel-cli: the journal client's core driven from a terminal, for scripts and cron.

#include "cli/app.h"
#include "cli/terminal.h"
#include "core/error.h"
#include "core/text/wipe.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Loading a large mailbox into the fresh heap of a new process went mostly to
// page faults, a few per letter; transparent huge pages for the heap take a
// fifth of that time. glibc reads its tunables only at start, so the program
// starts itself once more with the one for huge pages set.
void UseHugePagesForTheHeap(char** argv) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb"))
        return;
    std::string value = "glibc.malloc.hugetlb=1";
    if (tunables && *tunables)
        value = std::string(tunables) + ":" + value;
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Not started again (no /proc): run as it is.
}

} // namespace

int main(int argc, char** argv) {
    UseHugePagesForTheHeap(argv);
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
