// quorvel-cli as a user runs it: the built binary against the reference service,
// with its files in a temporary XDG folder.

#include "core/entries/post.h"
#include "core/settings/params.h"
#include "core/settings/profile.h"
#include "core/storage/paths.h"
#include "support/fakeserver.h"
#include "support/jsonread.h"
#include "support/phpservice.h"
#include "support/replacements.h"
#include "support/runcli.h"
#include "support/tempdir.h"
#include "support/textcount.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef QUORVEL_CLI_PATH
#error "QUORVEL_CLI_PATH must name the quorvel-cli binary"
#endif
#ifndef QUORVEL_PROJECT_VERSION
#error "QUORVEL_PROJECT_VERSION must give the project's version"
#endif

namespace {

// Splits on '\n'. A final line feed adds no empty element and empty text gives none, so size()
// counts printed rows: "a\n" gives one, "a\n\n" gives two.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs sha1sum through the shell with the path in single quotes and reads its first 40 characters,
// the hex digest. The 41st zero byte keeps hex terminated.
std::string Sha1Of(const std::string& path) {
    std::FILE* pipe = ::popen(("sha1sum '" + path + "'").c_str(), "r");
    char hex[41] = {};
    if (!pipe || std::fread(hex, 1, 40, pipe) != 40)
        ADD_FAILURE() << "sha1sum failed";
    if (pipe)
        ::pclose(pipe);
    return hex;
}

// Three service accounts are registered, and the config points at the reference service. Tests
// that need a dead or fake service call UseService again.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        Service.Admin({"add-user", "tester", "secret"});
        Service.Admin({"add-user", "boris", "boris"});
        Service.Admin({"add-user", "vera", "vera"});
        UseService(Service.HostPort());
    }

    // The service the CLI finds when no --service is given.
    void UseService(const std::string& hostPort) {
        ASSERT_TRUE(MakeFolders(ConfigFolder()));
        WriteAll(ConfigFolder() + "/quorvel.conf", "service=" + hostPort + "\n");
    }

    // Runs quorvel-cli with input as its stdin (a file, so not a terminal).
    CliResult Cli(const std::vector<std::string>& args, const std::string& input = "") {
        // Unlike the https fixture, no environment variables are added.
        return RunCli(QUORVEL_CLI_PATH, args, input, Xdg.Dir);
    }

    // A CLI user whose service password is password.
    void AddUser(const std::string& login, const std::string& password) {
        const CliResult added = Cli({"add-user", login});
        ASSERT_EQ(added.Code, 0) << added;
        const CliResult set = Cli({"--user", login, "settings", "Password"}, password + "\n");
        ASSERT_EQ(set.Code, 0) << set;
    }

    // options is taken by value so "write" can be put in front. text becomes stdin, the entry's
    // body.
    CliResult Write(const std::string& text, std::vector<std::string> options = {}) {
        options.insert(options.begin(), "write");
        return Cli(options, text);
    }

    PhpService Service;
    TempXdg Xdg;
};

// Usage errors end with status 2 and run-time failures with 1. Each Err only has to occur
// somewhere in stderr.
TEST_F(CliTest, ExitStatusAndMessages) {
    struct Case {
        std::vector<std::string> Args;
        int Code;
        std::string Err; // part of stderr, UTF-8
    };
    // Run before any local user exists, so commands that need one fail with 1 and name the missing
    // or unknown user.
    const std::vector<Case> beforeUsers = {
        {{}, 2, "no command given"},
        {{"bogus"}, 2, "unknown command bogus"},
        {{"--user"}, 2, "--user needs a value"},
        {{"entries"}, 1, "Пользователь не выбран"},
        {{"--user", "ghost", "entries"}, 1, "Пользователь ghost не найден"},
        {{"add-user", "a/b"}, 1, "Недопустимый ник пользователя"},
        {{"add-user", ".."}, 1, "Недопустимый ник пользователя"},
        {{"add-user", "zenk.cfg"}, 1, "Недопустимый ник пользователя"},
        {{"delete-user", "ghost"}, 1, "Пользователь ghost не найден"},
    };
    for (const Case& c : beforeUsers) {
        const CliResult r = Cli(c.Args);
        EXPECT_EQ(r.Code, c.Code) << r;
        EXPECT_TRUE(Contains(r.Err, c.Err)) << r;
    }
    // --help is no error: status 0 and usage on stdout.
    const CliResult help = Cli({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(Contains(help.Out, "usage: quorvel-cli")) << help;

    AddUser("tester", "secret");
    // Range cases test both bounds and a non-number: CheckInterval 9, 301 and abc, and TimeDiff
    // 11. Password and ProxyPassword are refused on the command line in any form.
    const std::vector<Case> withUser = {
        {{"add-user", "tester"}, 1, "Пользователь tester уже существует!"},
        {{"settings", "Bogus=1"}, 2, "unknown setting Bogus"},
        {{"settings", "Password=secret"}, 2, "never taken from the command line"},
        {{"settings", "ProxyPassword=x"}, 2, "never taken from the command line"},
        {{"settings", "Login=other"}, 2, "cannot be changed"},
        {{"settings", "CheckInterval=9"}, 2, "10..300"},
        {{"settings", "CheckInterval=301"}, 2, "10..300"},
        {{"settings", "CheckInterval=abc"}, 2, "10..300"},
        {{"settings", "TimeDiff=11"}, 2, "-10..10"},
        {{"settings", "UseProxy=maybe"}, 2, "0, 1, true or false"},
        {{"delete-entry", "7"}, 1, "Запись 7 не найдена"},
        {{"publish", "x"}, 2, "ID must be a number"},
        {{"read", "1"}, 1, "Письмо 1 не найдено"},
        {{"read", "attic", "1"}, 2, "unknown folder attic"},
        {{"mail", "attic"}, 2, "unknown folder attic"},
        {{"letter", "--title", "t"}, 2, "--to LOGIN is required"},
        {{"write", "--colour"}, 2, "unknown option --colour"},
        {{"write"}, 1, "Вы забыли ввести текст записи"},
        {{"friends", "dance"}, 2, "unknown action dance"},
        {{"friends", "send"}, 2, "--empty"},
        {{"contacts", "delete", "nobody"}, 1, "Контакт nobody не найден"},
    };
    for (const Case& c : withUser) {
        const CliResult r = Cli(c.Args);
        EXPECT_EQ(r.Code, c.Code) << r;
        EXPECT_TRUE(Contains(r.Err, c.Err)) << r;
    }
    // Nothing of the refused changes arrived.
    const CliResult shown = Cli({"settings", "CheckInterval", "TimeDiff"});
    // Both still hold their defaults, 30 and 0, so none of the refused settings above was partly
    // applied.
    EXPECT_EQ(shown.Out, "CheckInterval=30\nTimeDiff=0\n") << shown;
}

// The listing masks the password with asterisks, while TMyParams, reading the stored settings
// directly, shows the real value.
TEST_F(CliTest, SettingsByNameAndThePasswordPrompt) {
    AddUser("tester", "secret");
    const CliResult all = Cli({"settings"});
    ASSERT_EQ(all.Code, 0) << all;
    EXPECT_FALSE(Contains(all.Out, "secret")) << all;
    EXPECT_TRUE(Contains(all.Out, "Password=********\n")) << all;
    // Stored CR LF in a text setting is shown as the four characters \r\n, keeping each setting on
    // one line.
    EXPECT_TRUE(Contains(all.Out, "KMFooter=--\\r\\nC уважением, <userfrom>\n")) << all;
    EXPECT_EQ(TMyParams("tester").Password, "secret");

    // Several settings in one run. Booleans take false and 0 and are shown back as false.
    const CliResult set = Cli({"settings", "CheckInterval=10", "TimeDiff=-3", "ShowTips=false", "CheckKMail=0",
                               "KMHeader=Привет, <userto>!\\r\\n", "ProxyHost=proxy.local", "ProxyPort=3128"});
    ASSERT_EQ(set.Code, 0) << set;
    const CliResult shown = Cli({"settings", "CheckInterval", "TimeDiff", "ShowTips", "CheckKMail", "KMHeader"});
    EXPECT_EQ(shown.Out, "CheckInterval=10\nTimeDiff=-3\nShowTips=false\nCheckKMail=false\n"
                         "KMHeader=Привет, <userto>!\\r\\n\n")
        << shown;
    // The proxy settings and the last user go to zenk.cfg in the program folder, not to the user's
    // settings.
    const TGeneralParams general(ProgramFolder() + "/zenk.cfg");
    EXPECT_EQ(general.ProxyHost, "proxy.local");
    EXPECT_EQ(general.ProxyPort, 3128);
    EXPECT_EQ(general.LastUser, "tester");

    // With NoLogin off every command asks for the password: three tries.
    ASSERT_EQ(Cli({"settings", "NoLogin=0"}).Code, 0);
    // Three wrong tries: "nope", "Secret" differing in case, and "secret " with a trailing space.
    // All three are refused and the command ends with 1.
    const CliResult wrong = Cli({"entries"}, "nope\nSecret\nsecret \n");
    EXPECT_EQ(wrong.Code, 1) << wrong;
    EXPECT_EQ(Count(wrong.Err, "Неверный пароль!"), 3) << wrong;
    // stdin ends after one wrong answer, so the prompt gives up after a single message.
    const CliResult cancelled = Cli({"entries"}, "nope\n");
    EXPECT_EQ(cancelled.Code, 1) << cancelled;
    EXPECT_EQ(Count(cancelled.Err, "Неверный пароль!"), 1) << cancelled;
    // A wrong first try followed by the right password lets the command run.
    const CliResult right = Cli({"entries"}, "nope\nsecret\n");
    EXPECT_EQ(right.Code, 0) << right;
    EXPECT_EQ(Count(right.Err, "Неверный пароль!"), 1) << right;
    // Wrong use is found before the prompt: stdin is left unread.
    const CliResult misuse = Cli({"settings", "CheckInterval=9"});
    // Status 2 shows the value was refused as a usage error, even though NoLogin is now off and
    // stdin holds nothing to answer a prompt.
    EXPECT_EQ(misuse.Code, 2) << misuse;
}

TEST_F(CliTest, AnotherUserForOneCommandKeepsTheDefault) {
    AddUser("boris", "boris");
    AddUser("tester", "secret");
    const CliResult users = Cli({"users"});
    // The default user is the one marked with "*".
    EXPECT_EQ(users.Out, "  boris\n* tester\n") << users;
    // Adds a contact for boris only. The default stays tester and tester's contacts stay empty.
    ASSERT_EQ(Cli({"--user", "boris", "contacts", "add", "vera"}).Code, 0);
    EXPECT_EQ(Cli({"users"}).Out, "  boris\n* tester\n");
    EXPECT_EQ(Cli({"contacts"}).Out, "");
    // The --user=LOGIN form works like --user LOGIN.
    EXPECT_EQ(Cli({"--user=boris", "contacts"}).Out, "vera\n");
}

// Three entries, the service refuses the second: the first is published and
// removed, the second kept, the third not tried, and one message says why.
TEST_F(CliTest, PublishingStopsAtTheFirstRefusal) {
    // Each write prints the new entry's id. The second entry holds <post1>, which the service
    // refuses according to the error below.
    AddUser("tester", "secret");
    ASSERT_EQ(Write("первая [B]запись[/B]\n", {"--title", "Один"}).Out, "1\n");
    ASSERT_EQ(Write("вторая <post1> запись\n", {"--title", "Два"}).Out, "2\n");
    ASSERT_EQ(Write("третья\n", {"--private", "--no-comments"}).Out, "3\n");

    const CliResult published = Cli({"publish"});
    EXPECT_EQ(published.Code, 1) << published;
    EXPECT_EQ(Count(published.Err, "Ошибка: "), 1) << published;
    EXPECT_TRUE(Contains(published.Err, "Ошибка: Текст содержит служебный тег <post1>")) << published;
    // After a failure stdout stays empty: the count of what went out is on stderr.
    EXPECT_EQ(published.Out, "") << published;
    EXPECT_TRUE(Contains(published.Err, "Опубликовано записей: 1")) << published;

    const std::vector<std::string> onService = Lines(Service.Admin({"list-entries", "tester"}));
    ASSERT_EQ(onService.size(), 1u);
    EXPECT_TRUE(Contains(onService[0], "title=Один\ttext=первая [B]запись[/B]\t")) << onService[0];

    const std::vector<std::string> kept = Lines(Cli({"entries"}).Out);
    ASSERT_EQ(kept.size(), 2u);
    // Each row starts with the id. The four-character flag column is all dashes for the second
    // entry and differs for the third, which was written with --private and --no-comments.
    EXPECT_EQ(kept[0].substr(0, 2), "2\t");
    EXPECT_TRUE(Contains(kept[0], "\t----\tДва\tвторая <post1> запись")) << kept[0];
    EXPECT_EQ(kept[1].substr(0, 2), "3\t");
    EXPECT_TRUE(Contains(kept[1], "\tP--C\t\tтретья")) << kept[1];

    // The stored file agrees.
    TPostList store("tester");
    store.Load();
    EXPECT_EQ(store.Count(), 2);

    // With the refused entry deleted, publishing id 3 alone succeeds, so the service ends with two
    // entries.
    ASSERT_EQ(Cli({"delete-entry", "2"}).Code, 0);
    const CliResult rest = Cli({"publish", "3"});
    EXPECT_EQ(rest.Code, 0) << rest;
    EXPECT_EQ(Cli({"entries"}).Out, "");
    EXPECT_EQ(Lines(Service.Admin({"list-entries", "tester"})).size(), 2u);
}

// write takes what the entry editor takes, counted as the editor counts:
// characters, not bytes; style codes nothing; a line break two.
TEST_F(CliTest, WriteRefusesWhatTheEditorWouldNotTake) {
    AddUser("tester", "secret");
    // "ж" is two bytes in UTF-8, so the title is 400 bytes but 200 characters. The limit below
    // counts characters.
    std::string title200;
    for (int i = 0; i < 200; ++i)
        title200 += "ж";
    std::string cyrillic10000;
    for (int i = 0; i < 10000; ++i)
        cyrillic10000 += "ж";
    // The style codes count nothing and the line break counts two, so 4998 + 2 + 5000 = 10000. The
    // final line feed of stdin is not counted: "c" makes 10001, and removing one "ж" (two bytes)
    // then adding "\n\n" gives 9999 + 2 = 10001.
    const std::string coded10000 = "[B]" + std::string(4998, 'a') + "\n" + std::string(5000, 'b') + "[/B]";
    const struct {
        const char* What;
        std::string Title;
        std::string Text;
        int Code;
        std::string Err;
    } cases[] = {
        {"title of 200", title200, "text\n", 0, ""},
        {"title of 201", title200 + "x", "text\n", 1, "Заголовок записи длиннее 200 символов: 201\n"},
        {"text of 10000 letters", "t", cyrillic10000 + "\n", 0, ""},
        {"text of 10000 with codes and a line break", "t", coded10000 + "\n", 0, ""},
        {"text of 10001", "t", coded10000 + "c\n", 1, "Текст записи длиннее 10000 символов: 10001\n"},
        {"a line break too many", "t", cyrillic10000.substr(2) + "\n\n", 1,
         "Текст записи длиннее 10000 символов: 10001\n"},
    };
    // Counts the accepted cases, which must match the entries actually stored.
    int stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const CliResult r = Write(c.Text, {"--title", c.Title});
        EXPECT_EQ(c.Code, r.Code) << r;
        EXPECT_EQ(c.Err, r.Err) << r;
        stored += c.Code == 0 ? 1 : 0;
    }
    TPostList store("tester");
    store.Load();
    EXPECT_EQ(stored, store.Count());
    // The first stored entry is the 200-letter title. Its 200 bytes, not 400, show the title is
    // kept one byte per letter.
    EXPECT_EQ(200u, store.begin()->Title.size());
}

TEST_F(CliTest, PublishingAnEntryMarkedNotSendSaysWhy) {
    AddUser("tester", "secret");
    // --not-send keeps the entry local. Publishing it by id is refused with status 1, a reason on
    // stderr, nothing on stdout or the service, and the entry kept.
    ASSERT_EQ(Write("черновик\n", {"--not-send"}).Out, "1\n");
    const CliResult r = Cli({"publish", "1"});
    EXPECT_EQ(1, r.Code) << r;
    EXPECT_EQ("Запись 1 не отправлена: она отмечена \"Не отправлять\"\n", r.Err) << r;
    EXPECT_EQ("", r.Out) << r;
    EXPECT_EQ("", Service.Admin({"list-entries", "tester"}));
    EXPECT_EQ(1u, Lines(Cli({"entries"}).Out).size());
}

TEST_F(CliTest, AttachmentArrivesWhole) {
    AddUser("tester", "secret");
    // 250000 random bytes from the fixed seed 7, so every run sends the same data. Each mt19937
    // output is cut to its low byte.
    std::string picture(250000, '\0');
    std::mt19937 random(7);
    for (char& c : picture)
        c = static_cast<char>(random() & 0xFF);
    const std::string path = Xdg.Dir.File("picture.jpg");
    WriteAll(path, picture);

    // --publish writes and publishes in one run. The --music value ends up inside the text, as the
    // listing below shows.
    const CliResult r = Write("с картинкой\n", {"--title", "pic", "--attach", path, "--music", "Песня", "--publish"});
    ASSERT_EQ(r.Code, 0) << r;
    const std::string listed = Service.Admin({"list-entries", "tester"});
    // The service reports the size and SHA-1 of the file it received. Both must match the local
    // file, so no byte was lost or altered.
    EXPECT_TRUE(Contains(listed, "size=250000")) << listed;
    EXPECT_TRUE(Contains(listed, "sha1=" + Sha1Of(path))) << listed;
    EXPECT_TRUE(Contains(listed, "text=с картинкой\\r\\n\\r\\n[I]Current music: [B]Песня[/B][/I]")) << listed;

    // A 300001-byte file is refused, and the refused entry is not kept.
    WriteAll(path, std::string(300001, 'x'));
    const CliResult tooBig = Write("большая\n", {"--attach", path});
    EXPECT_EQ(tooBig.Code, 1) << tooBig;
    EXPECT_TRUE(Contains(tooBig.Err, "Вложенный файл не найден по указанному пути или его размер превышает "
                                     "ограничение в 300 кб"))
        << tooBig;
    EXPECT_EQ(Cli({"entries"}).Out, "");
}

TEST_F(CliTest, WrongServicePasswordShowsTheServiceError) {
    // The local password differs from the service's, so publishing fails with the service's own
    // text and the entry stays to be sent.
    AddUser("tester", "wrong");
    ASSERT_EQ(Write("текст\n").Code, 0);
    const CliResult r = Cli({"publish"});
    EXPECT_EQ(r.Code, 1) << r;
    EXPECT_TRUE(Contains(r.Err, "Ошибка: Неверный логин или пароль")) << r;
    EXPECT_EQ(Lines(Cli({"entries"}).Out).size(), 1u);
}

TEST_F(CliTest, ReceivedLettersAreConfirmed) {
    AddUser("tester", "secret");
    // Letters stay on the service after receipt, so list-letters can show the received flag the
    // check set.
    ASSERT_EQ(Cli({"settings", "KMDeleteFromServer=false"}).Code, 0);
    Service.Admin({"send-letter", "vera", "tester", "Книга", "Вернёшь в среду?"});

    const CliResult checked = Cli({"check", "--kmail"});
    ASSERT_EQ(checked.Code, 0) << checked;
    EXPECT_EQ(checked.Out, "Новые письма: 1\n  1\tvera\tКнига\n") << checked;
    EXPECT_TRUE(Contains(Service.Admin({"list-letters", "tester"}), "received=1"));
    // A second check brings nothing: the first one confirmed the letter.
    EXPECT_EQ(Cli({"check", "--kmail"}).Out, "Новые письма: 0\n");

    const std::vector<std::string> inbox = Lines(Cli({"mail"}).Out);
    ASSERT_EQ(inbox.size(), 1u);
    // "*" in the second column marks an unread letter. After read it becomes a space.
    EXPECT_TRUE(Contains(inbox[0], "1\t*\t")) << inbox[0];
    EXPECT_TRUE(Contains(inbox[0], "\tvera\tКнига")) << inbox[0];
    const CliResult read = Cli({"read", "1"});
    EXPECT_TRUE(Contains(read.Out, "От кого: vera\nКому: tester\nТема: Книга\n")) << read;
    EXPECT_TRUE(Contains(read.Out, "\n\nВернёшь в среду?\n")) << read;
    EXPECT_TRUE(Contains(Cli({"mail"}).Out, "1\t \t"));
    // The sender joined the contacts.
    EXPECT_EQ(Cli({"contacts"}).Out, "vera\n");

    // delete moves a letter to the deleted folder. Deleting it there removes it for good.
    ASSERT_EQ(Cli({"delete", "1"}).Code, 0);
    EXPECT_EQ(Cli({"mail"}).Out, "");
    EXPECT_EQ(Lines(Cli({"mail", "deleted"}).Out).size(), 1u);
    ASSERT_EQ(Cli({"delete", "deleted", "1"}).Code, 0);
    EXPECT_EQ(Cli({"mail", "deleted"}).Out, "");
}

// The mailbox is read only by the commands that need it, and as far as they
// need it: a damaged kmail.bin fails each of those with the read error and is
// never written over; a check that brings letters stops before confirming them.
TEST_F(CliTest, DamagedMailboxFailsOnlyWhatNeedsItAndStaysAsItIs) {
    AddUser("tester", "secret");
    Service.Admin({"send-letter", "vera", "tester", "Книга", "Вернёшь?"});
    ASSERT_EQ(Cli({"check", "--kmail"}).Code, 0);
    // Cutting 20 bytes off the end of kmail.bin makes it unreadable.
    const std::string path = UserFolder("tester") + "/kmail.bin";
    std::string damaged = ReadAll(path);
    damaged.resize(damaged.size() - 20);
    WriteAll(path, damaged);

    struct Case {
        std::vector<std::string> Args;
        int Code;
        const char* Out;
    };
    // Commands that read the mailbox fail with nothing on stdout. entries does not touch it, and a
    // check with no new letters never opens it.
    const Case cases[] = {
        {{"mail"}, 1, ""},
        {{"mail", "sent", "--json"}, 1, ""},
        {{"contacts"}, 1, ""},
        {{"read", "1"}, 1, ""},
        {{"contacts", "add", "boris"}, 1, ""},
        {{"entries"}, 0, ""},
        {{"check", "--kmail"}, 0, "Новые письма: 0\n"},
    };
    for (const Case& c : cases) {
        const CliResult r = Cli(c.Args);
        EXPECT_EQ(r.Code, c.Code) << c.Args[0] << ": " << r;
        EXPECT_EQ(r.Out, c.Out) << c.Args[0] << ": " << r;
        // The read error is required only where the command fails.
        if (c.Code != 0) {
            EXPECT_TRUE(Contains(r.Err, "Ошибка чтения файла")) << c.Args[0] << ": " << r;
        }
    }

    // A new letter makes the check open the mailbox. The check fails, the letter is left
    // unconfirmed on the service, and the damaged file stays byte for byte as it was.
    Service.Admin({"send-letter", "vera", "tester", "Ещё", "одно"});
    const CliResult checked = Cli({"check", "--kmail"});
    EXPECT_EQ(checked.Code, 1) << checked;
    EXPECT_EQ(checked.Out, "") << checked;
    EXPECT_TRUE(Contains(checked.Err, "Ошибка чтения файла")) << checked;
    EXPECT_TRUE(Contains(Service.Admin({"list-letters", "tester"}), "received=0"));
    EXPECT_EQ(ReadAll(path), damaged);
}

TEST_F(CliTest, LetterFromOneUserReachesAnother) {
    AddUser("boris", "boris");
    AddUser("tester", "secret");
    const CliResult sent = Cli({"letter", "--to", "boris", "--title", "Привет"}, "Как дела?\n");
    ASSERT_EQ(sent.Code, 0) << sent;
    // The sent letter leaves the outbox and appears in sent under the recipient's login.
    EXPECT_TRUE(Contains(sent.Out, "Отправлено писем: 1")) << sent;
    EXPECT_EQ(Cli({"mail", "outbox"}).Out, "");
    EXPECT_TRUE(Contains(Cli({"mail", "sent"}).Out, "\tboris\tПривет\n"));

    const CliResult checked = Cli({"--user", "boris", "check", "--kmail"});
    EXPECT_EQ(checked.Out, "Новые письма: 1\n  1\ttester\tПривет\n") << checked;
    const CliResult read = Cli({"--user", "boris", "read", "1"});
    // The body arrives between a greeting to boris and the default footer, in which <userfrom>
    // became tester. Line breaks show as LF.
    EXPECT_TRUE(Contains(read.Out, "\n\nЗдравствуйте, boris!\n\nКак дела?\n\n--\nC уважением, tester\n")) << read;
    // Deleted on the service once received (the default).
    EXPECT_EQ(Service.Admin({"list-letters", "boris"}), "");

    // The reply text comes from stdin. Its subject gains "Re: " and the quoted original starts
    // with ">> ".
    const CliResult answered = Cli({"--user", "boris", "reply", "1"}, "Хорошо.\n");
    ASSERT_EQ(answered.Code, 0) << answered;
    ASSERT_EQ(Cli({"check", "--kmail"}).Code, 0);
    const CliResult reply = Cli({"read", "1"});
    EXPECT_TRUE(Contains(reply.Out, "Тема: Re: Привет\n")) << reply;
    EXPECT_TRUE(Contains(reply.Out, "Хорошо.\n>> Здравствуйте, boris!\n")) << reply;

    // A saved-only letter waits for send-all; a refused one stays in outbox.
    ASSERT_EQ(Cli({"forward", "1", "--to", "vera", "--save-only"}, "Смотри.\n").Code, 0);
    // nobody has no service account, so this letter will be refused.
    ASSERT_EQ(Cli({"letter", "--to", "nobody", "--title", "t", "--save-only"}, "x\n").Code, 0);
    EXPECT_EQ(Lines(Cli({"mail", "outbox"}).Out).size(), 2u);
    // send-all goes on past the refusal: one error and status 1, the forward delivered, and only
    // the refused letter left in outbox.
    const CliResult all = Cli({"send-all"});
    EXPECT_EQ(all.Code, 1) << all;
    EXPECT_EQ(Count(all.Err, "Ошибка: "), 1) << all;
    EXPECT_EQ(Lines(Cli({"mail", "outbox"}).Out).size(), 1u);
    const std::string atVera = Service.Admin({"list-letters", "vera"});
    // Forwarding the reply puts "Fwd: " before its "Re: " subject.
    EXPECT_TRUE(Contains(atVera, "title=Fwd: Re: Привет")) << atVera;
    EXPECT_TRUE(Contains(atVera, "Смотри.\\r\\n-----Пересылаемое письмо-----")) << atVera;
}

TEST_F(CliTest, FriendsSendFetchAndCount) {
    AddUser("tester", "secret");
    // friends send reads one login per line from stdin and prints one row per friend.
    const CliResult sent = Cli({"friends", "send"}, "boris\nvera\n");
    ASSERT_EQ(sent.Code, 0) << sent;
    EXPECT_EQ(Lines(sent.Out).size(), 2u);
    EXPECT_TRUE(Contains(sent.Out, "boris\t")) << sent;
    const std::string onService = Service.Admin({"list-friends", "tester"});
    EXPECT_TRUE(Contains(onService, "login=boris")) << onService;
    EXPECT_TRUE(Contains(onService, "login=vera")) << onService;

    Service.Admin({"add-user", "anna", "anna"});
    // anna is befriended on the service side only. fetch replaces the local list with the
    // service's three, in that order.
    Service.Admin({"befriend", "tester", "anna"});
    const CliResult fetched = Cli({"friends", "fetch"});
    ASSERT_EQ(fetched.Code, 0) << fetched;
    EXPECT_EQ(Lines(fetched.Out).size(), 3u) << fetched;
    EXPECT_EQ(Cli({"settings", "Friends"}).Out, "Friends=boris,vera,anna\n");

    // Two new entries by vera show as a count of 2 against her name.
    Service.Admin({"add-entry", "vera", "t", "x"});
    Service.Admin({"add-entry", "vera", "t", "y"});
    const CliResult checked = Cli({"check", "--friends"});
    EXPECT_EQ(checked.Out, "Новые записи друзей: 2\n  vera\t2\n") << checked;
    // friends read gives the journal page link.
    const CliResult read = Cli({"friends", "read", "vera"});
    EXPECT_TRUE(Contains(read.Out, "/journal.php?userid=")) << read;
    const std::string list = Cli({"friends"}).Out;
    EXPECT_EQ(list.substr(0, 5), "vera\t") << list;
    EXPECT_EQ(Lines(list)[0].substr(Lines(list)[0].size() - 4), "\t2\t0") << list;
    // After the entries were reported once, the next check counts none.
    EXPECT_EQ(Cli({"check", "--friends"}).Out, "Новые записи друзей: 0\n");

    // An unknown login refuses the whole list; the local one stays.
    const std::string before = Cli({"friends"}).Out;
    // ghost has no account, so the service refuses the whole list and the local list is left
    // exactly as before.
    const CliResult refused = Cli({"friends", "send"}, "boris\nghost\n");
    EXPECT_EQ(refused.Code, 1) << refused;
    EXPECT_TRUE(Contains(refused.Err, "Не удалось отправить список на сервер: ")) << refused;
    EXPECT_EQ(Cli({"friends"}).Out, before);
}

// Other users choose the texts of letters, comments and logins. Whatever they
// hold, quorvel-cli's output (to a file here, as to a pipe) holds no control
// character but tab and line feed, so nothing can retitle, clear or recolour the
// terminal that shows it.
TEST_F(CliTest, HostileTextsReachTheOutputWithTheirControlsMadeVisible) {
    AddUser("tester", "secret");
    // The first line of add-entry's output is the new entry's id, which add-comment takes.
    const std::string entry = Service.Admin({"add-entry", "tester", "t", "x"});
    // windows-1251 bytes, given to the service as they are.
    struct Case {
        std::string Text, Shown;
    };
    const Case cases[] = {
        {"title\x1b]0;owned\x07", "title^[]0;owned^G"},
        {"\x1b[2J\x1b[Hclear", "^[[2J^[[Hclear"},
        {"\x1b[31mred\x1b[0m", "^[[31mred^[[0m"},
        {"back\x08\x08over\x7f", "back^H^Hover^?"},
        {"bell\x07\x0b\x0c", "bell^G^K^L"},
        {"c1\x98", "c1\\u0098"}, // 0x98 has no letter in windows-1251: U+0098
    };
    for (const Case& c : cases) {
        // --raw gives the bytes to the service unconverted. Each text becomes a letter's title,
        // its body (with a second line) and a comment.
        Service.Admin({"--raw", "send-letter", "vera", "tester", c.Text, c.Text + "\r\nmore"});
        Service.Admin({"--raw", "add-comment", entry.substr(0, entry.find('\n')), "vera", c.Text});
    }
    // A login may not hold C0 characters, but one with 0x98 still passes.
    const std::string c1Login = "x\x98y";
    Service.Admin({"--raw", "add-user", c1Login, "pw"});
    Service.Admin({"--raw", "send-letter", c1Login, "tester", "hi", "text"});
    Service.Admin({"--raw", "befriend", "tester", c1Login});

    // Seven letters arrive, one per case and one from the C1 login, so read runs for numbers 1 to
    // 7.
    std::vector<CliResult> runs = {Cli({"check"}), Cli({"mail"}), Cli({"contacts"}), Cli({"friends", "fetch"}),
                                   Cli({"friends"})};
    for (int n = 1; n <= 7; ++n)
        runs.push_back(Cli({"read", std::to_string(n)}));
    // The same texts in the documents for scripts.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"mail", "--json"}, {"read", "1", "--json"}, {"contacts", "--json"}, {"friends", "--json"}})
        runs.push_back(Cli(args));
    // The comments the check kept.
    runs.push_back(Cli({"comments"}));
    runs.push_back(Cli({"comments", "--json"}));
    // Every letter and comment holds vera as sender or author.
    runs.push_back(Cli({"search", "vera"}));
    runs.push_back(Cli({"search", "vera", "--json"}));
    std::string all;
    for (const CliResult& r : runs) {
        EXPECT_EQ(r.Code, 0) << r;
        all += r.Out + r.Err;
    }

    // Any byte below 0x20 other than tab and LF fails, as does DEL. UTF-8 writes U+0080 to U+009F
    // as 0xC2 followed by 0x80 to 0x9F, so that pair fails too.
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto b = static_cast<unsigned char>(all[i]);
        ASSERT_TRUE(b >= 0x20 || b == '\t' || b == '\n') << "control byte " << int(b) << " at " << i << "\n" << all;
        ASSERT_NE(b, 0x7F) << all;
        if (b == 0xC2 && i + 1 < all.size()) {
            const auto next = static_cast<unsigned char>(all[i + 1]);
            ASSERT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 character at " << i << "\n" << all;
        }
    }
    for (const Case& c : cases)
        EXPECT_TRUE(Contains(all, c.Shown)) << c.Shown << "\n" << all;
    EXPECT_TRUE(Contains(all, "x\\u0098y")) << all;
}

TEST_F(CliTest, ForgedFieldStaysInItsRowInEveryListing) {
    // A field that could start a row of its own in the mail listing.
    const std::string forged = "bob\n2\t*\t01.01.2000 00:00\tadmin\tFORGED";
    const std::string shown = "bob\\n2\\t*\\t01.01.2000 00:00\\tadmin\\tFORGED";
    // Builds one XML element with no escaping, so forged text goes into the reply as it is.
    const auto el = [](const std::string& name, const std::string& value) {
        return "<" + name + ">" + value + "</" + name + ">";
    };
    AddUser("tester", "secret");
    // Turns on auto-adding senders as contacts, so the forged sender lands in the contact list
    // too.
    ASSERT_EQ(Cli({"settings", "KMAutoAddContact=1"}).Code, 0);
    {
        // A friend list stored before the service's names were checked.
        TMyParams params("tester");
        params.Friends.AddCopy({forged, 4, 1, 0});
        params.Save();
    }
    // Every text field of the comment and the letter holds the forged value.
    const std::string body =
        "<body>" +
        el("comments", el("count", "1") + el("post1", el("posttext", "p") + el("commenttext", forged) +
                                                          el("url", forged) + el("commentdate", forged) +
                                                          el("commenttime", forged) + el("username", forged))) +
        el("kmail", el("count", "1") + el("message1", el("id", "7") + el("title", forged) + el("text", "t") +
                                                          el("timestr", "05.03.2004 09:07:00") + el("from", forged))) +
        el("friends", el("posts4", "3")) + "</body>";
    // The fake server answers every request with this body, so each command below sees the same
    // news.
    FakeServer server(HttpReply(body), FakeServer::Mode::CloseAfterReply);
    UseService(server.HostPort());

    struct Case {
        std::vector<std::string> Args;
        std::size_t Rows; // lines of the output
        int ForgedFields; // how often the field shows, escaped
    };
    // Rows counts output lines and ForgedFields the escaped field's occurrences. An unescaped
    // field would add rows and change both.
    const std::vector<Case> cases = {
        // The comment's text is a one-line digest already: its LF became a space.
        {{"check"}, 6, 7},
        {{"mail"}, 1, 2},
        {{"read", "1"}, 7, 2},
        {{"contacts"}, 1, 1},
        {{"friends"}, 1, 1},
        // The letter and the comment, as mail and comments show them.
        {{"search", "forged"}, 2, 6},
    };
    for (const Case& c : cases) {
        const CliResult run = Cli(c.Args);
        SCOPED_TRACE(c.Args[0]);
        EXPECT_EQ(run.Code, 0) << run;
        EXPECT_EQ(Lines(run.Out).size(), c.Rows) << run;
        EXPECT_EQ(Count(run.Out, shown), c.ForgedFields) << run;
        // No tab before FORGED in the output, so the forged columns never split the row.
        EXPECT_FALSE(Contains(run.Out, "\tFORGED")) << run;
    }
}

TEST_F(CliTest, FailedExchangePrintsNothingOnStdout) {
    // A script reads stdout: a failure there must not look like "nothing new".
    AddUser("tester", "secret");
    // An entry and a saved letter give publish and send-all something to send.
    ASSERT_EQ(Write("text\n").Code, 0);
    ASSERT_EQ(Cli({"letter", "--to", "boris", "--title", "hi", "--save-only"}, "hello\n").Code, 0);
    UseService("127.0.0.1:1"); // nothing listens there
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"check"}, {"check", "--json"}, {"friends", "fetch"}, {"publish"}, {"send-all"}}) {
        const CliResult run = Cli(args);
        EXPECT_EQ(run.Code, 1) << run;
        EXPECT_EQ(run.Out, "") << run;
        // Each exchange fails on the connection with status 1, leaving stdout empty.
        EXPECT_TRUE(Contains(run.Err, "Не удается установить соединение")) << run;
    }
}

TEST_F(CliTest, CharactersWindows1251CannotHoldAreRefusedUnlessReplaced) {
    AddUser("tester", "secret");
    struct Case {
        std::vector<std::string> Args;
        std::string Input;
        int Code;
        std::string Error; // a part of stderr
    };
    // Characters windows-1251 lacks are refused and listed by code point. Input that is not valid
    // UTF-8 is refused by name, and --replace-unknown stores "?" in their place.
    const std::vector<Case> cases = {
        {{"write", "--title", "Привет 😀"}, "text\n", 1, "U+1F600"},
        {{"write"}, "café 😀 😀\n", 1, "U+00E9, U+1F600"},
        {{"write"}, std::string("\xcf\xf0\xe8\xe2\xe5\xf2\n"), 1, "UTF-8"}, // windows-1251 bytes
        {{"letter", "--to", "boris", "--title", "hi", "--save-only"}, "ёж 🦔\n", 1, "U+1F994"},
        {{"--replace-unknown", "write", "--title", "Привет 😀"}, "café\n", 0, ""},
    };
    for (const Case& c : cases) {
        const CliResult run = Cli(c.Args, c.Input);
        EXPECT_EQ(run.Code, c.Code) << run;
        EXPECT_TRUE(Contains(run.Err, c.Error)) << run;
    }
    // Only the replaced one was stored, with "?" where it said.
    const std::vector<std::string> entries = Lines(Cli({"entries"}).Out);
    ASSERT_EQ(entries.size(), 1u);
    // The title's emoji and the text's "é" both became "?".
    EXPECT_TRUE(Contains(entries[0], "\tПривет ?\tcaf?")) << entries[0];
    // The refused letter was not saved to outbox.
    EXPECT_EQ(Cli({"mail", "outbox"}).Out, "");
}

TEST_F(CliTest, ServiceOptionComesBeforeTheConfigFile) {
    AddUser("tester", "secret");
    const std::string reachable = Service.HostPort();
    // The config now names a dead address, so only the --service option can make the next check
    // work.
    UseService("127.0.0.1:1");
    const CliResult failed = Cli({"check", "--kmail"});
    EXPECT_EQ(failed.Code, 1) << failed;
    EXPECT_TRUE(Contains(failed.Err, "Проверка прервана: Не удается установить соединение")) << failed;
    const CliResult worked = Cli({"--service", reachable, "check", "--kmail"});
    EXPECT_EQ(worked.Code, 0) << worked;
}

TEST_F(CliTest, DeleteUserNeedsItsPassword) {
    AddUser("tester", "secret");
    // Deleting a user asks for its password on stdin. A wrong one keeps the user's folder.
    const CliResult wrong = Cli({"delete-user", "tester"}, "nope\n");
    EXPECT_EQ(wrong.Code, 1) << wrong;
    EXPECT_TRUE(Contains(wrong.Err, "Неверный пароль! Удаление невозможно")) << wrong;
    EXPECT_TRUE(FolderExists(UserFolder("tester")));

    const CliResult deleted = Cli({"delete-user", "tester"}, "secret\n");
    EXPECT_EQ(deleted.Code, 0) << deleted;
    // With the right password the folder, the user and the default are all gone.
    EXPECT_TRUE(Contains(deleted.Err, "Пользователь tester удален")) << deleted;
    EXPECT_FALSE(FolderExists(UserFolder("tester")));
    EXPECT_EQ(Cli({"users"}).Out, "");
    EXPECT_TRUE(Contains(Cli({"entries"}).Err, "Пользователь не выбран"));
}

TEST_F(CliTest, VersionAndTheUsageOfOneCommand) {
    const CliResult version = Cli({"--version"});
    EXPECT_EQ(version.Code, 0) << version;
    // The version string is built into the binary at compile time and printed as "quorvel-cli
    // VERSION".
    EXPECT_EQ(version.Out, "quorvel-cli " QUORVEL_PROJECT_VERSION "\n") << version;

    const CliResult help = Cli({"help", "mail"});
    EXPECT_EQ(help.Code, 0) << help;
    EXPECT_EQ(help.Err, "") << help;
    EXPECT_TRUE(Contains(help.Out, "\n  mail [inbox|outbox|sent|deleted] [--json]\n")) << help;
    // help for one command prints only its usage lines, not those of other commands.
    EXPECT_FALSE(Contains(help.Out, "\n  users")) << help;
    // The option asks for the same text, before anything reads stdin or logs in.
    const CliResult option = Cli({"mail", "--help"});
    EXPECT_EQ(option.Code, 0) << option;
    EXPECT_EQ(option.Out, help.Out);
    // --help wins even after other options and with stdin holding text: no entry is written.
    const CliResult write = Cli({"write", "--title", "t", "--help"}, "not an entry\n");
    EXPECT_EQ(write.Code, 0) << write;
    EXPECT_TRUE(Contains(write.Out, "  write [--title T]")) << write;
    // No data folder means the help runs wrote nothing.
    EXPECT_FALSE(FolderExists(Xdg.Dir.File("data"))) << "help created the data folder";

    // The whole usage still lists every command.
    const CliResult all = Cli({"help"});
    EXPECT_EQ(all.Code, 0) << all;
    EXPECT_EQ(Cli({"help", "--help"}).Out, all.Out);
    EXPECT_EQ(Cli({"--help"}).Out, all.Out);
    // The full usage still holds each of these command lines.
    for (const char* command : {"\n  users", "\n  check", "\n  friends fetch", "\n  contacts", "\n  help"})
        EXPECT_TRUE(Contains(all.Out, command)) << command;
}

// A usage error is one line of what is wrong and where to read more, not the
// whole usage, which would push that line off the screen.
TEST_F(CliTest, UsageErrorIsOneLineAndAHint) {
    // Each usage error is exactly two lines on stderr and nothing on stdout. The hint names the
    // command's own help once the command is known.
    const struct {
        std::vector<std::string> Args;
        std::string Line;
        std::string Hint;
    } cases[] = {
        {{}, "no command given", "Try 'quorvel-cli --help'"},
        {{"bogus"}, "unknown command bogus", "Try 'quorvel-cli --help'"},
        {{"--colour"}, "unknown option --colour", "Try 'quorvel-cli --help'"},
        {{"--user"}, "--user needs a value", "Try 'quorvel-cli --help'"},
        {{"help", "bogus"}, "help: unknown command bogus", "Try 'quorvel-cli --help'"},
        {{"mail", "attic"}, "mail: unknown folder attic", "Try 'quorvel-cli help mail'"},
        {{"write", "--colour"}, "unknown option --colour", "Try 'quorvel-cli help write'"},
        {{"users", "--json=1"}, "unknown option --json=1", "Try 'quorvel-cli help users'"},
        {{"contacts", "add", "x", "--json"},
         "contacts: --json belongs to the listing",
         "Try 'quorvel-cli help contacts'"},
        {{"friends", "read-all", "--json"},
         "--json belongs to friends, friends fetch and friends send",
         "Try 'quorvel-cli help friends'"},
        {{"mail", "\x1b[2Jx"}, "mail: unknown folder ^[[2Jx", "Try 'quorvel-cli help mail'"},
    };
    for (const auto& c : cases) {
        const CliResult r = Cli(c.Args);
        EXPECT_EQ(r.Code, 2) << r;
        EXPECT_EQ(r.Err, "quorvel-cli: " + c.Line + "\n" + c.Hint + "\n") << r;
        EXPECT_EQ(r.Out, "") << r;
    }
}

// Every byte of a --json document is printable but the final line feed, and the
// document parses back.
JsonValue ParseJson(const CliResult& r) {
    // Checks status 0, non-empty output, no control byte or DEL before the final LF, and that the
    // text parses. Bytes from 0x80 up pass, since UTF-8 needs them.
    EXPECT_EQ(r.Code, 0) << r;
    EXPECT_FALSE(r.Out.empty()) << r;
    for (std::size_t i = 0; i + 1 < r.Out.size(); ++i) {
        const auto b = static_cast<unsigned char>(r.Out[i]);
        if (b < 0x20 || b == 0x7F)
            ADD_FAILURE() << "control byte " << int(b) << " at " << i << "\n" << r.Out;
    }
    EXPECT_EQ(r.Out.back(), '\n') << r;
    try {
        return JsonReader::Parse(r.Out);
    } catch (const std::exception& e) {
        // A parse failure is recorded and an empty JsonValue returned, so the caller's lookups
        // fail as comparisons instead of aborting the test.
        ADD_FAILURE() << e.what() << "\n" << r.Out;
        return {};
    }
}

// Texts the service and other users choose, as windows-1251 bytes, and what the
// JSON must give back as UTF-8.
const struct {
    const char* Cp1251;
    const char* Utf8;
} kHostile[] = {
    {"\xcf\xf0\xe8\xe2\xe5\xf2 \"q\" \\n", "Привет \"q\" \\n"},
    {"\x1b[2J\x1b]0;owned\x07 end", "\x1b[2J\x1b]0;owned\x07 end"},
    {"tab\tdel\x7f c1\x98 \\\"", "tab\tdel\x7f c1\xc2\x98 \\\""},
};

TEST_F(CliTest, JsonListingsCarryTheServicesTextsExactly) {
    AddUser("boris", "boris");
    AddUser("tester", "secret");
    // Users are listed in the same order as the plain listing, boris then tester, with only the
    // default flagged.
    const JsonValue users = ParseJson(Cli({"users", "--json"}));
    ASSERT_EQ(users["users"].Items.size(), 2u);
    EXPECT_EQ(users["users"][0]["login"].Text, "boris");
    EXPECT_FALSE(users["users"][0]["default"].Flag);
    EXPECT_EQ(users["users"][1]["login"].Text, "tester");
    EXPECT_TRUE(users["users"][1]["default"].Flag);

    // An entry written here: title and text as typed, line breaks as \n.
    const std::string title = "Заголовок \"в кавычках\" \\ \x1b[31mred";
    const std::string text = "строка 1\nстрока\t2 \\n \x1b]0;t\x07";
    ASSERT_EQ(Write(text + "\n", {"--title", title, "--private", "--music", "Песня"}).Code, 0);
    const JsonValue entries = ParseJson(Cli({"entries", "--json"}));
    ASSERT_EQ(entries["entries"].Items.size(), 1u);
    const JsonValue& entry = entries["entries"][0];
    EXPECT_EQ(entry["id"].Integer, 1);
    EXPECT_EQ(entry["title"].Text, title);
    EXPECT_EQ(entry["text"].Text, text);
    EXPECT_EQ(entry["music"].Text, "Песня");
    EXPECT_TRUE(entry["private"].Flag);
    EXPECT_FALSE(entry["noComments"].Flag);
    EXPECT_FALSE(entry["notSend"].Flag);
    EXPECT_EQ(entry["attachment"].Type, JsonValue::Null);
    // The time has 19 characters with separators at 4, 7, 10, 13 and 16 giving "--T::", the form
    // YYYY-MM-DDTHH:MM:SS.
    const std::string& time = entry["time"].Text;
    ASSERT_EQ(time.size(), 19u) << time;
    EXPECT_EQ(time.substr(4, 1) + time.substr(7, 1) + time.substr(10, 1) + time.substr(13, 1) + time.substr(16, 1),
              "--T::")
        << time;

    // Letters, comments and friends from the service.
    const std::string own = Service.Admin({"add-entry", "tester", "t", "x"});
    const std::string ownId = own.substr(0, own.find('\n'));
    // vera becomes a fetched friend, so her new entry shows in the check below.
    Service.Admin({"befriend", "tester", "vera"});
    ASSERT_EQ(Cli({"friends", "fetch"}).Code, 0);
    Service.Admin({"add-entry", "vera", "t", "x"});
    for (const auto& h : kHostile) {
        Service.Admin({"--raw", "send-letter", "vera", "tester", h.Cp1251, std::string(h.Cp1251) + "\r\nmore"});
        Service.Admin({"--raw", "add-comment", ownId, "vera", h.Cp1251});
    }
    const JsonValue news = ParseJson(Cli({"check", "--json"}));
    const std::size_t n = std::size(kHostile);
    ASSERT_EQ(news["comments"].Items.size(), n);
    ASSERT_EQ(news["letters"].Items.size(), n);
    ASSERT_EQ(news["friends"].Items.size(), 1u);
    EXPECT_EQ(news["friends"][0]["name"].Text, "vera");
    EXPECT_EQ(news["friends"][0]["newEntries"].Integer, 1);
    // The newest letter comes first: with n of 3, letter number 1 holds kHostile[2].
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(news["comments"][i]["user"].Text, "vera");
        EXPECT_FALSE(news["comments"][i]["url"].Text.empty());
        // The newest letter is number 1.
        EXPECT_EQ(news["letters"][i]["number"].Integer, static_cast<long long>(i + 1));
        EXPECT_EQ(news["letters"][i]["from"].Text, "vera");
        EXPECT_EQ(news["letters"][i]["title"].Text, kHostile[n - 1 - i].Utf8);
    }
    // The comments' order is not checked. Both sides are sorted before comparing.
    std::vector<std::string> commentTexts, expected;
    for (std::size_t i = 0; i < n; ++i) {
        commentTexts.push_back(news["comments"][i]["text"].Text);
        expected.push_back(kHostile[i].Utf8);
    }
    std::sort(commentTexts.begin(), commentTexts.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(commentTexts, expected);

    const JsonValue inbox = ParseJson(Cli({"mail", "--json"}));
    EXPECT_EQ(inbox["folder"].Text, "inbox");
    ASSERT_EQ(inbox["letters"].Items.size(), n);
    const JsonValue& newest = inbox["letters"][0];
    EXPECT_EQ(newest["number"].Integer, 1);
    EXPECT_FALSE(newest["read"].Flag);
    EXPECT_EQ(newest["from"].Text, "vera");
    EXPECT_EQ(newest["to"].Text, "tester");
    EXPECT_EQ(newest["title"].Text, kHostile[n - 1].Utf8);

    const JsonValue letter = ParseJson(Cli({"read", "inbox", "1", "--json"}));
    EXPECT_EQ(letter["folder"].Text, "inbox");
    EXPECT_EQ(letter["title"].Text, kHostile[n - 1].Utf8);
    // The body's CR LF becomes a plain "\n" in the JSON text.
    EXPECT_EQ(letter["text"].Text, std::string(kHostile[n - 1].Utf8) + "\nmore");
    // Reading the letter in the previous run marked it read.
    EXPECT_TRUE(ParseJson(Cli({"mail", "--json"}))["letters"][0]["read"].Flag);

    const JsonValue contacts = ParseJson(Cli({"contacts", "--json"}));
    ASSERT_EQ(contacts["contacts"].Items.size(), 1u);
    EXPECT_EQ(contacts["contacts"][0].Text, "vera");

    const JsonValue friends = ParseJson(Cli({"friends", "--json"}));
    ASSERT_EQ(friends["friends"].Items.size(), 1u);
    EXPECT_EQ(friends["friends"][0]["name"].Text, "vera");
    EXPECT_GT(friends["friends"][0]["id"].Integer, 0);
    EXPECT_EQ(friends["friends"][0]["newEntries"].Integer, 1);

    // Empty lists are lists too.
    EXPECT_EQ(Cli({"mail", "sent", "--json"}).Out, "{\"folder\":\"sent\",\"letters\":[]}\n");
    EXPECT_EQ(Cli({"check", "--kmail", "--json"}).Out, "{\"letters\":[]}\n");
}

// The service reports each comment once. quorvel-cli keeps them, one process
// after another (a logout and a start each), until "comments --clear"; check
// prints only what it brought.
TEST_F(CliTest, CommentsAreKeptUntilCleared) {
    AddUser("tester", "secret");
    AddUser("boris", "boris");
    const std::string entry = Service.Admin({"add-entry", "tester", "Запись", "Про выходные"});
    const std::string entryId = entry.substr(0, entry.find('\n'));
    Service.Admin({"add-comment", entryId, "vera", "Первый"});
    Service.Admin({"add-comment", entryId, "boris", "Второй"});
    // Before any check nothing is kept.
    EXPECT_EQ(Cli({"--user", "tester", "comments"}).Out, "");

    const CliResult first = Cli({"--user", "tester", "check", "--comments"});
    ASSERT_EQ(first.Code, 0) << first;
    EXPECT_TRUE(Contains(first.Out, "Новые комментарии: 2\n")) << first;
    // Another user's session in between changes nothing of tester's.
    ASSERT_EQ(Cli({"--user", "boris", "check"}).Code, 0);
    const CliResult empty = Cli({"--user", "tester", "check", "--comments"});
    EXPECT_EQ(empty.Out, "Новые комментарии: 0\n") << empty;

    const CliResult kept = Cli({"--user", "tester", "comments"});
    ASSERT_EQ(kept.Code, 0) << kept;
    const std::vector<std::string> lines = Lines(kept.Out);
    ASSERT_EQ(lines.size(), 2u) << kept;
    // Each kept row ends with the entry's link, built from the service's host and the entry id
    // over http.
    EXPECT_TRUE(Contains(lines[0], "\tvera\tПервый\thttp://" + Service.HostPort() + "/journal.php?entry=" + entryId))
        << lines[0];
    EXPECT_TRUE(Contains(lines[1], "\tboris\tВторой\t")) << lines[1];
    const JsonValue json = ParseJson(Cli({"--user", "tester", "comments", "--json"}));
    ASSERT_EQ(json["comments"].Items.size(), 2u);
    EXPECT_EQ(json["comments"][0]["user"].Text, "vera");
    EXPECT_EQ(json["comments"][0]["text"].Text, "Первый");
    EXPECT_EQ(json["comments"][0]["post"].Text, "Про выходные");
    EXPECT_FALSE(json["comments"][0]["date"].Text.empty());

    // A new one joins the kept ones; check speaks of it alone.
    Service.Admin({"add-comment", entryId, "vera", "Третий"});
    // Only the new comment is reported as news, while comments now lists all three.
    const CliResult third = Cli({"--user", "tester", "check", "--comments", "--json"});
    const JsonValue news = ParseJson(third);
    ASSERT_EQ(news["comments"].Items.size(), 1u) << third;
    EXPECT_EQ(news["comments"][0]["text"].Text, "Третий");
    EXPECT_EQ(Lines(Cli({"--user", "tester", "comments"}).Out).size(), 3u);

    const CliResult cleared = Cli({"--user", "tester", "comments", "--clear"});
    EXPECT_EQ(cleared.Code, 0) << cleared;
    // --clear prints nothing at all on success.
    EXPECT_EQ(cleared.Out + cleared.Err, "") << cleared;
    EXPECT_EQ(Cli({"--user", "tester", "comments"}).Out, "");
    EXPECT_EQ(Cli({"--user", "tester", "comments", "--json"}).Out, "{\"comments\":[]}\n");

    const CliResult both = Cli({"--user", "tester", "comments", "--clear", "--json"});
    // --clear together with --json is a usage error.
    EXPECT_EQ(both.Code, 2) << both;
}

// For cron: check --quiet prints nothing unless this check brought something,
// and then only that; failures still reach stderr with status 1.
TEST_F(CliTest, CheckQuietSpeaksOnlyOfNews) {
    AddUser("tester", "secret");
    Service.Admin({"befriend", "tester", "vera"});
    ASSERT_EQ(Cli({"friends", "fetch"}).Code, 0);
    const CliResult nothing = Cli({"check", "--quiet"});
    EXPECT_EQ(nothing.Code, 0) << nothing;
    EXPECT_EQ(nothing.Out + nothing.Err, "") << nothing;
    // With nothing new, --json prints no document at all.
    EXPECT_EQ(Cli({"check", "--quiet", "--json"}).Out, "");

    Service.Admin({"send-letter", "vera", "tester", "Книга", "Вернёшь?"});
    const CliResult letter = Cli({"check", "--quiet"});
    EXPECT_EQ(letter.Code, 0) << letter;
    // Only the new letter is printed, not the zero counts of the other kinds.
    EXPECT_EQ(letter.Out, "Новые письма: 1\n  1\tvera\tКнига\n") << letter;
    EXPECT_EQ(Cli({"check", "--quiet"}).Out, "");

    Service.Admin({"add-entry", "vera", "t", "x"});
    EXPECT_EQ(Cli({"check", "--quiet"}).Out, "Новые записи друзей: 1\n  vera\t1\n");
    // Still unread, but not new: quiet; without --quiet the count is shown.
    EXPECT_EQ(Cli({"check", "--quiet"}).Out, "");
    EXPECT_TRUE(Contains(Cli({"check", "--friends"}).Out, "Новые записи друзей: 1\n"));

    UseService("127.0.0.1:1");
    const CliResult failed = Cli({"check", "--quiet"});
    EXPECT_EQ(failed.Code, 1) << failed;
    EXPECT_EQ(failed.Out, "") << failed;
    EXPECT_TRUE(Contains(failed.Err, "Проверка прервана: ")) << failed;
}

// A wrong password or login is said on stderr with the service's text, and the
// command fails, whatever it prints otherwise; cron hears of it even with --quiet.
TEST_F(CliTest, ARefusedLoginIsSaidByEveryCommandThatAsks) {
    struct Case {
        const char* Password;
        std::vector<std::string> Command;
        const char* Said;
    };
    // Each case stores the given password through the prompt. The empty one shows that an empty
    // password gets the same refusal.
    const std::vector<Case> cases = {
        {"wrong", {"check"}, "Проверка не выполнена: Неверный логин или пароль"},
        {"", {"check", "--quiet"}, "Проверка не выполнена: Неверный логин или пароль"},
        {"wrong", {"check", "--json"}, "Проверка не выполнена: Неверный логин или пароль"},
        {"wrong", {"check", "--kmail"}, "Проверка не выполнена: Неверный логин или пароль"},
        {"wrong", {"friends", "fetch"}, "Не удалось получить список друзей с сервера: Неверный логин или пароль"},
    };
    AddUser("tester", "secret");
    Service.Admin({"send-letter", "vera", "tester", "Книга", "Вернёшь?"});
    for (const Case& c : cases) {
        // The prompt must accept the password, including an empty line, before the command runs.
        ASSERT_EQ(Cli({"settings", "Password"}, std::string(c.Password) + "\n").Code, 0);
        const CliResult r = Cli(c.Command);
        EXPECT_EQ(r.Code, 1) << r;
        // A refusal prints nothing on stdout, even for check without --quiet.
        EXPECT_EQ(r.Out, "") << r;
        EXPECT_TRUE(Contains(r.Err, c.Said)) << r;
    }
    // An unknown login is the same refusal.
    AddUser("nobody", "x");
    const CliResult unknown = Cli({"--user", "nobody", "check", "--quiet"});
    EXPECT_EQ(unknown.Code, 1) << unknown;
    EXPECT_TRUE(Contains(unknown.Err, "Неверный логин или пароль")) << unknown;
    // The letter still waits on the service for the right password.
    ASSERT_EQ(Cli({"--user", "tester", "settings", "Password"}, "secret\n").Code, 0);
    const CliResult right = Cli({"--user", "tester", "check", "--quiet"});
    EXPECT_EQ(right.Code, 0) << right;
    EXPECT_EQ(right.Out, "Новые письма: 1\n  1\tvera\tКнига\n") << right;
}

// search lists letters of every folder, entries and kept comments holding every
// word, each named as read (or delete-entry) takes it; status as grep's.
TEST_F(CliTest, SearchFindsEveryKindByAllWords) {
    const CliResult noUser = Cli({"search", "x"});
    // search without a chosen user ends with 2 and asks for a user.
    EXPECT_EQ(noUser.Code, 2) << noUser;
    EXPECT_TRUE(Contains(noUser.Err, "Пользователь не выбран")) << noUser;

    AddUser("tester", "secret");
    Service.Admin({"send-letter", "vera", "tester", "Отчёт за май", "Цифры готовы"});
    Service.Admin({"send-letter", "boris", "tester", "Обед", "Пицца в час?"});
    Service.Admin({"send-letter", "vera", "tester", "Ещё вопрос", "Где ОТЧЕТ за июнь?"});
    const std::string own = Service.Admin({"add-entry", "tester", "Запись", "Про выходные"});
    Service.Admin({"add-comment", own.substr(0, own.find('\n')), "vera", "А отчёт где?"});
    ASSERT_EQ(Cli({"check"}).Code, 0);
    ASSERT_EQ(Cli({"letter", "--to", "boris", "--title", "Отчет для Бориса", "--save-only"}, "Вот он.\n").Code, 0);
    ASSERT_EQ(Write("Сдал отчет, ура\n", {"--title", "Свобода"}).Code, 0);

    struct Case {
        std::vector<std::string> Words;
        int Code;
        std::vector<std::string> Named; // the first field of each row, in order
    };
    // Matching ignores case and treats ё as е: "отчёт" finds "ОТЧЕТ", "Отчет" and "отчет". A word
    // may also be a sender, and one argument with a space is two words.
    const std::vector<Case> cases = {
        // Newest letter first in each folder; inbox 1 is the last one received.
        {{"отчёт"}, 0, {"inbox 1", "inbox 3", "outbox 1", "entry 1", "comment 1"}},
        {{"ОТЧЕТ", "июнь"}, 0, {"inbox 1"}},
        {{"май отчет"}, 0, {"inbox 3"}},
        {{"boris", "пицца"}, 0, {"inbox 2"}},
        {{"бориса"}, 0, {"outbox 1"}},
        {{"выходные", "vera"}, 0, {"comment 1"}},
        {{"ура", "свобода"}, 0, {"entry 1"}},
        {{"отчет", "пицца"}, 1, {}},
        {{"нигде"}, 1, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"search"};
        args.insert(args.end(), c.Words.begin(), c.Words.end());
        const CliResult run = Cli(args);
        SCOPED_TRACE(c.Words[0]);
        EXPECT_EQ(run.Code, c.Code) << run;
        EXPECT_EQ(run.Err, "") << run;
        std::vector<std::string> named;
        for (const std::string& line : Lines(run.Out))
            named.push_back(line.substr(0, line.find('\t')));
        EXPECT_EQ(named, c.Named) << run;
    }

    // Each row's name is what read takes, and the row is that letter's.
    for (const std::string& line : Lines(Cli({"search", "отчет"}).Out)) {
        // Rows from inbox and outbox name a folder and number that read takes. The last field is
        // the title.
        const std::string name = line.substr(0, line.find('\t'));
        if (name.rfind("inbox ", 0) != 0 && name.rfind("outbox ", 0) != 0)
            continue;
        const std::size_t space = name.find(' ');
        const CliResult read = Cli({"read", name.substr(0, space), name.substr(space + 1)});
        ASSERT_EQ(read.Code, 0) << read;
        const std::string title = line.substr(line.rfind('\t') + 1);
        EXPECT_TRUE(Contains(read.Out, "Тема: " + title + "\n")) << line << "\n" << read;
    }
    // A letter moved to deleted is found there.
    ASSERT_EQ(Cli({"delete", "inbox", "3"}).Code, 0);
    const std::vector<std::string> moved = Lines(Cli({"search", "май"}).Out);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(Contains(moved[0], "deleted 1\t \t")) << moved[0];
    EXPECT_TRUE(Contains(moved[0], "\tvera\tОтчёт за май")) << moved[0];

    // The letters are grouped by folder: inbox, then outbox, then deleted.
    const JsonValue json = ParseJson(Cli({"search", "отчет", "--json"}));
    ASSERT_EQ(json["letters"].Items.size(), 3u);
    EXPECT_EQ(json["letters"][0]["folder"].Text, "inbox");
    EXPECT_EQ(json["letters"][0]["number"].Integer, 1);
    EXPECT_EQ(json["letters"][0]["title"].Text, "Ещё вопрос");
    EXPECT_EQ(json["letters"][1]["folder"].Text, "outbox");
    EXPECT_EQ(json["letters"][2]["folder"].Text, "deleted");
    ASSERT_EQ(json["entries"].Items.size(), 1u);
    EXPECT_EQ(json["entries"][0]["id"].Integer, 1);
    EXPECT_EQ(json["entries"][0]["title"].Text, "Свобода");
    ASSERT_EQ(json["comments"].Items.size(), 1u);
    EXPECT_EQ(json["comments"][0]["number"].Integer, 1);
    EXPECT_EQ(json["comments"][0]["text"].Text, "А отчёт где?");
    const CliResult none = Cli({"search", "нигде", "--json"});
    EXPECT_EQ(none.Code, 1) << none;
    // With no match the status is 1 and the document still holds all three empty arrays.
    EXPECT_EQ(none.Out, "{\"letters\":[],\"entries\":[],\"comments\":[]}\n");

    // No words, a blank word or an unknown option are usage errors with nothing on stdout.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"search"}, {"search", " "}, {"search", "x", "--colour"}}) {
        const CliResult wrong = Cli(args);
        EXPECT_EQ(wrong.Code, 2) << wrong;
        EXPECT_EQ(wrong.Out, "") << wrong;
    }
}

// While the window holds a user, listing commands read it and commands that
// change it refuse and say why.
TEST_F(CliTest, ListingsReadAUserTheWindowHoldsChangesAreRefused) {
    AddUser("tester", "secret");
    ASSERT_EQ(Write("запись окна\n", {"--title", "Окно"}).Code, 0);
    ASSERT_EQ(Cli({"contacts", "add", "vera"}).Code, 0);
    const std::string kmail = UserFolder("tester") + "/kmail.bin";
    const std::string before = ReadAll(kmail);

    TGeneralParams general;
    // The test process itself logs tester in like the window does. ReadOnly being false means it
    // holds the user for writing.
    TUserSession window(general, nullptr);
    ASSERT_EQ(window.LogIn("tester", nullptr), TLogInResult::LoggedIn);
    ASSERT_FALSE(window.ReadOnly());

    // Reading commands still work while the window holds the user, with nothing on stderr.
    const std::vector<std::vector<std::string>> listings = {
        {"entries"},  {"entries", "--json"}, {"mail"},  {"mail", "sent"},   {"friends"},
        {"contacts"}, {"settings"},          {"users"}, {"search", "окна"},
    };
    for (const auto& command : listings) {
        const CliResult r = Cli(command);
        EXPECT_EQ(r.Code, 0) << command[0] << ": " << r;
        EXPECT_EQ(r.Err, "") << r;
    }
    EXPECT_TRUE(Contains(Cli({"entries"}).Out, "Окно"));
    EXPECT_TRUE(Contains(Cli({"contacts"}).Out, "vera"));

    const std::vector<std::vector<std::string>> changes = {
        {"write", "--title", "t"},    {"check"},
        {"friends", "fetch"},         {"friends", "read-all"},
        {"contacts", "add", "boris"}, {"settings", "FlashIcon=false"},
        {"delete-entry", "1"},
    };
    // Each changing command is refused with status 1 and names the window, and the mailbox stays
    // unchanged.
    for (const auto& command : changes) {
        const CliResult r = Cli(command, "текст\n");
        EXPECT_EQ(r.Code, 1) << command[0] << ": " << r;
        EXPECT_TRUE(Contains(r.Err, "Пользователь tester открыт в окне Quorvel")) << r;
    }
    EXPECT_EQ(ReadAll(kmail), before);
    // Once the window logs out, a change is accepted again.
    ASSERT_TRUE(window.LogOut());
    EXPECT_EQ(Cli({"contacts", "add", "boris"}).Code, 0);
}

} // namespace

// A command writes what it changed and nothing else: no listing and no check
// without news rewrites the mailbox, and a check that brings a letter saves it once.
TEST_F(CliTest, OnlyWhatChangedIsWritten) {
    AddUser("tester", "secret");
    Service.Admin({"befriend", "tester", "vera"});
    ASSERT_EQ(Cli({"friends", "fetch"}).Code, 0);
    // A vera friend and a saved letter give check and read something to keep.
    ASSERT_EQ(Cli({"letter", "--to", "vera", "--save-only"}, "черновик\n").Code, 0);
    // Watches the user's folder. Take() returns, per file name, how many times the file was
    // replaced since the previous call, as the cases' maps expect.
    Replacements replacements(UserFolder("tester"));
    using Files = std::map<std::string, int>;
    const struct {
        std::vector<std::string> Args;
        // "letter" sends vera a letter before the command. Any other non-null value adds an entry
        // by vera.
        const char* Before; // a service admin command run first, or null
        // The cases run in order: the first "read 1" marks the letter read and writes kmail.bin
        // once, the second finds nothing to change. A check with news writes only the file it
        // changes.
        Files Replaced;
    } cases[] = {
        {{"check"}, nullptr, {}},
        {{"check", "--quiet", "--json"}, nullptr, {}},
        {{"mail", "outbox"}, nullptr, {}},
        {{"mail", "--json"}, nullptr, {}},
        {{"entries"}, nullptr, {}},
        {{"friends"}, nullptr, {}},
        {{"contacts"}, nullptr, {}},
        {{"settings"}, nullptr, {}},
        {{"check"}, "letter", {{"kmail.bin", 1}}},
        {{"check"}, "entry", {{"user.cfg", 1}}},
        {{"read", "1"}, nullptr, {{"kmail.bin", 1}}},
        {{"read", "1"}, nullptr, {}},
        {{"friends", "read-all"}, nullptr, {{"user.cfg", 1}}},
    };
    for (const auto& c : cases) {
        if (c.Before && std::string(c.Before) == "letter")
            Service.Admin({"send-letter", "vera", "tester", "Книга", "Вернёшь?"});
        else if (c.Before)
            Service.Admin({"add-entry", "vera", "t", "x"});
        const CliResult r = Cli(c.Args);
        EXPECT_EQ(r.Code, 0) << c.Args[0] << ": " << r;
        EXPECT_EQ(replacements.Take(), c.Replaced) << c.Args[0] << (c.Before ? c.Before : "") << ": " << r;
    }
    // What was written is what the next run reads.
    EXPECT_TRUE(Contains(Cli({"mail"}).Out, "1\t \t")) << Cli({"mail"});
    EXPECT_TRUE(Contains(Cli({"friends"}).Out, "vera\t")) << Cli({"friends"});
}
