#include "core/search/search.h"

#include "core/entries/post.h"
#include "core/mail/kmail.h"
#include "core/news/commentlist.h"
#include "core/text/cp1251.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TLetter MakeLetter(const std::string& title, const std::string& text, const std::string& from, const std::string& to) {
    TLetter letter(0.0);
    letter.Title = Cp(title);
    letter.Text = Cp(text);
    letter.From = Cp(from);
    letter.To = Cp(to);
    return letter;
}

// Queries are typed in UTF-8 here and converted as the programs convert them.
std::vector<int> Find(const TLetterList& folder, const std::string& utf8) {
    return FindLetters(folder, TSearchQuery(Cp(utf8)));
}

bool Matches(const TLetter& letter, const std::string& utf8) {
    return TSearchQuery(Cp(utf8)).MatchesFolded(LetterFolded(letter));
}

} // namespace

TEST(FoldText, FoldsLetterCaseAndYoKeepingEveryOtherByte) {
    const struct {
        const char* Text;
        const char* Folded;
    } cases[] = {
        {"Hello WORLD", "hello world"},       {"ПРИВЕТ Мир", "привет мир"}, {"Ёлка ёж ЕЛЬ", "елка еж ель"},
        {"AbВг 123 [B]!?", "abвг 123 [b]!?"}, {"ЎЈЇІЄҐ", "ўјїієґ"},         {"", ""},
    };
    for (const auto& c : cases) {
        const std::string text = Cp(c.Text);
        const std::string folded = FoldText(text);
        EXPECT_EQ(folded, Cp(c.Folded)) << c.Text;
        EXPECT_EQ(folded.size(), text.size()) << c.Text;
    }
    // Bytes that are no letter stay as they are, controls and all.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string folded = FoldText(all);
    ASSERT_EQ(folded.size(), 256u);
    for (int b = 0; b < 0x41; ++b)
        EXPECT_EQ(folded[b], static_cast<char>(b)) << b;
    // Appends, leaving what was there.
    std::string out = "X";
    FoldTextInto("AB", out);
    EXPECT_EQ(out, "Xab");
}

TEST(SearchQuery, SplitsAtBlanksAndFolds) {
    const TSearchQuery query(Cp("  Ёжик\tв\r\nТУМАНЕ  "));
    EXPECT_EQ(query.Words(), (std::vector<std::string>{Cp("ежик"), Cp("в"), Cp("тумане")}));
    EXPECT_FALSE(query.Empty());
    for (const char* blank : {"", "   ", "\t\r\n"}) {
        const TSearchQuery empty(blank);
        EXPECT_TRUE(empty.Empty()) << '"' << blank << '"';
        EXPECT_TRUE(empty.MatchesFolded("anything"));
        EXPECT_TRUE(empty.MatchesFolded(""));
    }
}

TEST(SearchQuery, MatchRangesMarkEveryOccurrenceMerged) {
    using Ranges = std::vector<TTextRange>;
    const struct {
        const char* Text;
        const char* Query;
        Ranges Expected;
    } cases[] = {
        {"Ёж и ЕЖИК", "еж", {{0, 2}, {5, 7}}},
        {"abcabc", "bc", {{1, 3}, {4, 6}}},
        {"aaaa", "aa", {{0, 4}}}, // overlapping occurrences
        {"отчет за май", "отчет май", {{0, 5}, {9, 12}}},
        {"отчет", "от отчет чет", {{0, 5}}}, // words inside others
        {"abcdef", "abc def", {{0, 6}}},     // touching
        {"текст", "нет", {}},
        {"текст", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchRanges(Cp(c.Text), TSearchQuery(Cp(c.Query))), c.Expected) << c.Text << " / " << c.Query;
}

TEST(SearchLetters, MatchesEveryWordInAnyFieldIgnoringCaseAndYo) {
    const TLetter letter = MakeLetter("Ёлочные ИГРУШКИ", "Купил шары\r\nи Mega Garland", "Дед_Мороз", "snegurochka");
    const struct {
        const char* Query;
        bool Found;
    } cases[] = {
        // Each field alone.
        {"игрушки", true},
        {"шары", true},
        {"мороз", true},
        {"SNEGUR", true},
        // Case, Latin and Cyrillic; ё and е either way.
        {"ЁЛОЧНЫЕ", true},
        {"елочные", true},
        {"ёлочные", true},
        {"mega GARLAND", true},
        {"КУПИЛ", true},
        // Several words, all needed, any order, any fields.
        {"garland ёлочные дед", true},
        {"snegurochka купил", true},
        {"шары ананас", false},
        // No match; a word never spans two fields or a line break.
        {"ананас", false},
        {"игрушкикупил", false},
        {"шарыи", false},
        {"игрушки купил", true},
        {"moroz", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Matches(letter, c.Query), c.Found) << c.Query;
}

TEST(SearchLetters, FindsInFolderOrderAndNarrowsAnEarlierResult) {
    TLetterList folder;
    folder.Add(MakeLetter("Отчёт за май", "цифры", "boss", "me"));
    folder.Add(MakeLetter("Обед", "Пицца в час", "colleague", "me"));
    folder.Add(MakeLetter("ОТЧЕТ за июнь", "цифры и графики", "Boss", "me"));
    folder.Add(MakeLetter("Отпуск", "в июне", "hr", "me"));

    EXPECT_EQ(Find(folder, "отчет"), (std::vector<int>{0, 2}));
    EXPECT_EQ(Find(folder, "boss графики"), (std::vector<int>{2}));
    EXPECT_EQ(Find(folder, "июн"), (std::vector<int>{2, 3}));
    EXPECT_EQ(Find(folder, "нигде"), (std::vector<int>{}));
    EXPECT_EQ(Find(folder, ""), (std::vector<int>{0, 1, 2, 3}));

    // Typing on: each step searches only the letters the previous one found.
    const char* typed[] = {"о", "от", "отч", "отче", "отчет", "отчет з", "отчет за июн"};
    TSearchQuery previous;
    std::vector<int> shown = Find(folder, "");
    for (const char* text : typed) {
        const TSearchQuery query(Cp(text));
        ASSERT_TRUE(query.Narrows(previous)) << text;
        shown = FindLetters(folder, query, shown);
        EXPECT_EQ(shown, Find(folder, text)) << text;
        previous = query;
    }
    EXPECT_EQ(shown, (std::vector<int>{2}));
    // Indices past the folder's end (a letter left meanwhile) are skipped.
    EXPECT_EQ(FindLetters(folder, TSearchQuery(Cp("в")), {1, 3, 7}), (std::vector<int>{1, 3}));
}

TEST(SearchQuery, NarrowsOnlyWhenEveryEarlierWordIsInsideANewOne) {
    const struct {
        const char* Previous;
        const char* Next;
        bool Narrows;
    } cases[] = {
        {"", "anything", true},        {"от", "отчет", true},
        {"отчет", "отчет май", true},  {"отчет май", "май отчеты", true},
        {"ёж", "ЕЖИК", true},          {"отчет", "от", false},
        {"отчет май", "отчет", false}, {"abc", "xabcx y", true},
        {"abc", "ab c", false},        {"x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSearchQuery(Cp(c.Next)).Narrows(TSearchQuery(Cp(c.Previous))), c.Narrows)
            << c.Previous << " -> " << c.Next;
}

TEST(SearchLetters, AnEditedLetterIsNeverFoundByItsOldText) {
    TLetterList folder;
    folder.Add(MakeLetter("Черновик", "старый текст", "me", "friend"));
    TLetter& letter = *folder[0];
    ASSERT_EQ(Find(folder, "старый"), (std::vector<int>{0}));

    // As the Outbox editor changes a letter in place.
    letter.Title = Cp("Готово");
    letter.Text = Cp("новый текст");
    letter.To = Cp("other");
    letter.Folded.Clear();
    EXPECT_EQ(Find(folder, "старый"), (std::vector<int>{}));
    EXPECT_EQ(Find(folder, "черновик"), (std::vector<int>{}));
    EXPECT_EQ(Find(folder, "friend"), (std::vector<int>{}));
    EXPECT_EQ(Find(folder, "новый готово other"), (std::vector<int>{0}));

    // A copy made from a folded letter and then changed, or a letter assigned
    // over, carries no fold of the old texts.
    TLetter copy = letter;
    copy.Text = Cp("другое");
    EXPECT_TRUE(Matches(copy, "другое"));
    EXPECT_FALSE(Matches(copy, "новый"));
    letter = MakeLetter("Третий", "вариант", "me", "friend");
    EXPECT_EQ(Find(folder, "новый"), (std::vector<int>{}));
    EXPECT_EQ(Find(folder, "третий"), (std::vector<int>{0}));
}

TEST(SearchLetters, AMovedLetterIsFoundInItsNewFolderOnly) {
    TKMailBox box("user", "/nonexistent/kmail.bin");
    box.Inbox.Add(MakeLetter("Счёт", "оплатить", "bank", "me"));
    box.Inbox.Add(MakeLetter("Привет", "как дела", "friend", "me"));
    ASSERT_EQ(Find(box.Inbox, "счет"), (std::vector<int>{0}));

    // As the window deletes a letter: out of Inbox, into Deleted.
    std::unique_ptr<TLetter> taken = box.Inbox.Remove(box.Inbox[0]);
    box.Deleted.Add(std::move(*taken));
    EXPECT_EQ(Find(box.Inbox, "счет"), (std::vector<int>{}));
    EXPECT_EQ(Find(box.Deleted, "счет оплатить"), (std::vector<int>{0}));
    EXPECT_EQ(Find(box.Inbox, "привет"), (std::vector<int>{0}));
}

// After a folder changed, its walk starts again at its first letter: a turn
// looks at no more than sixteen letters for each it may fold, folded or not.
TEST(SearchLetters, AWarmingTurnAfterAChangeLooksAtABoundedNumberOfLetters) {
    TKMailBox box("user", "/nonexistent/kmail.bin");
    for (int i = 0; i < 100; ++i)
        box.Inbox.Add(MakeLetter("Письмо " + std::to_string(i), "текст", "a", "b"));
    EXPECT_TRUE(WarmLetterFolds(box, 100));
    box.Inbox.Remove(box.Inbox[0]); // the positions changed
    box.Inbox.Add(MakeLetter("Новое", "пришло", "e", "me"));
    int turns = 1;
    while (!WarmLetterFolds(box, 1))
        ++turns;
    EXPECT_EQ(turns, 7); // 100 letters, 16 looks a turn
    EXPECT_FALSE(box.Inbox[99]->Folded.Text.empty());
}

TEST(SearchLetters, WarmingFoldsEveryFolderInSlices) {
    TKMailBox box("user", "/nonexistent/kmail.bin");
    for (int i = 0; i < 5; ++i)
        box.Inbox.Add(MakeLetter("Письмо " + std::to_string(i), "текст", "a", "b"));
    box.Sent.Add(MakeLetter("Ушло", "текст", "me", "c"));
    box.Deleted.Add(MakeLetter("Удалено", "текст", "d", "me"));

    EXPECT_FALSE(WarmLetterFolds(box, 3));
    EXPECT_FALSE(WarmLetterFolds(box, 3)); // Inbox and Sent done, Deleted not yet
    EXPECT_FALSE(box.Sent[0]->Folded.Text.empty());
    EXPECT_TRUE(box.Deleted[0]->Folded.Text.empty());
    // Another mailbox warmed in between (another user's, in a test) costs this one nothing.
    TKMailBox other("other", "/nonexistent/other.bin");
    other.Inbox.Add(MakeLetter("Чужое", "", "x", "y"));
    EXPECT_TRUE(WarmLetterFolds(other, 5));
    // A letter that joins a folder already walked is folded too.
    box.Inbox.Add(MakeLetter("Новое", "пришло", "e", "me"));
    EXPECT_FALSE(WarmLetterFolds(box, 1));
    EXPECT_TRUE(WarmLetterFolds(box, 1));
    EXPECT_TRUE(WarmLetterFolds(box, 0));
    // So is one that joins after a letter left (the folder's positions changed).
    box.Inbox.Remove(box.Inbox[0]);
    box.Inbox.Add(MakeLetter("Ещё", "одно", "f", "me"));
    EXPECT_FALSE(WarmLetterFolds(box, 0));
    EXPECT_TRUE(WarmLetterFolds(box, 1));
    for (const TLetterList* folder : {&box.Inbox, &box.Sent, &box.Deleted})
        for (int i = 0; i < folder->Count(); ++i) {
            const TLetter& letter = *(*folder)[i];
            EXPECT_EQ(letter.Folded.Text,
                      FoldText(letter.Title + "\n" + letter.Text + "\n" + letter.From + "\n" + letter.To));
        }
}

TEST(SearchEntries, MatchesTitleTextMusicAndAttachedFile) {
    TPost post;
    post.Title = Cp("Поездка на МОРЕ");
    post.Text = Cp("[B]Купались[/B]\r\nи загорали");
    post.CurrentMusic = Cp("Ёлка — Прованс");
    post.AttachName = "/home/me/Beach-Пляж.jpg"; // the file system's UTF-8
    post.AttachFile = true;
    const struct {
        const char* Query;
        bool Found;
    } cases[] = {
        {"море", true},  {"купались загорали", true}, {"прованс елка", true},
        {"BEACH", true}, {"пляж.jpg", true},          {"поездка горы", false},
        {"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PostMatches(post, TSearchQuery(Cp(c.Query))), c.Found) << c.Query;
    // A file kept but not attached is no part of the entry.
    post.AttachFile = false;
    EXPECT_FALSE(PostMatches(post, TSearchQuery("beach")));
}

TEST(SearchComments, MatchesTextAuthorAndTheEntry) {
    TComment comment;
    comment.CommentText = Cp("Отличные ФОТО!");
    comment.UserName = Cp("Вера");
    comment.PostText = Cp("Поездка на море");
    comment.Url = "http://journal.example/entry=morevera";
    comment.CommentDate = "15.12.2026";
    const struct {
        const char* Query;
        bool Found;
    } cases[] = {
        {"фото", true},
        {"вера отличные", true},
        {"море фото", true},
        {"", true},
        // The address and the date are no text a person wrote.
        {"journal", false},
        {"2026", false},
        {"фото горы", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommentMatches(comment, TSearchQuery(Cp(c.Query))), c.Found) << c.Query;
}
