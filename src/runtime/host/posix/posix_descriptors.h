// The standard descriptors of a process started without some of them.
#pragma once

namespace chtbcn::host {

// Descriptors 0, 1 and 2 that are closed are opened on the null device, or,
// where it cannot be opened (a chroot without /dev), on the root folder for
// reading, which is never a file of the run. Done before the run opens
// anything, so that no bulletin or configuration file becomes standard input,
// output or error. Nothing is created. Gives which were closed: bit n for
// descriptor n.
unsigned HoldStandardDescriptors();

}  // namespace chtbcn::host
