#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The program's own window messages, posted to the main window.
enum : unsigned {
    MSG_TRAY_NOTIFY = 0x8064,
    MSG_POSTS_CHANGED = 0x8065,
    MSG_SEND_POSTS = 0x8066,
    MSG_FRIENDS_CHANGED = 0x8067,
    MSG_SEND_LETTERS = 0x8068,
    MSG_MAIL_CHANGED = 0x8069
};

enum TMsgIcon { miNone, miInformation, miWarning, miError, miQuestion };

// Answer of a message box with only an OK button.
constexpr int IdOk = 1;

// The main thread, as a worker thread sees it.
class Host {
public:
    virtual ~Host() = default;
    // Runs call on the main thread and waits for it; exceptions come back to the caller.
    virtual void Synchronize(const std::function<void()>& call) = 0;
    // Runs call on the main thread later (termination handlers).
    virtual void Queue(std::function<void()> call) = 0;
    virtual void Post(unsigned message, std::intptr_t wParam) = 0;
    // Shown through Synchronize: the worker waits for the user.
    virtual int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) = 0;
    // Length of each of the exchange's pauses.
    virtual int PauseMs() const = 0;
    // A worker calls it between the slices of a long job it hands the main
    // thread one synchronized call at a time; a window's host gives its event
    // loop a moment there, so that input and painting are not kept waiting
    // until the last slice.
    virtual void BetweenSlices() {}
};

// A host for tests and the command line: "the main thread" is whichever thread
// holds the host's lock, so synchronized calls of several workers never overlap.
// Posts and message boxes are recorded; read them after the workers have ended.
class InlineHost : public Host {
public:
    struct PostedMessage {
        unsigned Message;
        std::intptr_t WParam;
    };
    struct ShownMessageBox {
        std::string Text;
        std::string Caption;
        TMsgIcon Icon;
    };

    explicit InlineHost(int messageBoxAnswer = IdOk)
        : Answer(messageBoxAnswer) {}

    void Synchronize(const std::function<void()>& call) override;
    void Queue(std::function<void()> call) override;
    void Post(unsigned message, std::intptr_t wParam) override;
    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;
    int PauseMs() const override { return 0; }

    std::vector<PostedMessage> Posts;
    std::vector<ShownMessageBox> MessageBoxes;
    int Answer;

private:
    // Recursive: a synchronized call may show a message box or post.
    std::recursive_mutex Lock;
};
