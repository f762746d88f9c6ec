#include "core/search/search.h"

#include "core/entries/post.h"
#include "core/mail/kmail.h"
#include "core/text/cp1251.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr unsigned char kSmallYo = 0xB8; // ё
constexpr unsigned char kSmallYe = 0xE5; // е

std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const unsigned char lower = Cp1251ToLower(static_cast<unsigned char>(b));
        table[static_cast<std::size_t>(b)] = lower == kSmallYo ? kSmallYe : lower;
    }
    return table;
}

const std::array<unsigned char, 256>& FoldTable() {
    static const std::array<unsigned char, 256> table = MakeFoldTable();
    return table;
}

bool IsBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

bool Contains(std::string_view text, std::string_view word) {
    return ::memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

} // namespace

void FoldTextInto(std::string_view cp1251, std::string& out) {
    const auto& table = FoldTable();
    const std::size_t start = out.size();
    out.resize(start + cp1251.size());
    char* to = out.data() + start;
    for (const char ch : cp1251)
        *to++ = static_cast<char>(table[static_cast<unsigned char>(ch)]);
}

std::string FoldText(std::string_view cp1251) {
    std::string out;
    FoldTextInto(cp1251, out);
    return out;
}

// TSearchQuery

TSearchQuery::TSearchQuery(std::string_view cp1251) {
    std::size_t at = 0;
    while (at < cp1251.size()) {
        while (at < cp1251.size() && IsBlank(cp1251[at]))
            ++at;
        const std::size_t start = at;
        while (at < cp1251.size() && !IsBlank(cp1251[at]))
            ++at;
        if (at > start)
            FWords.push_back(FoldText(cp1251.substr(start, at - start)));
    }
    Needles = FWords;
    std::stable_sort(Needles.begin(), Needles.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // A word inside a longer (or equal, earlier) one is found whenever that one is.
    std::vector<std::string> kept;
    for (std::string& word : Needles)
        if (std::none_of(kept.begin(), kept.end(), [&](const std::string& k) { return Contains(k, word); }))
            kept.push_back(std::move(word));
    Needles = std::move(kept);
}

bool TSearchQuery::MatchesFolded(std::string_view folded) const {
    for (const std::string& word : Needles)
        if (!Contains(folded, word))
            return false;
    return true;
}

bool TSearchQuery::Narrows(const TSearchQuery& previous) const {
    for (const std::string& earlier : previous.FWords)
        if (std::none_of(FWords.begin(), FWords.end(), [&](const std::string& w) { return Contains(w, earlier); }))
            return false;
    return true;
}

// Letters

const std::string& LetterFolded(const TLetter& letter) {
    std::string& folded = letter.Folded.Text;
    if (folded.empty()) {
        // Three separators: never empty once folded, and no word spans two fields.
        folded.reserve(letter.Title.size() + letter.Text.size() + letter.From.size() + letter.To.size() + 3);
        FoldTextInto(letter.Title, folded);
        folded += '\n';
        FoldTextInto(letter.Text, folded);
        folded += '\n';
        FoldTextInto(letter.From, folded);
        folded += '\n';
        FoldTextInto(letter.To, folded);
    }
    return folded;
}

bool WarmLetterFolds(const TKMailBox& box, int count) {
    for (const TLetterList* folder : {&box.Inbox, &box.Outbox, &box.Sent, &box.Deleted})
        for (int i = 0; i < folder->Count(); ++i) {
            const TLetter& letter = *(*folder)[i];
            if (!letter.Folded.Text.empty())
                continue;
            if (count-- <= 0)
                return false;
            LetterFolded(letter);
        }
    return true;
}

std::vector<int> FindLetters(const TLetterList& folder, const TSearchQuery& query) {
    std::vector<int> found;
    for (int i = 0; i < folder.Count(); ++i)
        if (query.MatchesFolded(LetterFolded(*folder[i])))
            found.push_back(i);
    return found;
}

std::vector<int> FindLetters(const TLetterList& folder, const TSearchQuery& query, const std::vector<int>& among) {
    std::vector<int> found;
    for (const int i : among)
        if (i >= 0 && i < folder.Count() && query.MatchesFolded(LetterFolded(*folder[i])))
            found.push_back(i);
    return found;
}

// Entries

bool PostMatches(const TPost& post, const TSearchQuery& query) {
    if (query.Empty())
        return true;
    std::string folded;
    folded.reserve(post.Title.size() + post.Text.size() + post.CurrentMusic.size() + post.AttachName.size() + 3);
    FoldTextInto(post.Title, folded);
    folded += '\n';
    FoldTextInto(post.Text, folded);
    folded += '\n';
    FoldTextInto(post.CurrentMusic, folded);
    if (post.AttachFile) {
        folded += '\n';
        FoldTextInto(post.AttachName, folded);
    }
    return query.MatchesFolded(folded);
}
