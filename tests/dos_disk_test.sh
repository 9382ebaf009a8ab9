#!/usr/bin/env bash
# The game's tree on a disk DOS can read, mounted for its user with uid=, gid= and umask=: on
# exFAT (exfat-fuse on a loop device) with umask 022 and 002, a night, --list-backups and --undo
# back to the game files as before, byte for byte, kxcheck and the dry run predicting each run's
# exit; umask 002 with a group others are in refused with the mount options as advice, as is a
# disk mounted for another user; a tree restored in lower case (its backup folder too) listed and
# undone, here and on this machine's own disk; a read-only mount listed, and its undo told the
# file system is read-only. On FAT through fusefat, whose rename of a folder loses the folder's
# files, a night, --list-backups and --undo the same with umask 022 and 002: the night is
# committed by its journal's rename and its folder keeps its private name.
# Needs root (to mount and to make the test's groups); skips with 77 where the drivers or FUSE
# are not to be had.
# Usage: dos_disk_test.sh KXKORVEX KXCHECK KXSAMPLE
set -euo pipefail
korvex=$(realpath "$1")
check=$(realpath "$2")
sample=$(realpath "$3")
skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}

work=$(mktemp -d)
chmod 755 "$work"
mounts=()
loops=()
groups=()
cleanup() {
  for point in "${mounts[@]}"; do fusermount -u "$point" 2>/dev/null || umount "$point" || true; done
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  for group in "${groups[@]}"; do groupdel "$group" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

count=0
# Mounts a new image of file system $1 (fat or exfat) with the options $2 at $point.
mount_image() {
  local kind=$1 options=$2 image
  count=$((count + 1))
  image=$work/disk$count.img
  point=$work/mount$count
  mkdir "$point"
  truncate -s 24M "$image"
  if [ "$kind" = fat ]; then
    mkfs.vfat "$image" >/dev/null
    fusefat -o "rw+,$options" "$image" "$point" >/dev/null 2>&1 || skip "fusefat cannot mount here"
  else
    mkfs.exfat "$image" >/dev/null
    loop=$(losetup -f --show "$image" 2>/dev/null) || skip "no loop device to be had"
    loops+=("$loop")
    mount.exfat-fuse -o "$options" "$loop" "$point" >/dev/null 2>&1 ||
      skip "exfat-fuse cannot mount here"
  fi
  mounts+=("$point")
}
# Mounts the exFAT image on $loop at $point anew with the options $1.
remount_exfat() {
  fusermount -u "$point"
  mount.exfat-fuse -o "$1" "$loop" "$point" >/dev/null 2>&1 || fail "cannot mount it again"
}

# As the tree's user: the one the disk is mounted for, or this one on a disk of its own.
user=""
as_user() { if [ -n "$user" ]; then runuser -u "$user" -- "$@"; else "$@"; fi; }
# A new disk image of kind $1 mounted with options $2 that holds a sample tree made by the
# user; $tree is its BBS directory and $before its game files.
new_tree() {
  mount_image "$1" "$2"
  as_user "$sample" "$point/t" >/dev/null
  tree=$point/t/BBSV6
  before=$(game_files)
}
# Runs "$@" as the user in the tree, keeping its exit code and its output in $work/out.
in_tree() {
  set +e
  (cd "$tree" && as_user "$@" >"$work/out" 2>&1)
  code=$?
  set -e
}
# The game files as the run changes and an undo puts them back: names (in lower case, as the
# disk tells them apart) and contents; the logs, the scratch files (the temporary sector file,
# PermaWarps' working copy) and the backups left out.
game_files() {
  (cd "$tree" && find . -type f ! -path './KXBACKUP/*' ! -ipath './kxbackup/*' ! -iname '*.LOG' \
    ! -iname SECTTEMP.D8A ! -ipath './HVSTWDAT/HVSTWSEC.D8A' -print0 | sort -z | xargs -0 md5sum |
    tr '[:upper:]' '[:lower:]')
}
# kxcheck, the dry run and the run: the first two must foresee the run's exit.
predicted_night() {
  local what=$1 expected=$2
  in_tree "$check" KXGAME.CFG
  local check_code=$code
  cp "$work/out" "$work/check.out"
  in_tree "$korvex" --dry-run KXGAME.CFG
  local dry_code=$code
  cp "$work/out" "$work/dry.out"
  in_tree "$korvex" --quiet KXGAME.CFG
  [ "$code" -eq "$expected" ] || fail "$what: the run exits with $code: $(cat "$work/out")"
  [ "$dry_code" -eq "$code" ] || fail "$what: the dry run exits with $dry_code, the run with $code"
  if [ "$code" -eq 0 ]; then
    [ "$check_code" -eq 0 ] || fail "$what: kxcheck exits with $check_code: $(cat "$work/check.out")"
  else
    [ "$check_code" -ne 0 ] || fail "$what: kxcheck says all is well, the run exits with $code"
  fi
}

# Writes every name of the tree in lower case, as a restore by a DOS tool does, the backup
# folder's own names too; the last night is then still listed and undone.
restore_in_lower_case() {
  local what=$1 last_night
  last_night=$(cd "$tree" && as_user "$korvex" --list-backups KXGAME.CFG | head -n 1 | cut -d' ' -f1)
  (
    cd "$tree"
    find . -depth -mindepth 1 | while read -r name; do
      base=$(basename "$name")
      lower=$(tr '[:upper:]' '[:lower:]' <<<"$base")
      [ "$base" != "$lower" ] || continue
      # Through a third name: a disk blind to case takes a change of case alone for none.
      as_user mv "$name" "$(dirname "$name")/$lower.kx"
      as_user mv "$(dirname "$name")/$lower.kx" "$(dirname "$name")/$lower"
    done
  )
  ls "$tree/kxbackup/"*/journal >/dev/null 2>&1 || fail "$what: the restore left upper-case names"
  in_tree "$korvex" --list-backups KXGAME.CFG
  [ "$code" -eq 0 ] && [ "$(head -n 1 "$work/out" | cut -d' ' -f1)" = "$last_night" ] ||
    fail "$what: the lower-case tree lists $(cat "$work/out")"
  in_tree "$korvex" --undo KXGAME.CFG
  [ "$code" -eq 0 ] || fail "$what: the lower-case tree's undo exits with $code: $(cat "$work/out")"
}

# On a disk that tells case apart (this machine's own): the journal's names are matched in any
# case as the game's are.
tree=$work/own/BBSV6
"$sample" "$work/own" >/dev/null
before=$(game_files)
predicted_night "a disk of its own" 0
restore_in_lower_case "a disk of its own"
[ "$(game_files)" = "$before" ] || fail "a disk of its own: the undo left other files"

[ "$(id -u)" -eq 0 ] || skip "mounting the disk images needs root"
for tool in fusefat mount.exfat-fuse mkfs.vfat mkfs.exfat losetup fusermount groupadd groupdel \
  runuser; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
[ -c /dev/fuse ] || skip "no /dev/fuse in this machine"

user=nobody
uid=$(id -u "$user") || skip "no user $user"
# A group private to the test's user (no member, no one's own group), and one another user is in.
private_group=kxdos$$p
shared_group=kxdos$$s
groupadd "$private_group" || skip "cannot make a group"
groups+=("$private_group")
groupadd -U daemon "$shared_group" || skip "cannot make a group with a member"
groups+=("$shared_group")
private_gid=$(getent group "$private_group" | cut -d: -f3)
shared_gid=$(getent group "$shared_group" | cut -d: -f3)

for kind in fat exfat; do
  for umask in 022 002; do
    what="$kind, umask $umask"
    new_tree $kind "uid=$uid,gid=$private_gid,umask=$umask,allow_other"
    predicted_night "$what" 0
    [ "$(game_files)" != "$before" ] || fail "$what: the night changed nothing"
    night=$(find "$tree/KXBACKUP" -mindepth 2 -maxdepth 2 -name JOURNAL)
    [ -n "$night" ] && grep -q '^end done' "$night" || fail "$what: no whole journal: $night"
    if [ $kind = fat ]; then
      # fusefat's rename of a folder would have lost the night's files.
      case "$night" in */.night-*) ;; *) fail "$what: the night's folder was renamed" ;; esac
    fi
    in_tree "$korvex" --list-backups KXGAME.CFG
    [ "$code" -eq 0 ] && grep -q '^20' "$work/out" || fail "$what: no backup listed"
    in_tree "$korvex" --undo KXGAME.CFG
    [ "$code" -eq 0 ] || fail "$what: the undo exits with $code: $(cat "$work/out")"
    [ "$(game_files)" = "$before" ] || fail "$what: the undo left other files"
    in_tree "$korvex" --list-backups KXGAME.CFG
    grep -q '(put back)' "$work/out" || fail "$what: the undone night is listed as $(cat "$work/out")"
  done
done

# On the last mount, the tree restored in lower case.
predicted_night "exFAT, before the restore" 0
restore_in_lower_case "exFAT"

# The same disk mounted read-only: listed; the undo is told why it cannot be.
predicted_night "before the read-only mount" 0
remount_exfat "ro,uid=$uid,gid=$private_gid,umask=022,allow_other"
in_tree "$korvex" --list-backups KXGAME.CFG
[ "$code" -eq 0 ] && grep -q '^20' "$work/out" || fail "read-only: nothing listed: $(cat "$work/out")"
in_tree "$korvex" --undo KXGAME.CFG
[ "$code" -eq 1 ] && grep -q 'read-only file system' "$work/out" ||
  fail "read-only: the undo says: $(cat "$work/out")"

# umask 002 with a group another user is in: others could change the backups. Refused before
# the first change, foreseen, with the mount options to use instead of chmod.
new_tree exfat "uid=$uid,gid=$shared_gid,umask=002,allow_other"
predicted_night "exFAT, umask 002, a shared group" 1
grep -q 'umask=022' "$work/out" || fail "the refusal names no mount option: $(cat "$work/out")"
grep -q 'umask=022' "$work/dry.out" || fail "the dry run names no mount option"
grep -q 'chmod' "$work/out" && fail "the refusal advises chmod: $(cat "$work/out")"
[ "$(game_files)" = "$before" ] || fail "the refused night changed the game files"

# Mounted for another user (root): the files are not the run's to write, and no chmod can make
# them so; the advice names the mount's options. (kxcheck judges for the owner, whose run would
# go through.)
user="" new_tree exfat "uid=0,gid=0,umask=022,allow_other"
in_tree "$korvex" --dry-run KXGAME.CFG
[ "$code" -eq 1 ] || fail "mounted for root: the dry run exits with $code"
in_tree "$korvex" --quiet KXGAME.CFG
[ "$code" -eq 1 ] || fail "mounted for root: the run exits with $code"
grep -q 'uid= of user' "$work/out" || fail "mounted for root: the advice: $(cat "$work/out")"
grep -q 'chmod' "$work/out" && fail "mounted for root: chmod advised: $(cat "$work/out")"

echo "PASS: FAT through fusefat and exFAT with umask 022 and 002, a lower-case restore, a read-only mount"
