// The text the batch pane shows for each note: looked up by reason, filled, cleaned of decorative symbols.

#include "EngineTypes.h"
#include "StringTable.h"
#include "Strings.h"

#include <QTest>

class TestRecordsBatchNote : public QObject {
    Q_OBJECT
private slots:
    // Installs a fixed English table for every test in the class, so the expected messages below
    // do not depend on whichever translations ship. Several templates carry a leading tab, a
    // trailing space or symbol characters that no expected message contains, which is how these
    // rows show trimming and symbol removal. The "_failure" keys hold the templates that take a
    // {reason} placeholder.
    void initTestCase() {
        StringTable table;
        table.language = "en";
        table.strings = {
            {"log_batch_not_a_url", QStringLiteral("\u2139\uFE0F Not a link: {text}")},
            {"log_batch_unreadable", QStringLiteral("\t\u26A0 Unreadable: {url} ")},
            {"log_batch_expand_failed", QStringLiteral("Could not expand {url}\nTry again")},
            {"v2_batch_queue_full", QStringLiteral("Queue full, {input} skipped \u26A0\uFE0F")},
            {"log_batch_subreddit_expanded", QStringLiteral("{sub}: {n} posts added")},
            {"log_batch_listing_skipped", QStringLiteral("Skipped listing {name}")},
            {"log_batch_listing_truncated", QStringLiteral("{name}: kept {shown} of {total}")},
            {"log_batch_unreadable_failure", QStringLiteral("\u26A0 Unreadable: {url} ({reason}) ")},
            {"log_batch_expand_failed_failure", QStringLiteral("Could not expand {url}: {reason}")},
        };
        // The table stays installed until cleanupTestCase resets it, or until
        // missingTextFallsBackToTheKey resets it and installs it again.
        Strings::install(table);
    }
    void cleanupTestCase() { Strings::reset(); }

    void message_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<std::optional<qint64>>("count");
        QTest::addColumn<std::optional<qint64>>("shown");
        QTest::addColumn<QString>("message");
        // An empty optional stands for a count or shown value the note does not carry.
        const std::optional<qint64> none;
        QTest::newRow("not-a-url") << "hello there"
                                   << "not-a-url" << none << none << "Not a link: hello there";
        QTest::newRow("unreadable") << "https://x/1"
                                    << "unreadable" << none << none << "Unreadable: https://x/1";
        QTest::newRow("expand-failed keeps line breaks")
            << "https://x/2"
            << "expand-failed" << none << none << "Could not expand https://x/2\nTry again";
        QTest::newRow("queue-full") << "https://x/3"
                                    << "queue-full" << none << none << "Queue full, https://x/3 skipped";
        QTest::newRow("subreddit-expanded")
            << "r/cats"
            << "subreddit-expanded" << std::optional<qint64>(12) << none << "r/cats: 12 posts added";
        // When the count is missing, {n} is filled with 0 rather than being left as a placeholder.
        QTest::newRow("subreddit-expanded without count")
            << "r/cats"
            << "subreddit-expanded" << none << none << "r/cats: 0 posts added";
        QTest::newRow("listing-skipped") << "My list"
                                         << "listing-skipped" << none << none << "Skipped listing My list";
        QTest::newRow("listing-truncated") << "L"
                                           << "listing-truncated" << std::optional<qint64>(300)
                                           << std::optional<qint64>(50) << "L: kept 50 of 300";
        // Only the count is missing here, so {total} becomes 0 while {shown} still gets 50.
        QTest::newRow("listing-truncated without count")
            << "L"
            << "listing-truncated" << none << std::optional<qint64>(50) << "L: kept 50 of 0";
        // A negative count is printed as it stands, with no clamping.
        QTest::newRow("negative count")
            << "r/x"
            << "subreddit-expanded" << std::optional<qint64>(-3) << none << "r/x: -3 posts added";
        // Symbols are removed from the whole filled text, the input's part included.
        QTest::newRow("symbols in the input") << "a\u26A0b\u2139c"
                                              << "not-a-url" << none << none << "Not a link: abc";
        // For a reason that has no template, the note shows its raw input unchanged: it is not
        // trimmed, its symbol is kept and the count is ignored.
        QTest::newRow("unknown reason")
            << " raw \u26A0 input\t"
            << "something-new" << std::optional<qint64>(4) << none << " raw \u26A0 input\t";
        // Reasons are matched case-sensitively, so "Not-A-URL" counts as unknown and falls back to
        // the input.
        QTest::newRow("reason in another case") << "hello"
                                                << "Not-A-URL" << none << none << "hello";
        // An empty reason behaves like any unknown reason.
        QTest::newRow("empty reason") << "in"
                                      << "" << none << none << "in";
    }
    void message() {
        QFETCH(QString, input);
        QFETCH(QString, reason);
        QFETCH(std::optional<qint64>, count);
        QFETCH(std::optional<qint64>, shown);
        QFETCH(QString, message);
        // The parentheses are needed because QCOMPARE is a macro, and the commas inside the braces
        // would otherwise split its arguments.
        QCOMPARE((BatchNote{input, reason, count, shown}.message()), message);
    }

    // A note about an input that could not be read says why, where the engine said; other notes show as
    // they always did.
    void messageWithItsFailure_data() {
        // With a failure given, "unreadable" and "expand-failed" switch to their "_failure"
        // templates, and {reason} is filled from the failure. Without one they use the plain
        // templates. Any other reason ignores the failure.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<std::optional<QString>>("failure");
        QTest::addColumn<QString>("message");
        const std::optional<QString> none;
        QTest::newRow("unreadable") << "unreadable" << std::optional<QString>("answered 503")
                                    << "Unreadable: https://x/1 (answered 503)";
        QTest::newRow("unreadable, no failure") << "unreadable" << none << "Unreadable: https://x/1";
        QTest::newRow("expand-failed")
            << "expand-failed" << std::optional<QString>("gone") << "Could not expand https://x/1: gone";
        QTest::newRow("expand-failed, no failure")
            << "expand-failed" << none << "Could not expand https://x/1\nTry again";
        QTest::newRow("other reason")
            << "listing-skipped" << std::optional<QString>("why") << "Skipped listing https://x/1";
    }
    void messageWithItsFailure() {
        QFETCH(QString, reason);
        QFETCH(std::optional<QString>, failure);
        QFETCH(QString, message);
        // The fifth member is the optional failure; the URL is fixed so that each row varies only
        // the reason and the failure.
        QCOMPARE((BatchNote{"https://x/1", reason, std::nullopt, std::nullopt, failure}.message()), message);
    }

    // With no table installed, message() returns the lookup key itself.
    void missingTextFallsBackToTheKey() {
        Strings::reset();
        QCOMPARE((BatchNote{"x", "listing-skipped", std::nullopt, std::nullopt}.message()),
                 QString("log_batch_listing_skipped"));
        // Reinstalls the table so that any test running after this one still sees the English
        // strings.
        initTestCase();
    }
};

QTEST_GUILESS_MAIN(TestRecordsBatchNote)
#include "tst_records_batchnote.moc"
