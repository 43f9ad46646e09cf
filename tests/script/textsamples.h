/*
 * Gives tests a short way to write UTF-8 text and one styled text to run the model through. The
 * sample is built by appending runs, each with its own attributes, and a newline inside a run ends
 * a paragraph. Most runs start as a copy of the body attributes and change a few of them.
 */
#pragma once

#include "script/attributedtext.h"

#include <QString>

namespace lisorel::test {

inline QString u8(const char* s) { return QString::fromUtf8(s); }

// A text that uses every attribute the model holds, in several paragraphs.
inline AttributedText richSample()
{
    AttributedText t;
    TextAttributes title;
    title.font = TextFont{QStringLiteral("Liberation Serif"), 36, true, false};
    title.foreground = QColor(200, 30, 40);
    ParagraphStyle centered;
    centered.alignment = ParagraphStyle::Alignment::Center;
    centered.spacingAfter = 12;
    title.paragraph = centered;
    t.append(u8("Le titre\n"), title);

    TextAttributes body;
    body.font = TextFont::system(24);
    ParagraphStyle indented;
    indented.alignment = ParagraphStyle::Alignment::Left;
    indented.firstLineHeadIndent = 18.5;
    indented.headIndent = 6;
    indented.tailIndent = -10;
    indented.spacingBefore = 3;
    indented.lineHeightMultiple = 1.25;
    body.paragraph = indented;
    t.append(u8("MARIE : L’été, « déjà »\u00A0! "), body);
    // Works on a copy: the link, stroked and right-aligned runs below also start from body, so
    // body must keep its values. Writing through the font needs body.font to be set, as it is
    // above.
    TextAttributes italic = body;
    italic.font->italic = true;
    italic.underline = true;
    t.append(u8("souligné"), italic);
    TextAttributes link = body;
    link.link = QStringLiteral("https://example.org/a?b=c");
    link.foreground = QColor(0, 0, 255);
    t.append(u8(" lien"), link);
    TextAttributes stroked = body;
    stroked.strokeWidth = -3;
    stroked.strokeColor = QColor(10, 20, 30, 128);
    t.append(u8(" contour 😀\n"), stroked);

    TextAttributes plainRun; // no font, no paragraph style
    // Holds three paragraphs, the middle one empty. U+2028 breaks the line without ending the
    // paragraph.
    t.append(u8("Sans format\u2028ligne\n\nfin\n"), plainRun);
    TextAttributes right = body;
    right.font = TextFont{QStringLiteral("DejaVu Sans Mono"), 11.5, true, true};
    ParagraphStyle r;
    r.alignment = ParagraphStyle::Alignment::Right;
    // A positive tail indent, where the body's is negative, so both signs occur in the sample.
    r.tailIndent = 200;
    right.paragraph = r;
    // No newline follows, so the text ends in an unterminated paragraph.
    t.append(u8("Droite"), right);
    return t;
}

} // namespace lisorel::test
