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
  dir.File("IMMUT.BBS", "old");
  const bool immutable = std::system(("chattr +i '" + dir.At("IMMUT.BBS") + "' 2> /dev/null").c_str()) == 0;
  const char* names[] = {"PLAIN.BBS", "MIXED.BBS", "MISSING.BBS", "GONE\\X.BBS", "FOLDER.BBS", "FIFO.BBS",
                         "DANGLE.BBS", "NULL.BBS", "FULL.BBS", "NUL", "IMMUT.BBS", "NODES"};
  for (const char* name : names) {
    for (const Access access : {Access::kWrite, Access::kReadWrite}) {
      const std::string what = std::string(name) + (access == Access::kWrite ? ", write" : ", read/write");
      PosixFiles predicting, making;
      const Answer foretold = Foretold(predicting.PredictOpen(dir.Dos(name), access));
      ExpectSame(foretold, Made(making, making.Open(dir.Dos(name), access)), what);
    }
  }
  // What a full device does with a write is known before it.
  PosixFiles files;
  const WritePrediction full = files.PredictOpen(dir.Dos("FULL.BBS"), Access::kWrite);
  EXPECT_EQ(full.device, DeviceKind::kFull);
  ASSERT_TRUE(full.write.has_value());
  EXPECT_EQ(full.write->value, 0u) << "it takes no byte";
  EXPECT_EQ(files.PredictOpen(dir.Dos("NULL.BBS"), Access::kWrite).device, DeviceKind::kNull);
  if (immutable) {
    EXPECT_FALSE(files.PredictOpen(dir.Dos("IMMUT.BBS"), Access::kWrite).result.ok());
    EXPECT_EQ(std::system(("chattr -i '" + dir.At("IMMUT.BBS") + "'").c_str()), 0) << "the scratch folder can go";
  }
  EXPECT_EQ(dir.Read("PLAIN.BBS"), "old");
}

TEST(PosixPredictions, CreatesAsTheyWouldGo) {
  TestFolder dir;
  dir.Directory("locked");
  dir.Link("/nonexistent/x", "DANGLE.BBS");
  dir.Link(dir.At("locked/x"), "LOCKED.BBS");
  const char* names[] = {"NEW.BBS", "GONE\\X.BBS", "DANGLE.BBS", "LOCKED.BBS", "NUL"};
  const bool root = ::geteuid() == 0;
  ::chmod(dir.At("locked").c_str(), 0555);
  for (const char* name : names) {
    PosixFiles predicting, making;
    const WritePrediction prediction = predicting.PredictCreate(dir.Dos(name));
    if (root && std::string(name) == "LOCKED.BBS") continue;  // root creates there whatever the mode
    ExpectSame(Foretold(prediction), Made(making, making.Create(dir.Dos(name))), name);
    if (prediction.result.ok() && std::string(name) == "NEW.BBS") {
      EXPECT_NE(prediction.unless.find(dir.path()), std::string::npos) << "a full folder is not known before";
    }
  }
  ::chmod(dir.At("locked").c_str(), 0755);
}

}  // namespace
}  // namespace chtbcn::host
