/*
 * Runs TFriendsThread against a local FakeServer and checks the request it sends, the friend list
 * it leaves in Params and the message boxes it shows. A fetch sends action, login and password,
 * and replaces the list with the one the service returns. A send adds the friendlist field and,
 * after a lower-case ok status, takes the friend list back from the reply. Every failure shows
 * exactly one error box and keeps the stored list. The fixture seeds one friend so that a kept or
 * replaced list is visible, and WatchingHost records the boxes and any list change made outside
 * synchronized calls.
 */
#include "core/friends/friendsthread.h"

#include "core/net/servicehost.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "support/fakeserver.h"
#include "support/multipart.h"
#include "support/tempdir.h"
#include "support/watchinghost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Friend(int i, const std::string& body) {
    return "<friend" + std::to_string(i) + ">" + body + "</friend" + std::to_string(i) + ">";
}

// The second friend has no id element, which must be read as 0.
const std::string TwoFriends = "<friends><count>2</count>" +
                               Friend(1, "<name>boris</name><id>12</id><posts>40</posts>") +
                               Friend(2, "<name>vera</name><posts>7</posts>") + "</friends>";

class FriendsThreadTest : public ::testing::Test {
protected:
    // The service address is global; leave it as it was found.
    void TearDown() override { SetServiceHost(SavedHost); }
    // The stored login and password differ from the ones handed to the thread, so the request
    // shows which pair is sent. The seeded friend's NewPosts of 2 marks a list that was kept, and
    // State renders the list for WatchingHost to compare.
    void SetUp() override {
        SavedHost = ServiceHost();
        Params.Login = "stored";
        Params.Password = "stored";
        Params.Friends.AddCopy({"old", 3, 5, 2});
        Host.State = [this] {
            std::string s;
            for (const TFriend& f : Params.Friends.Items)
                s += f.Name + "/" + std::to_string(f.Id) + "/" + std::to_string(f.Posts) + "/" +
                     std::to_string(f.NewPosts) + ";";
            return s;
        };
    }

    // One run against a server answering with reply; the fields of its request.
    Fields Run(const std::string& reply, bool fetchOnly, const std::string& list = "") {
        FakeServer server(reply, FakeServer::Mode::CloseAfterReply);
        SetServiceHost(server.HostPort());
        Start(fetchOnly, list);
        // Returns the fields of the first request the server recorded, or an empty set if none
        // arrived.
        const std::vector<std::string> requests = server.Requests();
        return requests.empty() ? Fields{} : FieldsOf(requests[0]);
    }

    void Start(bool fetchOnly, const std::string& list) {
        // The login and password go to the thread directly, not through Params. Resume starts the
        // thread and WaitFor blocks until it ends, so every check after Start sees the finished
        // run.
        TFriendsThread thread(Host, Params, "anna", Cp("пароль"), fetchOnly, list, TConnectionSettings::Direct());
        thread.TimeoutMs = 5000;
        thread.Resume();
        thread.WaitFor();
        // Failures must show up as message boxes, never as a fatal message.
        EXPECT_TRUE(thread.FatalMessage().empty());
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const TFriend& f : Params.Friends.Items)
            names.push_back(f.Name);
        return names;
    }

    std::string SavedHost;
    TempXdg Xdg;
    // Declared after Xdg, so it is built after it: its config file lives in the temporary
    // directory.
    TMyParams Params{"anna", Xdg.Dir.File("user.cfg")};
    // Checks that the friend list changes only inside synchronized calls.
    WatchingHost<std::string> Host;
};

TEST_F(FriendsThreadTest, FetchReplacesTheListWithTheServicesOwn) {
    const Fields fields = Run(HttpReply(TwoFriends), true);
    const Fields expected = {{"action", "getfriends"}, {"login", "anna"}, {"password", Cp("пароль")}};
    EXPECT_EQ(fields, expected);
    ASSERT_EQ(Params.Friends.Count(), 2);
    EXPECT_EQ(Params.Friends[0].Name, "boris");
    EXPECT_EQ(Params.Friends[0].Id, 12);
    EXPECT_EQ(Params.Friends[0].Posts, 40);
    EXPECT_EQ(Params.Friends[0].NewPosts, 0);
    EXPECT_EQ(Params.Friends[1].Name, "vera");
    EXPECT_EQ(Params.Friends[1].Id, 0); // no id element
    EXPECT_EQ(Params.Friends[1].Posts, 7);
    EXPECT_TRUE(Host.MessageBoxes.empty());
    // Zero shows that the list was replaced only inside synchronized calls.
    EXPECT_EQ(Host.OutsideChanges, 0);
}

TEST_F(FriendsThreadTest, FetchOfAnEmptyListEmptiesIt) {
    Run(HttpReply("<friends><count>0</count></friends>"), true);
    EXPECT_EQ(Params.Friends.Count(), 0);
    EXPECT_TRUE(Host.MessageBoxes.empty());
}

TEST_F(FriendsThreadTest, SendCarriesTheListAndTakesBackTheReply) {
    const Fields fields = Run(HttpReply("<status>ok</status>" + TwoFriends), false, "boris\r\nvera");
    const Fields expected = {
        {"action", "getfriends"}, {"login", "anna"}, {"password", Cp("пароль")}, {"friendlist", "boris\r\nvera"}};
    EXPECT_EQ(fields, expected);
    // The reply's friends make up the list that is stored, in the reply's order.
    EXPECT_EQ(Names(), (std::vector<std::string>{"boris", "vera"}));
    EXPECT_TRUE(Host.MessageBoxes.empty());
}

TEST_F(FriendsThreadTest, FailuresShowOneMessageAndKeepTheList) {
    const std::string unknown = Cp("Не удалось получить список друзей с сервера: неизвестная ошибка");
    const std::string notSent = Cp("Не удалось отправить список на сервер: ");
    struct Case {
        std::string Reply;
        bool FetchOnly;
        std::string Message;
    };
    // A send needs the status "ok" in lower case: "OK" is reported as not sent with no reason, and
    // "ok" with no list is unknown. An error element's text follows the prefix of the failed
    // action. A fetch is refused when the count is missing, too large or does not match the
    // friends present, when a friend lacks a login, and when a login holds a line break or a tab.
    const std::vector<Case> cases = {
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nerror", true, unknown},
        {HttpReply("<status>OK</status>" + TwoFriends), false, notSent},
        {HttpReply("<status>error</status><error>" + Cp("Неверный логин или пароль") + "</error>"), false,
         notSent + Cp("Неверный логин или пароль")},
        {HttpReply("<status>ok</status>"), false, unknown},
        {HttpReply("<status>error</status><error>" + Cp("Неверный логин или пароль") + "</error>"), true,
         Cp("Не удалось получить список друзей с сервера: Неверный логин или пароль")},
        {HttpReply("<friends><count>99999</count>" + Friend(1, "<name>x</name>") + "</friends>"), true, unknown},
        // Checked before it is stored: a count, that many friends, each with a login.
        {HttpReply("<friends>" + Friend(1, "<name>x</name>") + "</friends>"), true, unknown},
        {HttpReply("<friends><count>2</count>" + Friend(1, "<name>x</name>") + Friend(2, "<id>4</id>") + "</friends>"),
         true, unknown},
        {HttpReply("<friends><count>2</count>" + Friend(1, "<name>x</name>") + Friend(2, "") + "</friends>"), true,
         unknown},
        {HttpReply("<friends><count>1</count>" + Friend(1, "<name>bob\n2\tforged</name>") + "</friends>"), true,
         unknown},
        {HttpReply("<friends><count>5000000</count>" + std::string(100000, ' ') + "</friends>"), true, unknown},
    };
    // Params is not reset between cases, and each failure keeps the list, so the seeded friend
    // must still be alone after every case.
    for (const Case& c : cases) {
        Host.MessageBoxes.clear();
        Run(c.Reply, c.FetchOnly, "boris");
        ASSERT_EQ(Host.MessageBoxes.size(), 1u) << c.Reply;
        EXPECT_EQ(Host.MessageBoxes[0].Text, c.Message) << c.Reply;
        EXPECT_EQ(Host.MessageBoxes[0].Caption, Cp("Ошибка"));
        EXPECT_EQ(Host.MessageBoxes[0].Icon, miError);
        ASSERT_EQ(Params.Friends.Count(), 1);
        EXPECT_EQ(Params.Friends[0].NewPosts, 2);
    }
}

TEST_F(FriendsThreadTest, ExchangeFailureIsShownWithItsMessage) {
    SetServiceHost("127.0.0.1:1"); // nothing listens there
    Start(true, "");
    ASSERT_EQ(Host.MessageBoxes.size(), 1u);
    // The connection failure's own text is shown as it is, with no fetch prefix and with no change
    // to the list.
    EXPECT_EQ(Host.MessageBoxes[0].Text,
              Cp("Не удается установить соединение.\r\nПроверьте, подключен ли Ваш компьютер к интернету"));
    EXPECT_EQ(Names(), std::vector<std::string>{"old"});
}

} // namespace
