// Makes the process's stdin a pipe of the test's while it lives, for reads
// that would wait for ever on input that never comes. The write end stays
// with the test, which can send bytes or close it: a read that should have
// been stopped is let go that way, so the test fails instead of hanging.
#pragma once

#include <stdio_ext.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class StdinPipe {
public:
    StdinPipe() {
        int p[2];
        if (::pipe(p) != 0) return;
        saved_ = ::dup(0);
        if (saved_ < 0 || ::dup2(p[0], 0) != 0) {
            ::close(p[0]);
            ::close(p[1]);
            return;
        }
        ::close(p[0]);
        write_end_ = p[1];
    }
    ~StdinPipe() {
        close_write_end();
        if (saved_ >= 0) {
            ::dup2(saved_, 0);
            ::close(saved_);
        }
        // Bytes the stream buffered from the pipe are not the old stdin's.
        __fpurge(stdin);
        std::clearerr(stdin);
    }
    StdinPipe(const StdinPipe&) = delete;
    StdinPipe& operator=(const StdinPipe&) = delete;

    bool ok() const { return write_end_ >= 0; }
    bool send(const std::string& bytes) const {
        return ::write(write_end_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // The reader then gets the end of the input.
    void close_write_end() {
        if (write_end_ >= 0) ::close(write_end_);
        write_end_ = -1;
    }

private:
    int saved_ = -1;
    int write_end_ = -1;
};
