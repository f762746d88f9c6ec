#pragma once

// What the entry windows work on in a test: anna's entries store, her settings
// and a message host, in a temporary home.

#include "core/entries/post.h"
#include "core/settings/params.h"
#include "core/workers/host.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <memory>

struct EntriesHome {
    QTemporaryDir Home;
    std::unique_ptr<TPostList> Posts;
    std::unique_ptr<TMyParams> Params;
    std::unique_ptr<InlineHost> Messages;

    QString StoreFile() const { return QDir(Home.path()).filePath("anna/user.bin"); }

    // An empty store, default settings and a new host, for the next test.
    void ResetEntries() {
        QDir(Home.path()).mkpath("anna");
        QFile::remove(StoreFile());
        Posts = std::make_unique<TPostList>("anna", StoreFile().toStdString());
        Params = std::make_unique<TMyParams>("anna", QDir(Home.path()).filePath("anna/user.cfg").toStdString());
        Messages = std::make_unique<InlineHost>();
    }
};
