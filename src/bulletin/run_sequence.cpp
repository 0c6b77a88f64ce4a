#include "bulletin/run_sequence.h"

#include "bulletin/bulletin_files.h"
#include "bulletin/config_file.h"
#include "bulletin/node_status.h"

namespace chtbcn::bulletin {

void RunSequence(Runtime& runtime) {
  runtime.WriteLine(kTitleLine);
  runtime.WriteLine(kCreditLine);

  Configuration config = ReadConfiguration(runtime);

  // Only "/" counts as a final separator; an empty directory becomes "/".
  const ByteString last = runtime.LastCharacter(config.node_directory.view());
  if (last.view() != "/") config.node_directory = runtime.Join(config.node_directory.view(), "/");

  const ByteString escape = runtime.CharacterOfCode(27);
  const ByteString cyan = runtime.Join(escape.view(), "[36m");
  const ByteString white = runtime.Join(escape.view(), "[37m");

  NodeRecord record;
  const ByteString status = ReadNodeStatus(runtime, config.node_directory.view(), record);

  const BulletinText text{config.display_name.view(), config.bulletin_base_name.view(), config.header_line.view(),
                          config.footer_line.view(), status.view(), cyan.view(), white.view()};
  WritePlainBulletin(runtime, text);
  WriteColourBulletin(runtime, text);
  runtime.End();
}

}  // namespace chtbcn::bulletin
