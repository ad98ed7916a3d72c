// The program's version as the banner, the title row and the credits line show it.
#pragma once

namespace zirk {

// "1.01" and the code page 437 beta sign.
inline constexpr char versionString[] = "1.01\xE1";
static_assert(sizeof(versionString) == 6, "five characters and the terminator");

}  // namespace zirk
