// Whom the programs believe about a file or folder that another user could have made or changed:
// a record they keep for themselves (the journal of a night, the black hole's pending record),
// the lock file, the backup folder and its nights' folders; and which links they follow. A user
// who could swap such a file could make a run keep, or an undo put back, what they choose, and a
// link they planted could lead a run to overwrite or copy a file of that user's choosing. Group
// write counts as others only when the group has someone else in it: a private group (the usual
// one per user, with umask 002) is the owner alone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace kx {

// Whether the file or folder of `st` belongs to `user`, or to `also` when given (the owner of the
// tree it lies in, say).
bool OwnedBy(const struct stat& st, uid_t user, std::optional<uid_t> also = std::nullopt);

// Whether the group `gid` holds no one but `user`: no member other than the user is listed
// for it, and no other account has it as its own group. Read from the accounts the system's
// name service lists; a group that cannot be found is not private.
bool GroupIsPrivateTo(gid_t gid, uid_t user);

// Whether a user other than the owner of `st` (and root) may write it: everyone may, or a group
// that is not private to the owner may.
bool OthersMayWrite(const struct stat& st);

// Whether someone other than those owners could change the file or folder of `st`: it belongs
// to another user, or others may write it (OthersMayWrite).
bool OthersMayChange(const struct stat& st, uid_t user, std::optional<uid_t> also = std::nullopt);

// Whether a record that the programs keep for themselves, of status `st`, can be believed: a
// plain file that no one but those owners could have changed, with no other name (through a hard
// link of its own, another user could change it as well).
bool TrustedRecord(const struct stat& st, uid_t user, std::optional<uid_t> also = std::nullopt);

// Whether a program working as `user` follows the link of status `link` (as lstat gives it): a
// link of that user's own or of root's; one another user made may have been planted.
bool FollowsLink(const struct stat& link, uid_t user);

}  // namespace kx
