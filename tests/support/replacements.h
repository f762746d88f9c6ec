#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

// The files of folder replaced while it lives (a save writes a temporary file
// and renames it over the old one), with how often.
class Replacements {
public:
    explicit Replacements(const std::string& folder)
        : Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(Fd, 0);
        EXPECT_GE(::inotify_add_watch(Fd, folder.c_str(), IN_MOVED_TO), 0);
    }
    ~Replacements() { ::close(Fd); }
    Replacements(const Replacements&) = delete;
    Replacements& operator=(const Replacements&) = delete;

    // What was replaced since the last call.
    std::map<std::string, int> Take() {
        std::map<std::string, int> replaced;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(Fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    ++replaced[event->name];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return replaced;
    }

private:
    int Fd;
};
