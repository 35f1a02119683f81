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
        RunKeys::Next next;
        QStringList copies;
    };
    const Case cases[] = {
        { "never met", {}, RunKeys::Next::lookUp, {} },
        { "its first file in verification", { "begin a" }, RunKeys::Next::settleFirst, {} },
        { "its first file archived", { "begin a", "archived a /x" }, RunKeys::Next::compare, { "/x" } },
        { "its first file failed", { "begin a", "ended a" }, RunKeys::Next::unproved, {} },
        { "one failed, the next archived", { "begin a", "ended a", "begin b", "archived b /y" }, RunKeys::Next::compare, { "/y" } },
        { "one archived, the next in verification", { "begin a", "archived a /x", "begin b" }, RunKeys::Next::settleFirst, { "/x" } },
        { "two shots of the key archived", { "begin a", "archived a /x", "begin b", "archived b /x-1" }, RunKeys::Next::compare, { "/x", "/x-1" } },
        { "a duplicate proved by a standing copy", { "archived a /z", "archived b /z" }, RunKeys::Next::compare, { "/z" } },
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
        EXPECT_EQ(keys.classify(key), c.next);
        EXPECT_EQ(keys.copies(key), c.copies);
        EXPECT_EQ(keys.classify(QStringLiteral("another")), RunKeys::Next::lookUp);
    }
}
