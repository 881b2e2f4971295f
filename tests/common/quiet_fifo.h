// A FIFO whose writer holds it open and stays quiet: a blocking read of it
// waits until the writer writes, which here is never.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

class QuietFifo {
   public:
    // Makes the FIFO at path and opens both ends (the read end first, since
    // a non-blocking writer needs a reader). Removes it again when it goes.
    explicit QuietFifo(const std::string& path) : path_(path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        rd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        wr_ = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_GE(wr_, 0) << path;
    }
    ~QuietFifo() {
        if (wr_ >= 0) close(wr_);
        if (rd_ >= 0) close(rd_);
        unlink(path_.c_str());
    }
    QuietFifo(const QuietFifo&) = delete;
    QuietFifo& operator=(const QuietFifo&) = delete;

   private:
    std::string path_;
    int rd_ = -1, wr_ = -1;
};
