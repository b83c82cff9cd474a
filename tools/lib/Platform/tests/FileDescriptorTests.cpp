// The owning descriptor: closed exactly once, by its last owner, and never once it was given up.
#include "FileDescriptor.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, TheLastOwnerClosesItAndAReleasedOneStaysOpen) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        Platform::FileDescriptor first(fds[0]);
        Platform::FileDescriptor second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), fds[0]);
        first = std::move(second);
        EXPECT_TRUE(isOpen(fds[0]));
    }
    EXPECT_FALSE(isOpen(fds[0]));

    {
        Platform::FileDescriptor owner(fds[1]);
        EXPECT_EQ(owner.release(), fds[1]);
        EXPECT_EQ(owner.close(), 0); // nothing left to close
    }
    EXPECT_TRUE(isOpen(fds[1]));
    Platform::FileDescriptor owner(fds[1]);
    EXPECT_EQ(owner.close(), 0);
    EXPECT_FALSE(isOpen(fds[1]));
}

} // namespace
