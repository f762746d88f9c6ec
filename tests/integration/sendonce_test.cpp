// Every letter and entry reaches the service exactly once, whatever ends the
// run: quorvel-cli killed (SIGKILL) while the service's reply to item k is held
// back, a reply that never comes, and SIGTERM while a reply is on its way. A
// relay in front of the reference service forwards every request and then
// passes, drops or holds the reply; the service's own listings tell what it has.

#include "core/entries/post.h"
#include "core/mail/kmail.h"
#include "core/storage/paths.h"
#include "core/workers/sendmarks.h"
#include "support/marksondisk.h"
#include "support/phpservice.h"
#include "support/relay.h"
#include "support/runcli.h"
#include "support/tempdir.h"
#include "support/textcount.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#ifndef QUORVEL_CLI_PATH
#error "QUORVEL_CLI_PATH must name the quorvel-cli binary"
#endif

namespace {

// The JSON object of the listing whose title is title, "" when none.
std::string ObjectWithTitle(const std::string& json, const std::string& title) {
    const std::size_t at = json.find("\"title\":\"" + title + "\"");
    if (at == std::string::npos)
        return "";
    const std::size_t start = json.rfind('{', at);
    return json.substr(start, json.find('}', at) - start + 1);
}

// A user "tester" of a fresh service, with quorvel-cli's files in a fresh folder.
class SendOnceHome {
public:
    SendOnceHome() {
        Service.Admin({"add-user", "tester", "secret"});
        Service.Admin({"add-user", "boris", "boris"});
        MakeFolders(ConfigFolder());
        WriteAll(ConfigFolder() + "/quorvel.conf", "service=" + Service.HostPort() + "\n");
        Expect(Cli({"add-user", "tester"}), 0);
        Expect(Cli({"settings", "Password"}, "secret\n"), 0);
    }

    CliResult Cli(const std::vector<std::string>& args, const std::string& input = "") {
        return RunCli(QUORVEL_CLI_PATH, args, input, Xdg.Dir);
    }
    static void Expect(const CliResult& r, int code) { EXPECT_EQ(r.Code, code) << r; }

    // The request goes through relay; the run is left going.
    pid_t Start(const Relay& relay, const std::string& command) {
        return StartCli(QUORVEL_CLI_PATH, {"--service", relay.HostPort(), command}, "", Xdg.Dir);
    }

    void WriteLetters(const std::vector<std::string>& titles) {
        for (const std::string& title : titles)
            Expect(Cli({"letter", "--to", "boris", "--title", title, "--save-only"}, "text of " + title + "\n"), 0);
    }
    void WriteEntries(const std::vector<std::string>& titles) {
        for (const std::string& title : titles)
            Expect(Cli({"write", "--title", title}, "text of " + title + "\n"), 0);
    }

    // How often the service holds a letter to boris, or an entry of tester, with this title.
    int LettersAtService(const std::string& title) const {
        return Count(Service.Admin({"list-letters", "boris"}), "\ttitle=" + title + "\t");
    }
    int EntriesAtService(const std::string& title) const {
        return Count(Service.Admin({"list-entries", "tester"}), "\ttitle=" + title + "\t");
    }

    PhpService Service;
    TempXdg Xdg;
};

const std::vector<std::string> Titles = {"L1", "L2", "L3"};

// Killed while the reply of letter k is held: letters before k are in Sent, k
// stays in Outbox marked, and a later send-all sends the rest but not k.
TEST(SendOnceTest, SendAllKilledAtEachLetter) {
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("killed at letter " + std::to_string(k));
        SendOnceHome home;
        home.WriteLetters(Titles);
        std::vector<Relay::Step> plan(static_cast<std::size_t>(k - 1), {Relay::Mode::Pass});
        plan.push_back({Relay::Mode::Hold});
        Relay relay(home.Service.Host(), home.Service.Port(), plan);
        const pid_t pid = home.Start(relay, "send-all");
        ASSERT_TRUE(relay.WaitForAnswered(k));
        ::kill(pid, SIGKILL);
        EXPECT_EQ(FinishCli(pid, home.Xdg.Dir).Code, -1);

        const std::string current = "L" + std::to_string(k);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(home.LettersAtService("L" + std::to_string(i)), i <= k ? 1 : 0) << i;
        // Killed before the run's one save: the letters the service took are
        // accepted in sending.bin while kmail.bin still lists them in Outbox.
        std::vector<std::string> marks;
        for (int i = 1; i < k; ++i)
            marks.push_back("L" + std::to_string(i) + ":a");
        marks.push_back(current + ":s");
        EXPECT_EQ(MarksOnDisk(SendMarksPath("tester")), marks);
        TKMailBox disk("tester");
        disk.Load();
        EXPECT_EQ(disk.Outbox.Count(), 3);

        // The next login moves them to Sent, without a question and without a
        // request, even for a command that has no use for the mailbox.
        EXPECT_EQ(home.Cli({"entries"}).Code, 0);
        EXPECT_EQ(MarksOnDisk(SendMarksPath("tester")), std::vector<std::string>{current + ":s"});
        disk.Load();
        EXPECT_EQ(disk.Outbox.Count(), 4 - k);
        EXPECT_EQ(disk.Sent.Count(), k - 1);
        const CliResult sent = home.Cli({"mail", "sent", "--json"});
        const CliResult outbox = home.Cli({"mail", "outbox", "--json"});
        for (int i = 1; i <= 3; ++i) {
            const std::string title = "L" + std::to_string(i);
            EXPECT_EQ(!ObjectWithTitle(sent.Out, title).empty(), i < k) << title << sent;
            EXPECT_EQ(!ObjectWithTitle(outbox.Out, title).empty(), i >= k) << title << outbox;
            EXPECT_EQ(Contains(ObjectWithTitle(outbox.Out, title), "\"maybeSent\":true"), i == k) << outbox;
        }
        EXPECT_TRUE(Contains(home.Cli({"mail", "outbox"}).Out, current + " [возможно, уже отправлено]"));
        EXPECT_EQ(MarksOnDisk(SendMarksPath("tester")), std::vector<std::string>{current + ":s"});

        // Straight to the service now: the marked letter is refused, the rest go.
        const CliResult again = home.Cli({"send-all"});
        EXPECT_EQ(again.Code, 1) << again;
        EXPECT_TRUE(Contains(again.Err, "Письмо «" + current + "» для boris не отправлено")) << again;
        EXPECT_TRUE(Contains(again.Err, "--resend")) << again;
        for (const std::string& title : Titles)
            EXPECT_EQ(home.LettersAtService(title), 1) << title;
        const CliResult left = home.Cli({"mail", "outbox", "--json"});
        EXPECT_EQ(Count(left.Out, "\"title\":"), 1) << left;
        EXPECT_TRUE(Contains(ObjectWithTitle(left.Out, current), "\"maybeSent\":true")) << left;
    }
}

TEST(SendOnceTest, PublishKilledAtEachEntry) {
    const std::vector<std::string> titles = {"E1", "E2", "E3"};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("killed at entry " + std::to_string(k));
        SendOnceHome home;
        home.WriteEntries(titles);
        std::vector<Relay::Step> plan(static_cast<std::size_t>(k - 1), {Relay::Mode::Pass});
        plan.push_back({Relay::Mode::Hold});
        Relay relay(home.Service.Host(), home.Service.Port(), plan);
        const pid_t pid = home.Start(relay, "publish");
        ASSERT_TRUE(relay.WaitForAnswered(k));
        ::kill(pid, SIGKILL);
        EXPECT_EQ(FinishCli(pid, home.Xdg.Dir).Code, -1);

        const std::string current = "E" + std::to_string(k);
        std::vector<std::string> marks;
        for (int i = 1; i < k; ++i)
            marks.push_back(std::to_string(i) + ":a");
        marks.push_back(std::to_string(k) + ":s");
        EXPECT_EQ(MarksOnDisk(SendMarksPath("tester")), marks);
        TPostList disk("tester");
        disk.Load();
        EXPECT_EQ(disk.Count(), 3) << "user.bin is saved once, at the run's end";

        const CliResult entries = home.Cli({"entries", "--json"});
        for (int i = 1; i <= 3; ++i) {
            const std::string title = "E" + std::to_string(i);
            EXPECT_EQ(home.EntriesAtService(title), i <= k ? 1 : 0) << title;
            EXPECT_EQ(!ObjectWithTitle(entries.Out, title).empty(), i >= k) << title << entries;
            EXPECT_EQ(Contains(ObjectWithTitle(entries.Out, title), "\"maybeSent\":true"), i == k) << entries;
        }

        const CliResult again = home.Cli({"publish"});
        EXPECT_EQ(again.Code, 1) << again;
        EXPECT_TRUE(Contains(again.Err, "«" + current + "» не опубликована")) << again;
        for (const std::string& title : titles)
            EXPECT_EQ(home.EntriesAtService(title), 1) << title;
        // Given --resend, the user chose to publish it again: the mark goes.
        const CliResult resent = home.Cli({"publish", "--resend"});
        EXPECT_EQ(resent.Code, 0) << resent;
        EXPECT_EQ(home.EntriesAtService(current), 2);
        EXPECT_EQ(Count(home.Cli({"entries", "--json"}).Out, "\"title\":"), 0);
    }
}

// The reply of the second letter never comes: the run stops there and says so.
TEST(SendOnceTest, DroppedReplyStopsTheRunAndMarksTheLetter) {
    SendOnceHome home;
    home.WriteLetters(Titles);
    Relay relay(home.Service.Host(), home.Service.Port(), {{Relay::Mode::Pass}, {Relay::Mode::Drop}});
    const CliResult run = FinishCli(home.Start(relay, "send-all"), home.Xdg.Dir);
    EXPECT_EQ(run.Code, 1) << run;
    EXPECT_EQ(Count(run.Err, "могло уже дойти до сервиса"), 1) << run;
    EXPECT_TRUE(Contains(run.Err, "Письмо «L2» для boris")) << run;
    EXPECT_EQ(relay.AnsweredCount(), 2) << "no letter after the unknown one";
    EXPECT_EQ(home.LettersAtService("L3"), 0);

    EXPECT_EQ(home.Cli({"send-all"}).Code, 1);
    for (const std::string& title : Titles)
        EXPECT_EQ(home.LettersAtService(title), 1) << title;
    EXPECT_TRUE(Contains(ObjectWithTitle(home.Cli({"mail", "outbox", "--json"}).Out, "L2"), "\"maybeSent\":true"));
}

// SIGTERM while the service's reply to the second entry is on its way: that
// reply is still taken and recorded, the third entry is not tried, status 1.
TEST(SendOnceTest, SigtermRecordsWhatTheServiceTookAndStops) {
    SendOnceHome home;
    home.WriteEntries({"E1", "E2", "E3"});
    Relay relay(home.Service.Host(), home.Service.Port(), {{Relay::Mode::Pass}, {Relay::Mode::Delay, 700}});
    const pid_t pid = home.Start(relay, "publish");
    ASSERT_TRUE(relay.WaitForAnswered(2));
    ::kill(pid, SIGTERM);
    const CliResult run = FinishCli(pid, home.Xdg.Dir);
    EXPECT_EQ(run.Code, 1) << run;
    EXPECT_TRUE(Contains(run.Err, "Прервано (SIGTERM)")) << run;
    EXPECT_TRUE(Contains(run.Out, "Опубликовано записей: 2")) << run;
    EXPECT_EQ(relay.AnsweredCount(), 2);
    // The stopped run still made its one save, and the accepted marks went.
    EXPECT_TRUE(MarksOnDisk(SendMarksPath("tester")).empty());
    TPostList disk("tester");
    disk.Load();
    EXPECT_EQ(disk.Count(), 1);
    const CliResult entries = home.Cli({"entries", "--json"});
    EXPECT_EQ(Count(entries.Out, "\"title\":"), 1) << entries;
    EXPECT_FALSE(Contains(entries.Out, "maybeSent\":true")) << entries;
    EXPECT_EQ(home.EntriesAtService("E1"), 1);
    EXPECT_EQ(home.EntriesAtService("E2"), 1);
    EXPECT_EQ(home.EntriesAtService("E3"), 0);
}

} // namespace
