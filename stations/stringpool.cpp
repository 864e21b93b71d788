#include "stringpool.h"

namespace korvale::stations {

StringPool::StringPool() = default;

quint32 StringPool::intern(std::string_view text, quint32 current)
{
    if (text.empty())
        return 0;
    if (m_strings[current] == text)
        return current;
    if (const auto it = m_index.find(text); it != m_index.end())
        return *it;
    const auto number = quint32(m_strings.size());
    m_strings.emplace_back(text);
    m_index.insert(number);
    return number;
}

std::vector<quint32> StringPool::compact(const std::vector<char> &used)
{
    std::vector<quint32> renumbered(m_strings.size(), 0);
    std::vector<std::string> kept{std::string()};
    for (size_t i = 1; i < m_strings.size(); ++i) {
        if (i < used.size() && used[i]) {
            renumbered[i] = quint32(kept.size());
            kept.push_back(std::move(m_strings[i]));
        }
    }
    m_index.clear();
    m_strings = std::move(kept);
    m_index.reserve(m_strings.size());
    for (quint32 i = 1; i < m_strings.size(); ++i)
        m_index.insert(i);
    return renumbered;
}

void StringPool::clear()
{
    m_index.clear();
    m_strings.assign(1, std::string());
}

} // namespace korvale::stations
