/*
 * Judges from a stat result whether users other than the expected owners could have changed a
 * file. The checks build on each other: ownership and write bits make up OthersMayChange, to which
 * TrustedRecord adds the file type and link count. The account database is read only when the
 * group may write and everyone may not.
 */
#include "files/trust.h"

#include <grp.h>
#include <pwd.h>

#include <string>

namespace kx {

bool OwnedBy(const struct stat& st, uid_t user, std::optional<uid_t> also) {
  return st.st_uid == user || (also && st.st_uid == *also);
}

bool GroupIsPrivateTo(gid_t gid, uid_t user) {
  const passwd* owner = ::getpwuid(user);
  if (owner == nullptr) return false;
  const std::string name = owner->pw_name;
  const struct group* entry = ::getgrgid(gid);
  if (entry == nullptr) return false;
  for (char** member = entry->gr_mem; *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  // A group's member list need not name the accounts that have it as their primary group, so those
  // are looked for among all accounts.
  bool private_group = true;
  ::setpwent();
  while (const passwd* account = ::getpwent()) {
    if (account->pw_gid == gid && account->pw_uid != user) {
      private_group = false;
      break;
    }
  }
  ::endpwent();
  return private_group;
}

bool OthersMayWrite(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && !GroupIsPrivateTo(st.st_gid, st.st_uid);
}

bool OthersMayChange(const struct stat& st, uid_t user, std::optional<uid_t> also) {
  return !OwnedBy(st, user, also) || OthersMayWrite(st);
}

bool TrustedRecord(const struct stat& st, uid_t user, std::optional<uid_t> also) {
  return S_ISREG(st.st_mode) && !OthersMayChange(st, user, also) && st.st_nlink == 1;
}

bool FollowsLink(const struct stat& link, uid_t user) {
  return OwnedBy(link, user, static_cast<uid_t>(0));
}

}  // namespace kx
