#include "script/attributedtext.h"

#include <algorithm>

namespace lisorel {

bool TextAttributes::operator==(const TextAttributes& o) const
{
    auto sameColor = [](const std::optional<QColor>& a, const std::optional<QColor>& b) {
        if (a.has_value() != b.has_value())
            return false;
        return !a || a->rgba64() == b->rgba64();
    };
    return font == o.font && sameColor(foreground, o.foreground) && underline == o.underline && link == o.link
        && paragraph == o.paragraph && strokeWidth == o.strokeWidth && sameColor(strokeColor, o.strokeColor);
}

AttributedText::AttributedText(QString string, TextAttributes attributes) : m_string(std::move(string))
{
    if (!m_string.isEmpty())
        m_runs.push_back(Run{0, length(), std::move(attributes)});
}

TextAttributes AttributedText::defaultAttributes()
{
    TextAttributes a;
    a.font = TextFont::system(24);
    return a;
}

AttributedText AttributedText::plain(const QString& string) { return AttributedText(string, defaultAttributes()); }

TextAttributes AttributedText::attributesAt(int position) const
{
    for (const auto& run : m_runs)
        if (position >= run.start && position < run.start + run.length)
            return run.attributes;
    return {};
}

AttributedText AttributedText::mid(int start, int len) const
{
    start = std::clamp(start, 0, length());
    len = std::clamp(len, 0, length() - start);
    AttributedText out;
    out.m_string = m_string.mid(start, len);
    for (const auto& run : m_runs) {
        const int a = std::max(run.start, start);
        const int b = std::min(run.start + run.length, start + len);
        if (b > a)
            out.m_runs.push_back(Run{a - start, b - a, run.attributes});
    }
    return out;
}

void AttributedText::append(const AttributedText& other)
{
    const int base = length();
    m_string += other.m_string;
    for (const auto& run : other.m_runs)
        m_runs.push_back(Run{run.start + base, run.length, run.attributes});
    normalize();
}

void AttributedText::append(const QString& string, const TextAttributes& attributes)
{
    append(AttributedText(string, attributes));
}

void AttributedText::setAttributes(int start, int len, const TextAttributes& attributes)
{
    modifyAttributes(start, len, [&](TextAttributes& a) { a = attributes; });
}

void AttributedText::replace(int start, int len, const AttributedText& replacement)
{
    start = std::clamp(start, 0, length());
    len = std::clamp(len, 0, length() - start);
    AttributedText out = mid(0, start);
    out.append(replacement);
    out.append(mid(start + len, length() - start - len));
    *this = std::move(out);
}

void AttributedText::splitAt(int position)
{
    for (size_t i = 0; i < m_runs.size(); ++i) {
        Run& run = m_runs[i];
        if (position > run.start && position < run.start + run.length) {
            Run tail{position, run.start + run.length - position, run.attributes};
            run.length = position - run.start;
            m_runs.insert(m_runs.begin() + long(i) + 1, tail);
            return;
        }
    }
}

void AttributedText::normalize()
{
    std::vector<Run> merged;
    merged.reserve(m_runs.size());
    for (auto& run : m_runs) {
        if (run.length <= 0)
            continue;
        if (!merged.empty() && merged.back().attributes == run.attributes
            && merged.back().start + merged.back().length == run.start)
            merged.back().length += run.length;
        else
            merged.push_back(std::move(run));
    }
    m_runs = std::move(merged);
}

} // namespace lisorel
