// Writes the seed corpora of the fuzz targets with the program's own savers:
//   make_seeds <folder>   creates <folder>/<target>/ files.
// Replies are small texts shaped as the service sends them.
#include "core/entries/post.h"
#include "core/error.h"
#include "core/mail/kmail.h"
#include "core/news/commentlist.h"
#include "core/settings/params.h"
#include "core/text/cp1251.h"
#include "core/text/datetime.h"
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Creates one fuzz target's seed folder under root and returns its path; mkdir's result is not
// checked, so a rerun over an existing corpus reuses the folder.
std::string Folder(const std::string& root, const std::string& target) {
    const std::string path = root + "/" + target;
    mkdir(path.c_str(), 0755);
    return path;
}

// Binary and truncating, so "\r\n" pairs reach the file byte for byte and a rerun replaces the old
// seed instead of appending to it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream's state covers both a failed open and a failed write; either ends the program
    // with status 1 after perror names the path.
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Each settings kind gets a seed saved with defaults and one with most fields set, so the fuzzer
// starts from both a minimal and a filled file.
void Settings(const std::string& root) {
    const std::string zenk = Folder(root, "zenkcfg_fuzz");
    {
        TGeneralParams plain(zenk + "/default");
        plain.Save();
    }
    {
        TGeneralParams full(zenk + "/proxy");
        full.Left = 10;
        full.Top = 20;
        full.Width = 640;
        full.Height = 480;
        full.UseProxy = true;
        full.ProxyHost = "proxy.example";
        full.ProxyPort = 3128;
        full.ProxyAuth = true;
        full.ProxyUser = "alice";
        full.ProxyPassword = "secret";
        full.Users = {"alice", Cp("борис"), "carol"};
        full.LastUser = "alice";
        full.Save();
    }

    const std::string user = Folder(root, "usercfg_fuzz");
    {
        TMyParams plain("alice", user + "/default");
        plain.Save();
    }
    {
        TMyParams full("alice", user + "/friends");
        full.Password = "pa55word";
        full.SendImmediately = true;
        full.TimeDiff = -3;
        full.CheckInterval = 5;
        full.KMHeader = Cp("Привет!");
        full.KMFooter = "--\r\nalice";
        full.Friends.AddCopy({"bob", 17, 4, 2});
        full.Friends.AddCopy({Cp("вера"), 23, 0, 0});
        full.Save();
    }

    // These seeds are the output of Scramble on an empty, an ASCII and a Cp text; they are written
    // with WriteText, not by a saver.
    const std::string scrambled = Folder(root, "unscramble_fuzz");
    WriteText(scrambled + "/empty", Scramble(""));
    WriteText(scrambled + "/short", Scramble("pa55word"));
    WriteText(scrambled + "/cyrillic", Scramble(Cp("пароль")));
}

// An empty list and a list of two posts; the second turns on the flags and the attachment the
// first leaves at their defaults.
void Posts(const std::string& root) {
    const std::string folder = Folder(root, "userbin_fuzz");
    {
        TPostList empty("alice", folder + "/empty");
        empty.Save();
    }
    TPostList posts("alice", folder + "/two");
    TPost first;
    first.Title = Cp("Заголовок");
    first.Text = "Line one\r\n[B]bold[/B] and [i]italic[/i]";
    first.Time = EncodeDateTime(2024, 5, 1, 12, 30, 0, 0);
    posts.Add(first);
    TPost second;
    second.Text = "private";
    second.Private = true;
    second.AttachFile = true;
    second.AttachName = "/tmp/picture.jpg";
    second.CurrentMusic = "song";
    second.NoComments = true;
    second.Time = EncodeDateTime(2023, 12, 31, 23, 59, 59, 0);
    posts.Add(second);
    posts.Save();
}

// Every one of the four folders gets a letter, so whichever folder kmailbin_fuzz picks by size %
// 4, the seed has one to compare.
void Mail(const std::string& root) {
    const std::string folder = Folder(root, "kmailbin_fuzz");
    {
        TKMailBox empty("alice", folder + "/empty");
        empty.Save();
    }
    TKMailBox box("alice", folder + "/folders");
    const TDateTime when = EncodeDateTime(2024, 5, 1, 12, 30, 0, 0);
    TLetter in(when);
    in.Id = 42;
    in.Title = Cp("Письмо");
    in.Text = "Hello\r\nthere";
    in.From = "bob";
    in.To = "alice";
    box.Inbox.Add(in);
    TLetter out(when);
    out.Title = "Draft";
    out.Text = "unsent";
    out.From = "alice";
    out.To = "carol";
    out.SaveOnly = 1;
    box.Outbox.Add(out);
    TLetter sent(when);
    sent.Title = "Sent";
    sent.To = "bob";
    sent.Read = 1;
    box.Sent.Add(sent);
    // A letter with only its time set, so a seed also holds empty title, text and addresses.
    box.Deleted.Add(TLetter(when));
    box.Contacts.Add("bob");
    box.Contacts.Add("carol");
    box.RecentTo = {"bob", "carol"};
    box.RecentTitles = {"Sent", "Re: hi"};
    box.Save();
}

// The second comment has an empty address, so the seed holds both a filled and an empty field.
void Comments(const std::string& root) {
    const std::string folder = Folder(root, "commentsbin_fuzz");
    {
        TCommentList empty(folder + "/empty");
        empty.Save();
    }
    TCommentList comments(folder + "/two");
    comments.Add({Cp("Запись"), Cp("Поздравляю!"), "http://journal.example/journal.php?entry=1#comment1", "01.05.2024",
                  "12:30", "bob"});
    comments.Add({"entry", "no address", "", "02.05.2024", "09:05", Cp("вера")});
    comments.Save();
}

void Replies(const std::string& root) {
    const std::string check = Folder(root, "checkreply_fuzz");
    WriteText(check + "/empty", "<body></body>");
    WriteText(check + "/comments",
              "<body><comments><count>2</count>"
              "<post1><posttext>My entry [B]text[/B]</posttext><commenttext>Nice\r\npost</commenttext>"
              "<url>http://example/1</url><commentdate>01.05.2024</commentdate><commenttime>12:30</commenttime>"
              "<username>bob</username></post1>"
              "<post2><posttext>x</posttext><commenttext>y</commenttext><username>carol</username></post2>"
              "</comments></body>");
    // The two messages write their timestr in different layouts, and the friends element follows
    // kmail inside the same body.
    WriteText(check + "/kmail",
              "<body><kmail><count>2</count>"
              "<message1><id>7</id><title>Hi</title><text>Hello</text><timestr>01.05.2024 12:30:00</timestr>"
              "<from>bob</from></message1>"
              "<message2><id>8</id><title>Re</title><text>x</text><timestr>2024-05-01 12:31:00</timestr>"
              "<from>carol</from></message2>"
              "</kmail><friends><posts17>5</posts17><posts23>1</posts23></friends></body>");
    // A single message whose only field is a timestr that is not a date.
    WriteText(check + "/badtime",
              "<body><kmail><count>1</count><message1><timestr>never</timestr></message1></kmail></body>");

    const std::string friends = Folder(root, "friendsreply_fuzz");
    WriteText(friends + "/none", "<count>0</count>");
    WriteText(friends + "/two", "<count>2</count><friend1><name>bob</name><id>17</id><posts>4</posts></friend1>"
                                "<friend2><name>carol</name><id>23</id><posts>0</posts></friend2>");
    // The count names far more friends than the reply holds, so the list is read past the elements
    // present.
    WriteText(friends + "/toomany", "<count>99999</count>");

    const std::string status = Folder(root, "statusreply_fuzz");
    WriteText(status + "/ok", "<status>OK</status>");
    WriteText(status + "/error", "<status>ERROR</status><error>Bad password</error>");
    WriteText(status + "/unknown", "<status>FAIL</status>");

    const std::string tags = Folder(root, "readtag_fuzz");
    // The first byte picks how many following bytes name an extra element.
    WriteText(tags + "/body", std::string(1, '\4') + "body<body>text</body>");
    // With a first byte of 1, only "a" names the extra element; the rest, with a nested a and an
    // empty b, is the text it is looked up in.
    WriteText(tags + "/nested", std::string(1, '\1') + "a<a><a>x</a></a><b></b>");
    WriteText(tags + "/posts", std::string(1, '\5') + "post1<post1>1</post1><post10>10</post10></status>");
    // A first byte of 0 names no extra element, and a zero byte sits inside the body's text.
    WriteText(tags + "/zero", std::string(1, '\0') + "<body>a" + std::string(1, '\0') + "b</body>");

    // As in digest_fuzz, the first byte is the limit: 0x10 gives 16.
    const std::string digest = Folder(root, "digest_fuzz");
    WriteText(digest + "/short", std::string(1, '\x10') + "[B]bold[/B] [I]it[/i]\r\nnext [u]line[/U]");
    // A limit of 3 on the eight letters "abcdefgh" forces a cut; the fuzzer then allows at most 3
    // + 3 = 6 bytes.
    WriteText(digest + "/cut", std::string(1, '\3') + "abcdefgh");
    WriteText(digest + "/zero", std::string(1, '\0') + "text");
}

} // namespace

// Returns 2 on a wrong argument count, 1 when a saver raises the program's Exception, 0 when every
// seed was written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Before any saver runs, so the XDG folders they resolve are this process's scratch folders.
    fuzz::UseScratchXdg();
    const std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    // The writers run in this order, and the first Exception stops the rest, leaving the corpus
    // partly written.
    try {
        Settings(root);
        Posts(root);
        Mail(root);
        Comments(root);
        Replies(root);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
