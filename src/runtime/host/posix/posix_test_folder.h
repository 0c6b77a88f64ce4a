// A temporary folder of real files for the POSIX host's tests, removed with all
// it holds at the end of the test.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace chtbcn::host {

class TestFolder {
 public:
  TestFolder() {
    char pattern[] = "/tmp/chtbcn-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TestFolder() { EXPECT_EQ(std::system(("rm -rf '" + path_ + "'").c_str()), 0); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& path() const { return path_; }
  // The host path of `name` in the folder.
  std::string At(const std::string& name) const { return path_ + "/" + name; }
  // The full name that the file-name rules make of `rest` behind the folder.
  std::string Dos(const std::string& rest) const { return "C:" + path_ + "\\" + rest; }

  void File(const std::string& name, const std::string& bytes = "", mode_t mode = 0644) const {
    const int fd = ::open(At(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  void Directory(const std::string& name) const { ::mkdir(At(name).c_str(), 0755); }
  void Link(const std::string& target, const std::string& name) const {
    EXPECT_EQ(::symlink(target.c_str(), At(name).c_str()), 0);
  }
  // The bytes of `name`, or "<missing>".
  std::string Read(const std::string& name) const {
    std::string bytes;
    const int fd = ::open(At(name).c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buffer[512];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return bytes;
  }

 private:
  std::string path_;
};

// A soft file-size limit of `bytes` for as long as it lives, with SIGXFSZ
// ignored, so that a write past it is cut short as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
    before_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, before_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t before_ = SIG_DFL;
};

}  // namespace chtbcn::host
