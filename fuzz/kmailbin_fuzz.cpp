// kmail.bin loader on arbitrary bytes: letters or "Ошибка чтения файла", nothing else.
// A listing's load of any folder must fail where the full load fails and keep
// the same letters of that folder, without their texts.
#include "core/error.h"
#include "core/mail/kmail.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

// The error a load raised, or "" when it read the file.
template <typename Load> std::string ErrorOf(Load&& load) {
    try {
        load();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchXdg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::LoadInput(data, size, [size](const std::string& path) {
        TKMailBox whole("fuzzer", path);
        const std::string wholeError = ErrorOf([&] { whole.Load(); });
        TKMailBox listing("fuzzer", path);
        TLetterList* folders[] = {&listing.Inbox, &listing.Outbox, &listing.Sent, &listing.Deleted};
        const TLetterList* wholeFolders[] = {&whole.Inbox, &whole.Outbox, &whole.Sent, &whole.Deleted};
        const std::size_t folder = size % 4;
        if (ErrorOf([&] { listing.LoadListing(folders[folder], false); }) != wholeError)
            std::abort();
        const TLetterList& listed = *folders[folder];
        if (listed.Count() != wholeFolders[folder]->Count())
            std::abort();
        for (int i = 0; i < listed.Count(); ++i) {
            const TLetter& a = *listed[i];
            const TLetter& b = *(*wholeFolders[folder])[i];
            if (a.Id != b.Id || a.Title != b.Title || !a.Text.empty() || a.From != b.From || a.To != b.To ||
                a.Read != b.Read || a.SaveOnly != b.SaveOnly)
                std::abort();
        }
        if (!wholeError.empty())
            throw Exception(wholeError);
    });
}
