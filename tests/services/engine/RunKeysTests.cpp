// What one run knows of a key after each order of its files' fates: a key proves a file archived
// only through a copy the run made or proved, never through a file that failed or was stopped.

#include "services/engine/RunKeys.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(RunKeys, AKeyProvesNothingUntilACopyOfItStands)
{
    struct Case {
        const char* name;
        // "begin <id>", "archived <id> <path>", "ended <id>", all for the one key.
        QStringList events;
        bool inFlight;
        QStringList copies;
    };
    const Case cases[] = {
        { "never met", {}, false, {} },
        { "its first file in verification", { "begin a" }, true, {} },
        { "its first file archived", { "begin a", "archived a /x" }, false, { "/x" } },
        { "its first file failed", { "begin a", "ended a" }, false, {} },
        { "one failed, the next archived", { "begin a", "ended a", "begin b", "archived b /y" }, false, { "/y" } },
        { "one archived, the next in verification", { "begin a", "archived a /x", "begin b" }, true, { "/x" } },
        { "two shots of the key archived", { "begin a", "archived a /x", "begin b", "archived b /x-1" }, false, { "/x", "/x-1" } },
        { "a duplicate proved by a standing copy", { "archived a /z", "archived b /z" }, false, { "/z" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunKeys keys;
        const QString key = QStringLiteral("img_0001.jpg|1|no-date|no-model");
        for (const QString& event : c.events) {
            const QStringList words = event.split(u' ');
            if (words[0] == u"begin")
                keys.begin(words[1], key);
            else if (words[0] == u"archived")
                keys.archivedAt(words[1], key, words[2]);
            else
                keys.ended(words[1], key);
        }
        EXPECT_EQ(keys.isInFlight(key), c.inFlight);
        EXPECT_EQ(keys.copies(key), c.copies);
        EXPECT_FALSE(keys.isInFlight(QStringLiteral("another")));
        EXPECT_TRUE(keys.copies(QStringLiteral("another")).isEmpty());
    }
}
