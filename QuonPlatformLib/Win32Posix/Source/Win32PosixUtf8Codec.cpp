/*
 * Decodes one UTF-8 character at a time: the lead byte gives the sequence length, the allowed
 * range of the second byte and its own payload bits, then each continuation byte is checked and
 * shifted in. A lead byte with no rule, or a continuation byte out of range, yields U+FFFD for the
 * bytes taken so far. Encoding writes one to four bytes according to the value's magnitude.
 */
#include "Win32PosixUtf8Codec.h"

namespace Quon::Platform::Win32Posix {

namespace {

// The well-formed byte sequences: the range of the second byte depends on the lead byte (this is
// what excludes overlong forms, surrogates and values above U+10FFFF); further bytes are
// 0x80..0xBF.
struct LeadByteRule {
    size_t length;
    unsigned char secondLow;
    unsigned char secondHigh;
    char32_t initialBits;
};

bool RuleForLead(unsigned char lead, LeadByteRule& rule) {
    // 0xC0 and 0xC1 get no rule because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        rule = {2, 0x80, 0xBF, static_cast<char32_t>(lead & 0x1F)};
    } else if (lead == 0xE0) {
        rule = {3, 0xA0, 0xBF, 0};
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        rule = {3, 0x80, 0xBF, static_cast<char32_t>(lead & 0x0F)};
    } else if (lead == 0xED) {
        // ED with a second byte of 80..9F stays below the surrogates U+D800..U+DFFF; 0x0D is the
        // lead's low four bits.
        rule = {3, 0x80, 0x9F, 0x0D};
    } else if (lead == 0xF0) {
        // After F0 the second byte must be 90..BF, which excludes overlong forms below U+10000.
        rule = {4, 0x90, 0xBF, 0};
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        rule = {4, 0x80, 0xBF, static_cast<char32_t>(lead & 0x07)};
    } else if (lead == 0xF4) {
        // F4 with a second byte of 80..8F keeps the value at or below U+10FFFF.
        rule = {4, 0x80, 0x8F, 0x04};
    } else {
        // Bare continuation bytes 80..BF, C0, C1 and F5..FF start no sequence.
        return false;
    }
    return true;
}

} // namespace

size_t Utf8Codec::Decode(const unsigned char* bytes, size_t length, char32_t& character,
                         bool& wellFormed) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        character = lead;
        wellFormed = true;
        return 1;
    }
    LeadByteRule rule;
    if (!RuleForLead(lead, rule)) {
        character = kReplacementCharacter;
        wellFormed = false;
        return 1;
    }
    char32_t value = rule.initialBits;
    for (size_t i = 1; i < rule.length; ++i) {
        const unsigned char low = (i == 1) ? rule.secondLow : 0x80;
        const unsigned char high = (i == 1) ? rule.secondHigh : 0xBF;
        // Example: E2 82 41 fails at i = 2 because 41 is not a continuation byte, so E2 82 become
        // one U+FFFD and decoding resumes at 41; input that ends early fails the same way.
        if (i >= length || bytes[i] < low || bytes[i] > high) {
            // The lead and the continuation bytes accepted so far form one maximal subpart.
            character = kReplacementCharacter;
            wellFormed = false;
            return i;
        }
        // Example: E2 82 AC starts with 2, then (2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    character = value;
    wellFormed = true;
    return rule.length;
}

size_t Utf8Codec::Encode(char32_t character, unsigned char* out) {
    if (character < 0x80) {
        out[0] = static_cast<unsigned char>(character);
        return 1;
    }
    if (character < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (character >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (character & 0x3F));
        return 2;
    }
    // Example: U+20AC is below 0x10000, so it becomes E0|0x2 = E2, 80|0x02 = 82 and 80|0x2C = AC.
    if (character < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (character >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((character >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (character & 0x3F));
        return 3;
    }
    // Scalar values from 0x10000 up to 0x10FFFF take four bytes.
    out[0] = static_cast<unsigned char>(0xF0 | (character >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((character >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((character >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (character & 0x3F));
    return 4;
}

bool Utf8Codec::IsScalarValue(char32_t character) {
    // Surrogates U+D800..U+DFFF are excluded, as is everything above U+10FFFF.
    return character <= 0x10FFFF && (character < 0xD800 || character > 0xDFFF);
}

} // namespace Quon::Platform::Win32Posix
