#include "bulletin/run_sequence.h"

#include "bulletin/bulletin_files.h"
#include "bulletin/config_file.h"
#include "bulletin/node_status.h"
#include "bulletin/run_requests.h"

namespace chtbcn::bulletin {

void RunSequence(Runtime& runtime) {
  runtime.WriteLine(kTitleLine, At(Request::kShowTitle));
  runtime.WriteLine(kCreditLine, At(Request::kShowCredit));

  Configuration config = ReadConfiguration(runtime);

  config.node_directory = WithFinalSeparator(runtime, std::move(config.node_directory));

  const ByteString escape = runtime.CharacterOfCode(27, At(Request::kEscapeCharacter));
  const ByteString cyan = runtime.Join(escape.view(), "[36m", At(Request::kCyanSequence));
  const ByteString white = runtime.Join(escape.view(), "[37m", At(Request::kWhiteSequence));

  NodeRecord record;
  std::optional<FileMark> mark;
  ByteString status = ReadNodeStatus(runtime, config.node_directory.view(), record, &mark);

  // Again while the node record changed under the bulletins.
  do {
    const BulletinText text{config.display_name.view(), config.bulletin_base_name.view(), config.header_line.view(),
                            config.footer_line.view(), status.view(), cyan.view(), white.view()};
    WritePlainBulletin(runtime, text);
    WriteColourBulletin(runtime, text);
  } while (NodeStatusChanged(runtime, record, mark, status));
  runtime.End(At(Request::kEnd));
}

ProgramInfo ThisProgram(std::size_t string_budget) {
  return ProgramInfo{kModuleName, kModuleNumber, string_budget, kDataNeed, kCommandName, DescribeRunRequest};
}

ByteString WithFinalSeparator(Runtime& runtime, ByteString node_directory) {
  // Only "/" counts as a final separator; an empty directory becomes "/".
  const ByteString last = runtime.LastCharacter(node_directory.view(), At(Request::kNodeDirectoryLastCharacter));
  if (last.view() == "/") return node_directory;
  return runtime.Join(node_directory.view(), "/", At(Request::kNodeDirectorySeparator));
}

}  // namespace chtbcn::bulletin
