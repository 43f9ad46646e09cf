/*
 * HTML is turned into attributed text here, with checks on what formatting is kept, on files named
 * in the markup staying unopened, and on when a shared script's formatted version is used. The
 * file check relies on an inotify watch placed after the image is written and read once after each
 * of two conversions, the second being a plain QTextDocument that does load the image. The shared
 * script test changes one field at a time on the same object, so each step depends on the ones
 * before.
 */
#include "script/html.h"
#include "script/rtf.h"
#include "script/sharedscript.h"
#include "support/testsupport.h"
#include "textsamples.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QFileInfo>
#include <QTextDocument>
#include <QUrl>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

using namespace lisorel;
using lisorel::test::u8;

TEST(Html, KeepsBoldItalicColoursAndDropsFontsAndParagraphs)
{
    const auto t = attributedFromHTML(
        u8("<p style='text-align:center; font-family:Courier; font-size:40px'>Un <b>gras</b> et <i>italique</i> "
           "<span style='color:#ff0000'>rouge</span> <u>souligné</u> <a href='https://ex.org/'>lien</a></p>"
           "<h1>Titre</h1>"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->string(), u8("Un gras et italique rouge souligné lien\nTitre"));
    // The source asks for Courier, 40 pixels, centring and a heading size, yet every run must
    // carry the system font at 24 points and no paragraph style. Bold survives, including the one
    // a heading implies.
    for (const auto& run : t->runs()) {
        ASSERT_TRUE(run.attributes.font);
        EXPECT_TRUE(run.attributes.font->isSystem());
        EXPECT_EQ(run.attributes.font->pointSize, 24);
        EXPECT_FALSE(run.attributes.paragraph);
    }
    const auto at = [&](const char* needle) { return t->attributesAt(int(t->string().indexOf(u8(needle)))); };
    EXPECT_FALSE(at("Un").font->bold);
    EXPECT_TRUE(at("gras").font->bold);
    EXPECT_TRUE(at("italique").font->italic);
    EXPECT_FALSE(at("italique").font->bold);
    EXPECT_EQ(at("rouge").foreground, QColor(255, 0, 0));
    EXPECT_TRUE(at("souligné").underline);
    EXPECT_EQ(at("lien").link, u8("https://ex.org/"));
    EXPECT_TRUE(at("Titre").font->bold);
}

namespace {

// Counts the times a file is opened, through inotify, so that a read is seen
// whatever the mount's access-time policy.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path)
    {
        // Non-blocking, so that events() can read until the queue is empty and return instead of
        // waiting for the next event.
        m_fd = inotify_init1(IN_NONBLOCK);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool valid() const { return m_fd >= 0; }
    // Reading removes events from the queue, so each call counts what happened since the previous
    // one.
    int events()
    {
        int count = 0;
        // The buffer is read through inotify_event pointers, so it needs that type's alignment.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return count;
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + i);
                ++count;
                // Records vary in length: the fixed header is followed by len bytes of name, and
                // the next record starts after both.
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int m_fd = -1;
};

} // namespace

TEST(Html, NeverLoadsANamedResource)
{
    lisorel::test::TempFolder folder;
    const QString imagePath = folder.file(QStringLiteral("secret.png"));
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(imagePath));
    const QString url = QUrl::fromLocalFile(imagePath).toString();
    const QString html = u8("avant <img src='") + url + u8("'> après <link rel=stylesheet href='") + url
        + u8("'><img src='") + imagePath + u8("'><div style='background-image:url(") + url + u8(")'>x</div>");

    // The watch needs an existing file, and saving the image opens it too, so it is set up only
    // once the image has been written.
    OpenWatch watch(imagePath);
    ASSERT_TRUE(watch.valid());
    const auto t = attributedFromHTML(html);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->string().startsWith(u8("avant ")));
    EXPECT_EQ(watch.events(), 0);

    // A plain QTextDocument does read it: the watch sees loads.
    QTextDocument plain;
    plain.setHtml(html);
    // Asking for the size forces the layout, which needs the images' dimensions and so fetches
    // them.
    plain.documentLayout()->documentSize();
    EXPECT_GT(watch.events(), 0);
}

TEST(SharedScriptText, HashGuardsTheFormattedText)
{
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font->bold = true;
    AttributedText formatted = AttributedText::plain(u8("Bonjour "));
    formatted.append(u8("à tous"), bold);
    const QString text = u8("Bonjour à tous");

    SharedScript s;
    s.text = text;
    s.hash = scriptHash(text + u8("\n\n"));
    s.rtf = QString::fromUtf8(rtfData(formatted));
    EXPECT_EQ(attributedFromSharedScript(s), formatted); // trailing breaks do not matter

    // The last letter differs, so the formatted text is dropped as a whole and the plain text is
    // used with default attributes.
    s.rtf = QString::fromUtf8(rtfData(AttributedText(u8("Bonjour à tout"), bold)));
    EXPECT_EQ(attributedFromSharedScript(s), AttributedText::plain(text)); // one character differs

    // With no RTF the HTML is tried, under the same condition on its text.
    s.rtf.reset();
    s.html = u8("Bonjour <b>à tous</b>");
    const AttributedText fromHtml = attributedFromSharedScript(s);
    EXPECT_EQ(fromHtml.string(), text);
    // The bold part starts at 8, after "Bonjour ", so position 9 is inside it.
    EXPECT_TRUE(fromHtml.attributesAt(9).font->bold);

    s.html = u8("Bonjour <b>à vous</b>");
    EXPECT_EQ(attributedFromSharedScript(s), AttributedText::plain(text));
    s.html.reset();
    EXPECT_EQ(attributedFromSharedScript(s), AttributedText::plain(text));
}
