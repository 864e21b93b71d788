// Texts kept once however many rows hold them: a row keeps a 32-bit number
// instead of a string. Number 0 is the empty text.
#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace korvale::stations {

class StringPool
{
public:
    StringPool();
    // The hash set's functions point back at the pool: it cannot move.
    StringPool(const StringPool &) = delete;
    StringPool &operator=(const StringPool &) = delete;

    // The number of text, adding it when new; 0 for an empty text. current
    // is the caller's present number: when it already holds text, no lookup.
    quint32 intern(std::string_view text, quint32 current = 0);
    std::string_view at(quint32 number) const { return m_strings[number]; }
    size_t size() const { return m_strings.size(); }

    // Keeps the texts whose used[number] is set, in their order, and
    // returns each old number's new one (0 for a dropped text).
    std::vector<quint32> compact(const std::vector<char> &used);
    void clear();

private:
    struct Hash
    {
        using is_transparent = void;
        const StringPool *pool = nullptr;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
        size_t operator()(quint32 number) const { return (*this)(std::string_view(pool->m_strings[number])); }
    };
    struct Equal
    {
        using is_transparent = void;
        const StringPool *pool = nullptr;
        std::string_view text(std::string_view t) const { return t; }
        std::string_view text(quint32 number) const { return pool->m_strings[number]; }
        template<typename A, typename B>
        bool operator()(const A &a, const B &b) const { return text(a) == text(b); }
    };

    std::vector<std::string> m_strings{std::string()};
    std::unordered_set<quint32, Hash, Equal> m_index{0, Hash{this}, Equal{this}};
};

} // namespace korvale::stations
