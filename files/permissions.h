// Permission bits as the kernel reads them: which bits of a file apply to a user, the groups of
// this process, and what this process may do to a file of a given status. Pure answers from a
// status, for those that must judge without asking the disk (the in-memory overlay, a judge on
// behalf of another user).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace kx {

// Whether the permission bits of `status` give `need` (a mask of 4 read, 2 write, 1 search or
// execute) to `user`, who is in the file's group when `in_group`: the owner's bits for its owner,
// else the group's for a member, else everyone else's. Root is nothing special here.
bool ModeBitsPermit(const struct stat& status, uid_t user, bool in_group, unsigned need);

// This process's effective group and its supplementary groups.
std::vector<gid_t> ProcessGroups();
// Whether this process is a member of `group`, as its effective group or a supplementary one.
bool ProcessInGroup(gid_t group);

// The name of user `uid`, or its number when it has none.
std::string UserNameOf(uid_t uid);

// 0 when this process (its effective user) may `mode` (R_OK, W_OK, X_OK) a file of `status`,
// as the kernel decides from the permission bits, root's rights included; EACCES when not.
int ModePermits(const struct stat& status, int mode);

// Whether this process may change the mode, times or group of a file of `status`: its owner or
// root.
bool MayChangeStatusOf(const struct stat& status);

// Whether this process may remove or rename the name of a file of `entry` from the folder of
// `folder` as far as the sticky bit goes: in a sticky folder only the name's owner, the folder's
// owner and root may.
bool StickyFolderPermits(const struct stat& folder, const struct stat& entry);

// Whether this process may give a file of `status` the owner `owner` and the group `group`
// (either -1 to keep it): root may; anyone else only keeps the owner, owns the file and gives a
// group it is a member of.
bool MayChangeOwnerOf(const struct stat& status, uid_t owner, gid_t group);

}  // namespace kx
