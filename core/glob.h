// Wildcard matching of short texts: calls, object and engine names.
#pragma once

#include <QtGlobal>

namespace korvale {

// Whether text matches pattern, where '*' matches any run of characters and
// same(patternChar, textChar) decides for every other pattern character.
// One step back to the last '*' is enough: linear for the short texts it
// sees, with no recursion a long pattern could deepen.
template<typename Pattern, typename Text, typename Same>
bool wildcardMatches(const Pattern &pattern, const Text &text, Same same)
{
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype star = -1;
    qsizetype starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (p < pattern.size() && same(pattern[p], text[t])) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace korvale
