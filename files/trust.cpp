#include "files/trust.h"

namespace kx {

bool OwnedBy(const struct stat& st, uid_t user, std::optional<uid_t> also) {
  return st.st_uid == user || (also && st.st_uid == *also);
}

bool OthersMayChange(const struct stat& st, uid_t user, std::optional<uid_t> also) {
  return !OwnedBy(st, user, also) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool TrustedRecord(const struct stat& st, uid_t user, std::optional<uid_t> also) {
  return S_ISREG(st.st_mode) && !OthersMayChange(st, user, also) && st.st_nlink == 1;
}

bool FollowsLink(const struct stat& link, uid_t user) {
  return OwnedBy(link, user, static_cast<uid_t>(0));
}

}  // namespace kx
