#include "core/net/tagindex.h"

#include "core/net/reply.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Every name that could matter for text: each stretch between '<' and the next
// '>' (with and without a leading '/'), their pieces, and the given extras.
std::set<std::string> NamesOf(const std::string& text, const std::vector<std::string>& extra) {
    std::set<std::string> names(extra.begin(), extra.end());
    for (std::size_t lt = text.find('<'); lt != std::string::npos; lt = text.find('<', lt + 1)) {
        const std::size_t gt = text.find('>', lt + 1);
        if (gt == std::string::npos)
            break;
        const std::string inner = text.substr(lt + 1, gt - lt - 1);
        for (std::size_t from = 0; from <= inner.size(); ++from) {
            names.insert(inner.substr(from));
            names.insert(inner.substr(0, from));
        }
    }
    return names;
}

void ExpectSameAsReadTag(const std::string& text, const std::vector<std::string>& extra = {}) {
    const TTagIndex index(text);
    for (const std::string& name : NamesOf(text, extra))
        ASSERT_EQ(index.Read(name), ReadTag(text, name)) << "text: " << text << "\nname: " << name;
}

TEST(TagIndexTest, ReadsLikeReadTagInItsOddCases) {
    struct Case {
        std::string Text;
        std::string Name;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {"<status>OK</status>", "status", "OK"},
        {"<status>OK</status>", "stat", ""},
        {"<count></count>", "count", ""},
        {"</x>...<x>5</x>", "x", ""},     // a closing tag before the value
        {"<x>5", "x", ""},                // no closing tag
        {"<a><a>x</a></a>", "a", "<a>x"}, // the first closing tag ends it
        {"<post10>ten</post10><post1>one</post1>", "post1", "one"},
        {"<post10>ten</post10><post1>one</post1>", "post10", "ten"},
        {"<post1>one</post1>", "post10", ""},
        {"<<x>>v</x>", "x", ">v"}, // '<' right before the tag
        {"<x>a</x><x>b</x>", "x", "a"},
        {"<x>a\0<y>b</y></x>", "y", ""}, // nothing after a zero byte counts
        {"<>e</>", "", "e"},
        {"</a>v</a>", "/a", ""},   // "</a>" is also the opening tag of "/a"
        {"<a>>b</a>>", "a>b", ""}, // names holding '>' take the slow road
        {"x<a>>b</a>>b</a>>", "a>b", ""},
        {"<a<b>v</a<b>", "a<b", "v"},
        {"<x y>v</x>", "x", ""}, // attributes are never matched
    };
    for (const Case& c : cases) {
        const TTagIndex index(c.Text);
        EXPECT_EQ(index.Read(c.Name), c.Expected) << c.Text << " / " << c.Name;
        EXPECT_EQ(index.Read(c.Name), ReadTag(c.Text, c.Name)) << c.Text << " / " << c.Name;
    }
}

TEST(TagIndexTest, AgreesWithReadTagOnTrickyTexts) {
    const std::vector<std::string> texts = {
        "",
        "<",
        ">",
        "<>",
        "</>",
        "<<<>>>",
        "<a></a>",
        "<a></a><a>x</a>",
        "</a><a>x</a>",
        "<a>x</a></a>",
        "<a><b>1</a></b>",
        "<a><</a>",
        "<a>x</a/>",
        "<a/>x</a>",
        "<<a>x<</a>>",
        "HTTP/1.1 200 OK\r\n\r\n<body><comments><count>2</count><post1><posttext>t</posttext></post1>"
        "</comments></body>",
        "<post1>a</post1><post10>b</post10><post2>c</post10></post2>",
        std::string("<a>\0</a>", 8),
        "<comments><count>3</count><post1>a</post1><post3>c</post3></comments>",
    };
    for (const std::string& text : texts)
        ExpectSameAsReadTag(text, {"a", "b", "", "/", "/a", "post1", "post2", "post3", "post10", "count"});
}

TEST(TagIndexTest, AgreesWithReadTagOnRandomTexts) {
    // Texts made of few symbols, so tags, half tags and odd nestings are frequent.
    const std::vector<std::string> pieces = {
        "<",   ">",    "/",    "a",     "b",     "1",      "<a>", "</a>",
        "<b>", "</b>", "<a1>", "</a1>", "<a10>", "</a10>", "x",   std::string(1, '\0')};
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % pieces.size()];
        ExpectSameAsReadTag(text, {"a", "b", "a1", "a10", "1", "", "/", "/a", "a>", "<a", "a\0"});
    }
}

} // namespace

TEST(TagIndexTest, NumberedFindsThePresentElementsUpToTheLast) {
    struct Case {
        std::string Text;
        std::int32_t Last;
        std::vector<std::int32_t> Numbers;
    };
    const std::string mixed = "<post10>b</post10><post1>a</post1><post03>x</post03><post2><postx>"
                              "<post-1><post+4><post2147483648><post1><posts5><p1>";
    const std::vector<Case> cases = {
        {mixed, 10, {1, 2, 10}},
        {mixed, 5, {1, 2}},
        {mixed, 0, {}},
        {mixed, 2147483647, {1, 2, 10}},
        {"</post3><post 4>", 9, {}},                   // a closing tag opens nothing
        {std::string("<post1>\0<post2>", 15), 9, {1}}, // nothing after a zero byte
        {"", 9, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTagIndex(c.Text).Numbered("post", c.Last), c.Numbers) << c.Text << " up to " << c.Last;
}
