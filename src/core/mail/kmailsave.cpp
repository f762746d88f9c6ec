#include "core/mail/kmailsave.h"

#include "core/mail/kmail.h"

#include <cstddef>
#include <exception>

void TKMailSaveThread::Execute() {
    try {
        std::size_t bytes = 0;
        Synchronize([&] { bytes = Box.SnapshotBytes(); });
        // The memory is made ready here, so the main thread only copies into it.
        TKMailSnapshot saved;
        saved.Prepare(bytes + kSnapshotSlack);
        for (bool filled = false; !filled;)
            SynchronizeSlice([&] { filled = Box.FillInbox(saved, kInboxFillSlice); });
        Synchronize([&] { Box.TakeSnapshot(saved); });
        saved.Write();
    } catch (const std::exception& e) {
        FFailure = e.what();
    }
}
