#pragma once

// Search in the mail and the entries: every word of a query found, letter case
// ignored for Latin and Cyrillic, ё the same as е. Main thread only, as the
// stores it reads.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TComment;
struct TLetter;
struct TPost;
class TKMailBox;
class TLetterList;

// Folds windows-1251 text for matching: ASCII and Cyrillic letters to lower case, ё and Ё to е,
// every other byte unchanged; same length, so offsets in the folded copy are offsets in the text.
void FoldTextInto(std::string_view cp1251, std::string& out); // appends
std::string FoldText(std::string_view cp1251);

// The words of what the user typed (split at blanks), folded; Empty() when there is none.
// An empty query matches everything.
class TSearchQuery {
public:
    TSearchQuery() = default;
    explicit TSearchQuery(std::string_view cp1251);

    bool Empty() const { return FWords.empty(); }
    // In the order typed (for highlighting).
    const std::vector<std::string>& Words() const { return FWords; }
    // Every word occurs in folded (an item's fields, folded, joined by '\n').
    bool MatchesFolded(std::string_view folded) const;
    // Every item this query matches is matched by previous too (each earlier word is
    // contained in some word of this one): the list may then be narrowed, not rebuilt.
    bool Narrows(const TSearchQuery& previous) const;

private:
    std::vector<std::string> FWords;
    // The words to look for, longest first (the rarest, most often) and without
    // those another word already contains.
    std::vector<std::string> Needles;
};

// Where the query's words occur in a windows-1251 text, for highlighting: [Begin, End) byte
// offsets (one byte a character), in order, overlapping and touching ones merged.
struct TTextRange {
    std::size_t Begin = 0;
    std::size_t End = 0;
    bool operator==(const TTextRange& other) const { return Begin == other.Begin && End == other.End; }
};
std::vector<TTextRange> MatchRanges(std::string_view cp1251, const TSearchQuery& query);

// A letter's Title, Text, From and To folded and joined by '\n', cached in the letter.
// Matching a letter: query.MatchesFolded(LetterFolded(letter)).
const std::string& LetterFolded(const TLetter& letter);
// Folds up to count letters of the store not folded yet, looking at no more than 16 times
// count letters; true once all are (the window calls it in slices after login so no slice
// stalls it; the CLI never needs it). Each call goes on where the last one ended; letters
// that join meanwhile are folded too. A letter edited
// afterwards is folded again when it is first searched.
bool WarmLetterFolds(const TKMailBox& box, int count);
// Indices of folder's letters that match, in folder order; among: narrow an earlier result
// (indices of the same folder, ascending; those past its end are skipped).
std::vector<int> FindLetters(const TLetterList& folder, const TSearchQuery& query);
std::vector<int> FindLetters(const TLetterList& folder, const TSearchQuery& query, const std::vector<int>& among);
// An unpublished entry: its title, text, music and attached file's name, folded on the fly.
bool PostMatches(const TPost& post, const TSearchQuery& query);
// A kept comment (core/news/commentlist.h): its text, its author and the excerpt of
// the entry it belongs to.
bool CommentMatches(const TComment& comment, const TSearchQuery& query);
