// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/rtftokenizer.h"

#include <algorithm>

namespace zt {

namespace {

// Bytes that end a text run.
struct StopTable {
    // Built at compile time. A text run ends at the first of these bytes, so control words, groups
    // and line breaks always start a new token.
    bool stop[256] = {};
    constexpr StopTable() {
        stop[uint8_t('\\')] = true;
        stop[uint8_t('{')] = true;
        stop[uint8_t('}')] = true;
        stop[uint8_t('\r')] = true;
        stop[uint8_t('\n')] = true;
    }
};
constexpr StopTable kStop;

// OR-ing with 0x20 folds upper case to lower case. The unsigned subtraction wraps bytes below 'a'
// to large values, so one comparison checks the range; for example, 'Z' becomes 'z', giving 25.
inline bool IsLetter(unsigned char c) { return unsigned((c | 0x20) - 'a') < 26; }
inline bool IsDigit(unsigned char c) { return unsigned(c - '0') < 10; }

inline int HexValue(unsigned char c) {
    if (IsDigit(c)) return c - '0';
    // Uses the same folding; for example, 'F' gives 5 and so 15, while 'g' gives 6, which is
    // rejected with -1.
    unsigned l = unsigned((c | 0x20) - 'a');
    return l < 6 ? int(l) + 10 : -1;
}

constexpr std::string_view kPar = "par";

} // namespace

size_t RtfTokenizer::LineOf(std::string_view input, size_t offset) {
    offset = std::min(offset, input.size());
    return 1 + size_t(std::count(input.begin(), input.begin() + offset, '\n'));
}

bool RtfTokenizer::Next(RtfToken& t) {
    // Only the parameter fields are reset; `word`, `text`, `symbol` and `hex` keep stale values
    // and are meaningful only for their token type.
    t.hasParam = false;
    t.param = 0;
    for (;;) {
        // Once failed_ is set, every call gives End and false until Seek clears it.
        if (failed_ || pos_ >= size_) {
            t.type = RtfTokenType::End;
            t.offset = t.end = pos_;
            return false;
        }
        unsigned char c = uint8_t(data_[pos_]);
        t.offset = pos_;
        switch (c) {
        case '{':
            ++pos_;
            // The '{' is consumed even when it is rejected. With the default cap, the 1001st
            // unclosed '{' gives one Error token, and the next call gives End.
            if (depth_ >= maxDepth_) {
                failed_ = true;
                t.type = RtfTokenType::Error;
                t.end = pos_;
                return true;
            }
            ++depth_;
            t.type = RtfTokenType::GroupOpen;
            t.end = pos_;
            return true;
        case '}':
            ++pos_;
            if (depth_ > 0) --depth_;
            t.type = RtfTokenType::GroupClose;
            t.end = pos_;
            return true;
        case '\r':
        case '\n':
            // Line breaks are not content in RTF.
            ++pos_;
            continue;
        case '\\':
            ReadControl(t);
            return true;
        default: {
            // The current byte is already known not to be a stop byte, so the scan starts after
            // it.
            size_t p = pos_ + 1;
            while (p < size_ && !kStop.stop[uint8_t(data_[p])]) ++p;
            t.type = RtfTokenType::Text;
            t.text = std::string_view(data_ + pos_, p - pos_);
            pos_ = p;
            t.end = p;
            return true;
        }
        }
    }
}

void RtfTokenizer::ReadControl(RtfToken& t) {
    size_t p = pos_ + 1;
    if (p >= size_) {
        // A lone backslash at the end of the input.
        pos_ = p;
        t.type = RtfTokenType::Symbol;
        t.symbol = '\\';
        t.end = size_;
        return;
    }
    unsigned char c = uint8_t(data_[p]);
    if (IsLetter(c)) {
        size_t w = p;
        while (p < size_ && IsLetter(uint8_t(data_[p]))) ++p;
        t.type = RtfTokenType::Word;
        t.word = std::string_view(data_ + w, p - w);
        bool neg = false;
        size_t q = p;
        // The '-' only counts if digits follow: p advances to q only in that case, so in "\foo-x"
        // the '-' is left to start the next text run.
        if (q < size_ && data_[q] == '-') {
            neg = true;
            ++q;
        }
        if (q < size_ && IsDigit(uint8_t(data_[q]))) {
            int64_t v = 0;
            while (q < size_ && IsDigit(uint8_t(data_[q]))) {
                // Digits stop accumulating once v exceeds kMaxParam, so int64 cannot overflow; the
                // remaining digits are still consumed, and the value is then clamped. A negative
                // value clamps to kMinParam.
                if (v <= kMaxParam) v = v * 10 + (data_[q] - '0');
                ++q;
            }
            if (v > kMaxParam) v = kMaxParam;
            t.hasParam = true;
            t.param = int32_t(neg ? -v : v);
            p = q;
        }
        // One space after a control word is its delimiter; it is consumed and counted in `end`.
        if (p < size_ && data_[p] == ' ') ++p;
        pos_ = p;
        t.end = p;
        // The token is changed to Binary, but `word` still holds "bin".
        if (t.word == "bin") {
            // The announced bytes follow, bounded by what the input holds.
            size_t want = t.hasParam && t.param > 0 ? size_t(t.param) : 0;
            size_t have = size_ - pos_;
            // For example, "\bin10" with 4 bytes left yields those 4 bytes and sets truncated_,
            // which stays set.
            if (want > have) {
                truncated_ = true;
                want = have;
            }
            t.type = RtfTokenType::Binary;
            t.text = std::string_view(data_ + pos_, want);
            pos_ += want;
            t.end = pos_;
        }
        return;
    }
    switch (c) {
    case '\'': {
        // Each hex digit is checked against the input size before it is read.
        int hi = p + 1 < size_ ? HexValue(uint8_t(data_[p + 1])) : -1;
        int lo = p + 2 < size_ ? HexValue(uint8_t(data_[p + 2])) : -1;
        if (hi >= 0 && lo >= 0) {
            t.type = RtfTokenType::Hex;
            // For example, "\'e9" gives 14 * 16 + 9 = 0xE9.
            t.hex = uint8_t(hi * 16 + lo);
            pos_ = p + 3;
        } else {
            // Truncated escape: reported as the symbol and otherwise ignored.
            t.type = RtfTokenType::Symbol;
            t.symbol = '\'';
            // Only the quote is consumed, so any hex digit that was present is read next as text.
            pos_ = p + 1;
        }
        break;
    }
    case '\\':
    case '{':
    case '}':
    case ':':
        t.type = RtfTokenType::Text;
        // The view points at the escaped character itself, not at the backslash.
        t.text = std::string_view(data_ + p, 1);
        pos_ = p + 1;
        break;
    case '\r':
    case '\n':
        // A backslash followed by a line break is reported as the control word "par", without a
        // parameter.
        t.type = RtfTokenType::Word;
        t.word = kPar;
        pos_ = p + 1;
        break;
    default:
        // Every other byte after a backslash becomes a control symbol, including digits, spaces
        // and bytes of 0x80 and above.
        t.type = RtfTokenType::Symbol;
        t.symbol = char(c);
        pos_ = p + 1;
        break;
    }
    t.end = pos_;
}

} // namespace zt
