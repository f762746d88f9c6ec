#include "core/mail/kmailsave.h"

#include "core/mail/kmail.h"

#include <cstddef>
#include <exception>
#include <sys/stat.h>

void TKMailSaveThread::Execute() {
    try {
        std::string fileName;
        Synchronize([&] { fileName = Box.FileName; });
        // The memory is made ready here, so the main thread only copies into it.
        // Measuring the store walks every letter on the main thread: the file
        // on disk, written after every change, tells its size near enough.
        std::size_t bytes = 0;
        struct stat file {};
        if (::stat(fileName.c_str(), &file) == 0 && file.st_size > 0) {
            bytes = static_cast<std::size_t>(file.st_size);
            bytes += bytes / 64;
        } else {
            Synchronize([&] { bytes = Box.SnapshotBytes(); });
        }
        TKMailSnapshot saved;
        saved.Prepare(bytes + kSnapshotSlack);
        TakeSnapshotFromWorker(
            Box, saved, [this](const std::function<void()>& call) { SynchronizeSlice(call); },
            [this](const std::function<void()>& call) { Synchronize(call); });
        saved.Write();
    } catch (const std::exception& e) {
        FFailure = e.what();
    }
}
