// What a check prints from the news it gathered: the kinds asked for, and with
// --quiet only those that brought something.

#include "cli/news.h"

#include "core/news/checkthread.h"
#include "core/text/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

CheckNews AllKinds() {
    CheckNews news;
    news.Kinds = ckComments | ckKMail | ckFriends;
    return news;
}

TEST(CliNews, QuietSpeaksOnlyOfKindsWithNews) {
    CheckNews nothing = AllKinds();
    // A friend's unread entries from before are not news.
    nothing.Friends.push_back({Cp("вера"), 2});
    nothing.UnreadTotal = 2;
    EXPECT_EQ(NewsText(nothing, true), "");
    EXPECT_EQ(NewsJson(nothing, true), "");

    CheckNews letters = nothing;
    letters.Letters = {{Cp("борис"), Cp("новое")}, {"vera", "older"}};
    const std::string text = Cp1251ToUtf8(NewsText(letters, true));
    EXPECT_EQ(text, "Новые письма: 2\n  1\tборис\tновое\n  2\tvera\tolder\n");
    // The document keeps every kind asked for, so a script finds each array.
    const std::string json = NewsJson(letters, true);
    EXPECT_TRUE(Has(json, "\"comments\":[]")) << json;
    EXPECT_TRUE(Has(json, "\"friends\":[{\"name\":\"вера\",\"newEntries\":2}]")) << json;
    EXPECT_TRUE(Has(json, "\"letters\":[{\"number\":1,\"from\":\"борис\",\"title\":\"новое\"}")) << json;

    CheckNews grew = nothing;
    grew.FriendsGrew = true;
    EXPECT_EQ(Cp1251ToUtf8(NewsText(grew, true)), "Новые записи друзей: 2\n  вера\t2\n");
}

TEST(CliNews, WithoutQuietEveryKindAskedForHasItsLine) {
    const struct {
        std::uint8_t Kinds;
        std::string Text;
        std::string Json;
    } cases[] = {
        {ckKMail, "Новые письма: 0\n", "{\"letters\":[]}"},
        {ckComments | ckFriends, "Новые комментарии: 0\nНовые записи друзей: 0\n", "{\"comments\":[],\"friends\":[]}"},
    };
    for (const auto& c : cases) {
        CheckNews news;
        news.Kinds = c.Kinds;
        EXPECT_EQ(Cp1251ToUtf8(NewsText(news, false)), c.Text);
        EXPECT_EQ(NewsJson(news, false), c.Json);
    }
}

} // namespace
