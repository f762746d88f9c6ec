#include "core/search/search.h"

#include "core/entries/post.h"
#include "core/mail/kmail.h"
#include "core/news/commentlist.h"
#include "core/text/cp1251.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether word (not empty) occurs in text at at, given that its first and last bytes do.
bool MiddleMatches(const char* at, std::string_view word) {
    return word.size() <= 2 || std::memcmp(at + 1, word.data() + 1, word.size() - 2) == 0;
}

bool Contains(std::string_view text, std::string_view word) {
    const std::size_t n = text.size();
    const std::size_t k = word.size();
    if (k == 0)
        return true;
    if (k > n)
        return false;
    const char* s = text.data();
    if (k == 1)
        return std::memchr(s, word[0], n) != nullptr;
    const std::size_t starts = n - k + 1; // positions the word may start at
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen starts at a time: where both the first and the last byte of the word
    // are in place (rare in text), the middle is compared.
    const __m128i first = _mm_set1_epi8(word[0]);
    const __m128i last = _mm_set1_epi8(word[k - 1]);
    for (; i + 16 <= starts; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k - 1));
        auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            if (MiddleMatches(s + i + static_cast<unsigned>(__builtin_ctz(mask)), word))
                return true;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < starts; ++i)
        if (s[i] == word[0] && s[i + k - 1] == word[k - 1] && MiddleMatches(s + i, word))
            return true;
    return false;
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

std::vector<TTextRange> MatchRanges(std::string_view cp1251, const TSearchQuery& query) {
    const std::string folded = FoldText(cp1251);
    std::vector<TTextRange> found;
    for (const std::string& word : query.Words())
        for (std::size_t at = folded.find(word); at != std::string::npos; at = folded.find(word, at + 1))
            found.push_back({at, at + word.size()});
    std::sort(found.begin(), found.end(), [](const TTextRange& a, const TTextRange& b) { return a.Begin < b.Begin; });
    std::vector<TTextRange> merged;
    for (const TTextRange& range : found)
        if (!merged.empty() && range.Begin <= merged.back().End)
            merged.back().End = std::max(merged.back().End, range.End);
        else
            merged.push_back(range);
    return merged;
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

namespace {

// How far warming got in each folder of the last box warmed: the first Done
// letters of a folder whose Generation is still the same are the same letters,
// folded already, so a slice starts where the last one ended instead of walking
// every letter again.
struct TWarmed {
    const TKMailBox* Box = nullptr;
    std::uint64_t Generation[4] = {};
    int Done[4] = {};
};

} // namespace

namespace {

// Letters a warming turn may look at for each it may fold: a look at a folded
// one is a few nanoseconds, a fold a microsecond or more.
constexpr std::int64_t kLooksPerFold = 16;

} // namespace

bool WarmLetterFolds(const TKMailBox& box, int count) {
    // After a folder changed its walk starts again from its first letter: the
    // letters folded already are looked at too, and cost a turn as well.
    std::int64_t looks = static_cast<std::int64_t>(count) * kLooksPerFold;
    static TWarmed warmed;
    if (warmed.Box != &box)
        warmed = TWarmed{&box, {}, {}};
    const TLetterList* folders[] = {&box.Inbox, &box.Outbox, &box.Sent, &box.Deleted};
    for (int f = 0; f < 4; ++f) {
        const TLetterList& folder = *folders[f];
        if (warmed.Generation[f] != folder.Generation()) {
            warmed.Generation[f] = folder.Generation();
            warmed.Done[f] = 0;
        }
        for (int& i = warmed.Done[f]; i < folder.Count(); ++i) {
            if (looks-- <= 0)
                return false;
            const TLetter& letter = *folder[i];
            if (!letter.Folded.Text.empty())
                continue;
            if (count-- <= 0)
                return false;
            LetterFolded(letter);
        }
    }
    return true;
}

namespace {

// The letters' folds lie all over the heap: while one is searched, the next ones
// are fetched (the letter a few ahead, the fold of the one after this).
constexpr int kFetchAhead = 8;

void Prefetch(const TLetterList& folder, int letterAt, int foldAt) {
    if (letterAt < folder.Count())
        __builtin_prefetch(&folder[letterAt]->Folded); // not the letter's first line
    if (foldAt < folder.Count()) {
        const std::string& fold = folder[foldAt]->Folded.Text;
        __builtin_prefetch(fold.data());
        __builtin_prefetch(fold.data() + 64);
    }
}

} // namespace

std::vector<int> FindLetters(const TLetterList& folder, const TSearchQuery& query) {
    std::vector<int> found;
    for (int i = 0; i < folder.Count(); ++i) {
        Prefetch(folder, i + 2 * kFetchAhead, i + kFetchAhead);
        if (query.MatchesFolded(LetterFolded(*folder[i])))
            found.push_back(i);
    }
    return found;
}

std::vector<int> FindLetters(const TLetterList& folder, const TSearchQuery& query, const std::vector<int>& among) {
    std::vector<int> found;
    const std::size_t count = among.size();
    for (std::size_t n = 0; n < count; ++n) {
        const auto ahead = [&](std::size_t by) { return n + by < count ? among[n + by] : INT_MAX; };
        Prefetch(folder, ahead(2 * kFetchAhead), ahead(kFetchAhead));
        const int i = among[n];
        if (i >= 0 && i < folder.Count() && query.MatchesFolded(LetterFolded(*folder[i])))
            found.push_back(i);
    }
    return found;
}

// Entries and comments

namespace {

// The fields folded and joined as a letter's are.
bool FieldsMatch(std::initializer_list<std::string_view> fields, const TSearchQuery& query) {
    if (query.Empty())
        return true;
    std::size_t size = fields.size();
    for (const std::string_view field : fields)
        size += field.size();
    std::string folded;
    folded.reserve(size);
    for (const std::string_view field : fields) {
        FoldTextInto(field, folded);
        folded += '\n';
    }
    return query.MatchesFolded(folded);
}

} // namespace

bool PostMatches(const TPost& post, const TSearchQuery& query) {
    // The path is the file system's bytes (UTF-8), the query windows-1251.
    const std::string attachment = post.AttachFile ? Utf8ToCp1251(post.AttachName) : std::string();
    return FieldsMatch({post.Title, post.Text, post.CurrentMusic, attachment}, query);
}

bool CommentMatches(const TComment& comment, const TSearchQuery& query) {
    return FieldsMatch({comment.CommentText, comment.UserName, comment.PostText}, query);
}
