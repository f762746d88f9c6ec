/*
 * Tests TInstanceLock, which claims a lock file with the name WindowLockName inside a folder. The
 * tests check that only one holder at a time gets the lock and that the file is created with mode
 * 0600. They also check that the holder can publish an address for others to read, and that a lock
 * name that is a symlink or a folder is refused as Unusable.
 */
#include "core/storage/instancelock.h"

#include "core/storage/paths.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using TResult = TInstanceLock::TResult;

TEST(InstanceLock, OneHolderPerFolderUntilReleased) {
    TempDir dir;
    TInstanceLock first;
    ASSERT_EQ(first.Acquire(dir.Path), TResult::Acquired);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File(WindowLockName).c_str(), &st), 0);
    // Only the permission bits are compared; masking with 0777 drops the file-type bits of
    // st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // flock is per open file: a second lock fails even inside one process.
    TInstanceLock second;
    EXPECT_EQ(second.Acquire(dir.Path), TResult::Busy);
    EXPECT_FALSE(second.Held());

    first.Release();
    EXPECT_EQ(second.Acquire(dir.Path), TResult::Acquired);
    // After Release the first object is an outsider like any other, so it now gets Busy.
    EXPECT_EQ(first.Acquire(dir.Path), TResult::Busy);
}

TEST(InstanceLock, HolderRecordsWhereItCanBeReached) {
    TempDir dir;
    EXPECT_EQ(TInstanceLock::HolderAddress(dir.Path), "");
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(dir.Path), TResult::Acquired);
    lock.SetAddress("/run/user/1000/a-rather-long-socket-name");
    // The second address is shorter than the first, so any tail left over from the first write
    // would show up in the read-back.
    lock.SetAddress("/tmp/quorvel-1000/Quorvel-1000");
    EXPECT_EQ(TInstanceLock::HolderAddress(dir.Path), "/tmp/quorvel-1000/Quorvel-1000");
}

TEST(InstanceLock, ForeignFilesAreNotUsed) {
    TempDir dir;
    TempDir elsewhere;
    WriteAll(elsewhere.File("target"), "/tmp/somebody-elses-socket");
    // The lock name is a symlink to a file elsewhere; Acquire must neither follow it nor change
    // the target, as the read-back of the target checks.
    ASSERT_EQ(::symlink(elsewhere.File("target").c_str(), dir.File(WindowLockName).c_str()), 0);
    TInstanceLock lock;
    EXPECT_EQ(lock.Acquire(dir.Path), TResult::Unusable);
    EXPECT_EQ(TInstanceLock::HolderAddress(dir.Path), "");
    EXPECT_EQ(ReadAll(elsewhere.File("target")), "/tmp/somebody-elses-socket");

    TempDir folder;
    ASSERT_EQ(::mkdir(folder.File(WindowLockName).c_str(), 0700), 0);
    EXPECT_EQ(lock.Acquire(folder.Path), TResult::Unusable);
}
