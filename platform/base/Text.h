#pragma once
// Small text helpers for single-byte texts: blanks are space, tab, line feed, vertical tab, form feed and
// carriage return; letter case is changed for A to Z only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text without leading and trailing blanks.
inline std::string TrimBlanks(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

inline std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Overwrites n bytes with zeros in a way the compiler keeps (for secrets such as passwords).
inline void WipeBytes(void* bytes, size_t n)
{
    volatile char* p = static_cast<volatile char*>(bytes);
    while (n-- > 0)
        *p++ = 0;
}

// Overwrites every byte the text's buffer holds, the small-string buffer of a short text included, and
// empties it.
inline void WipeText(std::string& text)
{
    text.resize(text.capacity());
    WipeBytes(text.data(), text.size());
    text.clear();
}

// "a", "a and b", "a, b and c".
inline std::string JoinAnd(const std::vector<std::string>& parts)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : (i + 1 == parts.size() ? " and " : ", ")) + parts[i];
    return text;
}

// The first numbers of a list of count, at most shown of them, as JoinAnd lists them, and the rest counted:
// "3, 7 and 12", "3, 7 and 5 more".
inline std::string ListNumbers(const std::vector<int32_t>& numbers, int64_t count, size_t shown)
{
    std::vector<std::string> parts;
    for (size_t i = 0; i < numbers.size() && i < shown; ++i)
        parts.push_back(std::to_string(numbers[i]));
    if (count > static_cast<int64_t>(parts.size()))
        parts.push_back(std::to_string(count - static_cast<int64_t>(parts.size())) + " more");
    return JoinAnd(parts);
}
