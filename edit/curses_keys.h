// How the terminal's keys, as ncurses decodes them, become PC key codes.
#pragma once

#include <cwchar>
#include <vector>

namespace kx {

// The PC key codes for one key that get_wch returned with `status` (OK for a character,
// KEY_CODE_YES for a decoded key): one code for a character, 0 and the scan code for an
// extended key, nothing for a key or character that has no PC code. Characters become code
// page 437 bytes; Enter gives 13 and Backspace 8.
std::vector<int> PcKeyCodes(int status, wint_t key);

}  // namespace kx
