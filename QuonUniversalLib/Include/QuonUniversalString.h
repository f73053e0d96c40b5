#pragma once
// Texts of the base library: the owning holders, printf-style formatting, conversions between
// wide, 8-bit and the Unicode encoding forms, and trimming.

#include "QuonUniversalCharString.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalTextFormatting.h"
#include "QuonUniversalTrim.h"
#include "QuonUniversalUnicode.h"
#include "QuonUniversalUtf16String.h"
#include "QuonUniversalUtf32String.h"
#include "QuonUniversalWCharString.h"
