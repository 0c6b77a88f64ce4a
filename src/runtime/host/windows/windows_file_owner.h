// Whose a file is, as far as a run may take a leftover for its own: the one
// place of the Windows host that reads owners.
#pragma once

namespace chtbcn::host {

// Does the file open under `file` (with READ_CONTROL) belong to this process's
// user, or to the owner that it gives the files it makes? True where the volume keeps no owners
// (FAT) or the system cannot tell; false for a file of another owner.
bool OwnedLikeOurFiles(void* file);

}  // namespace chtbcn::host
