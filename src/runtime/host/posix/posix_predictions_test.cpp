// What the POSIX host foretells of an open for writing and a create, beside what
// the request itself then gives, on real files: the same result, the same
// extended error, the same words, with nothing opened for writing on the way.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/host/posix/posix_files.h"
#include "runtime/host/posix/posix_test_folder.h"

namespace chtbcn::host {
namespace {

struct Answer {
  DosResult result;
  uint16_t extended = 0;
  HostRequestDetail detail;
};

// The request as made; an open's handle closed again.
Answer Made(PosixFiles& files, DosResult result, bool opened = true) {
  Answer answer{result, files.ExtendedError(), result.detail ? *result.detail : HostRequestDetail{}};
  answer.result.detail = nullptr;
  if (result.ok()) {
    answer.detail.path.clear();  // a success's path says nothing of the outcome
    if (opened) files.Close(static_cast<uint16_t>(result.value));
  }
  return answer;
}
Answer Foretold(const WritePrediction& prediction) {
  Answer answer{prediction.result, prediction.extended, prediction.detail};
  if (prediction.result.ok()) answer.detail.path.clear();
  return answer;
}

void ExpectSame(const Answer& foretold, const Answer& made, const std::string& what) {
  EXPECT_EQ(foretold.result.ok(), made.result.ok()) << what;
  EXPECT_EQ(foretold.result.error, made.result.error) << what;
  EXPECT_EQ(foretold.result.failure.kind, made.result.failure.kind) << what;
  if (!made.result.ok()) {
    EXPECT_EQ(foretold.extended, made.extended) << what;
    EXPECT_EQ(foretold.detail.path, made.detail.path) << what;
    EXPECT_EQ(foretold.detail.message, made.detail.message) << what;
  }
}

// An open of `name` for writing and for reading and writing: foretold, then made.
void ExpectOpensForetold(TestFolder& dir, const char* name) {
  for (const Access access : {Access::kWrite, Access::kReadWrite}) {
    const std::string what = std::string(name) + (access == Access::kWrite ? ", write" : ", read/write");
    PosixFiles predicting, making;
    const Answer foretold = Foretold(predicting.PredictOpen(dir.Dos(name), access));
    ExpectSame(foretold, Made(making, making.Open(dir.Dos(name), access)), what);
  }
}

bool SetFlag(const std::string& path, const char* flag) {
  return std::system(("chattr " + std::string(flag) + " '" + path + "' 2> /dev/null").c_str()) == 0;
}

TEST(PosixPredictions, OpensForWritingAsTheyWouldGo) {
  TestFolder dir;
  dir.Directory("Nodes");
  dir.File("PLAIN.BBS", "old");
  dir.File("Mixed.Bbs", "old");
  dir.Directory("FOLDER.BBS");
  ASSERT_EQ(::mkfifo(dir.At("FIFO.BBS").c_str(), 0644), 0);
  dir.Link("/nonexistent/x", "DANGLE.BBS");
  dir.Link("/dev/null", "NULL.BBS");
  dir.Link("/dev/full", "FULL.BBS");
  const char* names[] = {"PLAIN.BBS", "MIXED.BBS", "MISSING.BBS", "GONE\\X.BBS", "FOLDER.BBS", "FIFO.BBS",
                         "DANGLE.BBS", "NULL.BBS", "FULL.BBS", "NUL", "NODES"};
  for (const char* name : names) ExpectOpensForetold(dir, name);
  // What a full device does with a write is known before it.
  PosixFiles files;
  const WritePrediction full = files.PredictOpen(dir.Dos("FULL.BBS"), Access::kWrite);
  EXPECT_EQ(full.device, DeviceKind::kFull);
  ASSERT_TRUE(full.write.has_value());
  EXPECT_EQ(full.write->value, 0u) << "it takes no byte";
  EXPECT_EQ(files.PredictOpen(dir.Dos("NULL.BBS"), Access::kWrite).device, DeviceKind::kNull);
  EXPECT_EQ(dir.Read("PLAIN.BBS"), "old");
}

// The file flags: an immutable file refuses every write, an append-only one an
// open that could write anywhere but its end. Each needs chattr and a file
// system with the flags.
TEST(PosixPredictions, OpensOfFlaggedFilesAsTheyWouldGo) {
  TestFolder dir;
  dir.File("IMMUT.BBS", "old");
  dir.File("APPEND.BBS", "old");
  if (!SetFlag(dir.At("IMMUT.BBS"), "+i") || !SetFlag(dir.At("APPEND.BBS"), "+a")) {
    SetFlag(dir.At("IMMUT.BBS"), "-i");
    GTEST_SKIP() << "chattr +i and +a are not possible in " << dir.path() << " (not root, or no file flags)";
  }
  ExpectOpensForetold(dir, "IMMUT.BBS");
  ExpectOpensForetold(dir, "APPEND.BBS");
  PosixFiles files;
  for (const char* name : {"IMMUT.BBS", "APPEND.BBS"}) {
    EXPECT_FALSE(files.PredictOpen(dir.Dos(name), Access::kWrite).result.ok()) << name;
  }
  EXPECT_TRUE(SetFlag(dir.At("IMMUT.BBS"), "-i")) << "the scratch folder can go";
  EXPECT_TRUE(SetFlag(dir.At("APPEND.BBS"), "-a")) << "the scratch folder can go";
}

TEST(PosixPredictions, CreatesAsTheyWouldGo) {
  TestFolder dir;
  dir.Directory("locked");
  dir.Link("/nonexistent/x", "DANGLE.BBS");
  const char* names[] = {"NEW.BBS", "GONE\\X.BBS", "DANGLE.BBS", "NUL"};
  ::chmod(dir.At("locked").c_str(), 0555);
  for (const char* name : names) {
    PosixFiles predicting, making;
    const WritePrediction prediction = predicting.PredictCreate(dir.Dos(name));
    ExpectSame(Foretold(prediction), Made(making, making.Create(dir.Dos(name))), name);
    if (prediction.result.ok() && std::string(name) == "NEW.BBS") {
      EXPECT_NE(prediction.unless.find(dir.path()), std::string::npos) << "a full folder is not known before";
    }
  }
  ::chmod(dir.At("locked").c_str(), 0755);
}

// A folder without the right to write in it: root creates there whatever the
// mode, so only a run as another user meets the refusal.
TEST(PosixPredictions, CreatesInALockedFolderAsTheyWouldGo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may create in any folder: the refusal needs another user";
  TestFolder dir;
  dir.Directory("locked");
  dir.Link(dir.At("locked/x"), "LOCKED.BBS");
  ::chmod(dir.At("locked").c_str(), 0555);
  PosixFiles predicting, making;
  const WritePrediction prediction = predicting.PredictCreate(dir.Dos("LOCKED.BBS"));
  EXPECT_FALSE(prediction.result.ok());
  ExpectSame(Foretold(prediction), Made(making, making.Create(dir.Dos("LOCKED.BBS"))), "LOCKED.BBS");
  ::chmod(dir.At("locked").c_str(), 0755);
}

}  // namespace
}  // namespace chtbcn::host
