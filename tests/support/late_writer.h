// For tests of readers that must not wait on a FIFO: a writer that, when
// the reader has not returned within two seconds, opens the FIFO and closes
// it again, so that a waiting reader is set free and finds it empty.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace qtest {

class LateWriter {
 public:
  explicit LateWriter(const std::string& fifo)
      : fifo_(fifo), thread_([this] {
          for (int i = 0; i < 200 && !done_; ++i) usleep(10000);
          while (!done_) {
            const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
              helped_ = true;
              close(fd);
            }
            usleep(1000);
          }
        }) {}
  ~LateWriter() { stop(); }
  LateWriter(const LateWriter&) = delete;
  LateWriter& operator=(const LateWriter&) = delete;
  // Ends the writer; true when a reader had to be set free.
  bool stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return helped_;
  }

 private:
  std::string fifo_;
  std::atomic<bool> done_{false}, helped_{false};
  std::thread thread_;
};

}  // namespace qtest
