// The search command: letters of every folder, unpublished entries and kept
// comments that hold every word given.

#include "cli/app.h"

#include "cli/args.h"
#include "cli/items.h"
#include "cli/json.h"
#include "cli/listing.h"
#include "cli/news.h"
#include "cli/terminal.h"
#include "core/entries/post.h"
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/mail/kmsendthread.h"
#include "core/search/search.h"

#include <cstdint>
#include <exception>
#include <iostream>

namespace {

// The order in which letter matches are listed, folder by folder; each name is one that
// FolderByName maps to its own folder.
constexpr const char* kFolderNames[] = {"inbox", "outbox", "sent", "deleted"};

} // namespace

int CliApp::Search(const Args& args) {
    const CommandArgs parsed = ParseCommandArgs(args, {}, {"json"});
    ExpectPositional(parsed, 1, SIZE_MAX, "search");
    // As grep: 0 when something matched, 1 when nothing did, 2 for an error.
    try {
        // The words are joined with single spaces into one text, so "search a b" and "search 'a
        // b'" build the same query.
        std::string typed;
        for (const std::string& word : parsed.Positional)
            typed += (typed.empty() ? "" : " ") + word;
        const TSearchQuery query(FromArg(typed));
        // Tested before LogIn, so a query with no words fails without connecting; the handler
        // below rethrows it, so main still exits with status 2.
        if (query.Empty())
            throw UsageError("search: no word to search for");
        LogIn();
        const bool json = parsed.Flag("json");
        const TSendMarks& marks = *Session->SendMarks;
        bool found = false;
        std::string text;
        std::vector<std::string> letters, entries, comments;

        for (const char* name : kFolderNames) {
            const TLetterList& folder = FolderByName(name);
            const std::string folderName = name;
            const bool outbox = folderName == "outbox";
            const std::vector<int> matches = FindLetters(folder, query);
            // Newest first, numbered as the mail listing and read number them.
            for (auto at = matches.rbegin(); at != matches.rend(); ++at) {
                const TLetter& letter = *folder[*at];
                // Index i in a folder of Count letters gets number Count - i: among 5 letters,
                // index 4 is 1 and index 0 is 5, as in mail and read.
                const int number = folder.Count() - *at;
                // The same test the mail listing makes: only Outbox letters can carry a sending
                // mark.
                const bool maybeSent = outbox && !marks.Empty() && marks.Has(TKMSendThread::MarkOf(letter));
                if (json)
                    letters.push_back(LetterJson(letter, number, maybeSent).Utf8("folder", folderName).Str());
                else
                    text += folderName + " " + Number(number) + "\t" +
                            LetterRow(letter, outbox || folderName == "sent", maybeSent) + "\n";
                found = true;
            }
        }
        for (const TPost& post : *Session->PostList) {
            if (!PostMatches(post, query))
                continue;
            // Every matching entry is looked up in the marks by its Id, with no Empty test first.
            const bool maybeSent = marks.Has(TSendMark::Entry(post.Id));
            if (json)
                entries.push_back(EntryJson(post, maybeSent).Str());
            else
                text += "entry " + Number(post.Id) + "\t" + EntryRow(post, maybeSent) + "\n";
            found = true;
        }
        // The comments are searched in a snapshot copy, and their numbers are positions in that
        // copy.
        const std::vector<TComment> kept = Session->CommentList->Snapshot();
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!CommentMatches(kept[i], query))
                continue;
            // Numbered as the comments listing shows them, oldest first.
            const auto number = static_cast<long long>(i + 1);
            if (json)
                comments.push_back(CommentJson(kept[i]).Number("number", number).Str());
            else
                text += "comment " + Number(number) + "\t" + CommentRow(kept[i]) + "\n";
            found = true;
        }

        // The JSON document always holds all three arrays, even empty ones; in text mode an empty
        // result prints an empty string.
        if (json)
            PrintJson(JsonObject()
                          .Raw("letters", JsonArray(letters))
                          .Raw("entries", JsonArray(entries))
                          .Raw("comments", JsonArray(comments))
                          .Str());
        else
            PrintOut(text);
        return found ? 0 : 1;
    } catch (const UsageError&) {
        throw;
    } catch (const Exception& e) {
        PrintErr(std::string(e.what()) + "\n");
        return 2;
    } catch (const std::exception& e) {
        // The same report as main's handler for other exceptions; only the status differs.
        std::cout.flush();
        std::cerr << "quorvel-cli: " << VisibleText(e.what()) << "\n";
        return 2;
    }
}
