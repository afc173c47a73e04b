// What the DOS file calls make of names that are not plain files: a named
// pipe or a device is refused at once, as a file that cannot be opened, and
// never waited on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "pc/dos/dos.h"
#include "test_scratch.h"

namespace fs = std::filesystem;

namespace {

// A pipe whose opening for reading would block until a writer comes. Should
// the call under test block, a writer comes after a few seconds, so that the
// test fails instead of hanging.
class NamedPipe : public ::testing::Test {
 protected:
  fs::path dir, pipe;
  std::thread rescue;
  std::atomic<bool> done{false};

  void SetUp() override {
    dir = fresh_test_scratch("dos-scratch");
    pipe = dir / "PIPE.RAW";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    rescue = std::thread([this] {
      for (int i = 0; i < 300 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (done) return;
      int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (fd >= 0) ::close(fd);
    });
  }
  void TearDown() override {
    done = true;
    rescue.join();
    fs::remove_all(dir);
  }
};

TEST_F(NamedPipe, IsRefusedAtOnceForReadingAndWriting) {
  errno = 0;
  pc::dos::Handle h = pc::dos::open_read(pipe.string());
  const int read_errno = errno;
  EXPECT_EQ(h, pc::dos::kNoHandle);
  if (h != pc::dos::kNoHandle) pc::dos::close(h);
  EXPECT_EQ(read_errno, EINVAL);

  h = pc::dos::open_write(pipe.string());
  EXPECT_EQ(h, pc::dos::kNoHandle);
  if (h != pc::dos::kNoHandle) pc::dos::close(h);
  EXPECT_EQ(errno, EINVAL);

  auto f = pc::dos::File::open_read(pipe.string());
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().sys_errno, EINVAL);
  EXPECT_FALSE(pc::dos::exists(pipe.string()));
}

TEST(FileKinds, DeviceIsNotAFile) {
  EXPECT_EQ(pc::dos::open_read("/dev/null"), pc::dos::kNoHandle);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(pc::dos::open_write("/dev/null"), pc::dos::kNoHandle);
}

}  // namespace
