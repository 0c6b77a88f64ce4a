#include "bulletin/run_requests.h"

namespace chtbcn::bulletin {
namespace {

struct Row {
  Request request;
  RequestDescription description;
};

constexpr bool kFile = true;
constexpr bool kNoFile = false;

constexpr Row kRequests[] = {
    {Request::kShowTitle, {"showing the banner's title line", kNoFile}},
    {Request::kShowCredit, {"showing the banner's credit line", kNoFile}},
    {Request::kOpenConfiguration, {"opening the configuration for input", kFile}},
    {Request::kReadEntry1, {"reading entry 1 of the configuration", kFile}},
    {Request::kReadEntry2, {"reading entry 2 (display name) of the configuration", kFile}},
    {Request::kReadEntry3, {"reading entry 3 (node directory) of the configuration", kFile}},
    {Request::kReadEntry4, {"reading entry 4 (bulletin base name) of the configuration", kFile}},
    {Request::kReadEntry5, {"reading entry 5 (header line) of the configuration", kFile}},
    {Request::kReadEntry6, {"reading entry 6 (footer line) of the configuration", kFile}},
    {Request::kCloseConfiguration, {"closing the configuration", kFile}},
    {Request::kNodeDirectoryLastCharacter, {"taking the last character of the node directory", kNoFile}},
    {Request::kNodeDirectorySeparator, {"appending \"/\" to the node directory", kNoFile}},
    {Request::kEscapeCharacter, {"making the escape character", kNoFile}},
    {Request::kCyanSequence, {"making the cyan sequence", kNoFile}},
    {Request::kWhiteSequence, {"making the white sequence", kNoFile}},
    {Request::kJoinNodeFileName, {"joining the node directory and \"NODE.DAT\"", kNoFile}},
    {Request::kOpenNodeFile, {"opening the node data file for random access", kFile}},
    {Request::kReadNodeRecord, {"reading the first record of the node data file", kFile}},
    {Request::kStatusText, {"storing the status text", kNoFile}},
    {Request::kCloseNodeFile, {"closing the node data file", kFile}},
    {Request::kPlainName, {"joining the bulletin base name and \".BBS\"", kNoFile}},
    {Request::kOpenPlain, {"opening the plain bulletin for output", kFile}},
    {Request::kPlainHeader, {"writing the header line to the plain bulletin", kFile}},
    {Request::kPlainWho, {"joining the display name and \" is: \" for the plain bulletin", kNoFile}},
    {Request::kPlainStatus, {"writing the status line to the plain bulletin", kFile}},
    {Request::kPlainBlank, {"writing the blank line to the plain bulletin", kFile}},
    {Request::kPlainFooter, {"writing the footer line to the plain bulletin", kFile}},
    {Request::kClosePlain, {"writing out and closing the plain bulletin", kFile}},
    {Request::kColourName, {"joining the bulletin base name and \".ANS\"", kNoFile}},
    {Request::kOpenColour, {"opening the colour bulletin for output", kFile}},
    {Request::kColourHeaderJoin, {"putting the white sequence in front of the header line", kNoFile}},
    {Request::kColourHeader, {"writing the header line to the colour bulletin", kFile}},
    {Request::kColourWho, {"joining the display name and \" is: \" for the colour bulletin", kNoFile}},
    {Request::kColourWhoCyan, {"putting the cyan sequence behind \" is: \"", kNoFile}},
    {Request::kColourStatusJoin, {"joining the status text to the colour status line", kNoFile}},
    {Request::kColourStatus, {"writing the status line to the colour bulletin", kFile}},
    {Request::kColourBlank, {"writing the blank line to the colour bulletin", kFile}},
    {Request::kColourFooterJoin, {"putting the white sequence in front of the footer line", kNoFile}},
    {Request::kColourFooter, {"writing the footer line to the colour bulletin", kFile}},
    {Request::kCloseColour, {"writing out and closing the colour bulletin", kFile}},
    {Request::kEnd, {"ending the run", kNoFile}},
};

// One row for each number, none twice.
constexpr bool OneRowEach() {
  for (std::size_t i = 0; i < std::size(kRequests); ++i) {
    for (std::size_t k = i + 1; k < std::size(kRequests); ++k) {
      if (kRequests[i].request == kRequests[k].request) return false;
    }
  }
  return true;
}
static_assert(OneRowEach(), "one row per request");

}  // namespace

RequestDescription DescribeRunRequest(uint16_t request) {
  for (const Row& row : kRequests) {
    if (static_cast<uint16_t>(row.request) == request) return row.description;
  }
  return RequestDescription{};
}

}  // namespace chtbcn::bulletin
