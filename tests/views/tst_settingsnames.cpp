// The names the settings pane gives to what the engine lists, and the slow-machine note's arithmetic.
#include "ViewFixture.h"

#include "settings/SettingsNames.h"
#include "settings/SlowNotice.h"

#include "EngineTypes.h"
#include "Strings.h"

#include <cmath>
#include <limits>

// One booted fixture serves every slot, and the slots run in declaration order, so a language one
// slot applies stays for the next; each slot that switches away from English switches back before
// it ends.
class TestSettingsNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Booted once rather than per row because applyLanguage goes through this fixture's session
    // part, and the Strings::text lookups below read the language that session set.
    void initTestCase() {
        m_fixture = std::make_unique<ViewFixture>();
        m_fixture->boot();
    }
    void cleanupTestCase() { m_fixture.reset(); }

    // Expected names are the last path component: trailing slashes of any count are dropped first,
    // the root alone stays "/", and an empty path shows an em dash (U+2014) rather than nothing.
    void folderName_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("name");
        QTest::newRow("folder") << "/home/ann/Films"
                                << "Films";
        QTest::newRow("trailing slash") << "/home/ann/Films/"
                                        << "Films";
        QTest::newRow("several trailing slashes") << "/home/ann/Films//"
                                                  << "Films";
        QTest::newRow("spaces kept") << "/srv/My Videos"
                                     << "My Videos";
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("empty") << "" << QStringLiteral("\u2014");
    }
    void folderName() {
        QFETCH(QString, dir);
        QFETCH(QString, name);
        QCOMPARE(SettingsNames::folderName(dir), name);
    }

    // Only the five codes in the table have their own names; any other code falls back to
    // "English", and "FR" does too, so the lookup is case-sensitive.
    void languageName_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("fr") << "fr" << QStringLiteral("Fran\u00E7ais");
        QTest::newRow("nl") << "nl"
                            << "Nederlands";
        QTest::newRow("es") << "es" << QStringLiteral("Espa\u00F1ol");
        QTest::newRow("de") << "de"
                            << "Deutsch";
        QTest::newRow("en") << "en"
                            << "English";
        QTest::newRow("it, not in the table") << "it"
                                              << "English";
        QTest::newRow("pt, not in the table") << "pt"
                                              << "English";
        QTest::newRow("upper case is another code") << "FR"
                                                    << "English";
    }
    void languageName() {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QCOMPARE(SettingsNames::languageName(code), name);
        // Written in its own language whatever the interface's.
        QCoro::waitFor(m_fixture->model->sessionPart().applyLanguage(QStringLiteral("fr")));
        QCOMPARE(SettingsNames::languageName(code), name);
        QCoro::waitFor(m_fixture->model->sessionPart().applyLanguage(QStringLiteral("en")));
    }

    // Only the exact spellings "None" and "Built-in Browser" map to text keys; any other source is
    // title-cased word by word, a hyphen starting a new word, so "none" in lower case becomes the
    // browser name "None".
    void cookieName_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown"); // "@key": the text of that key
        QTest::newRow("none") << "None"
                              << "@cookies_source_none";
        QTest::newRow("built-in browser") << "Built-in Browser"
                                          << "@cookies_source_browser_tab";
        QTest::newRow("lower case") << "firefox"
                                    << "Firefox";
        QTest::newRow("two words") << "brave beta"
                                   << "Brave Beta";
        QTest::newRow("upper case") << "CHROMIUM"
                                    << "Chromium";
        QTest::newRow("none in lower case is a browser name") << "none"
                                                              << "None";
        QTest::newRow("after a hyphen") << "ungoogled-chromium"
                                        << "Ungoogled-Chromium";
    }
    void cookieName() {
        QFETCH(QString, source);
        QFETCH(QString, shown);
        // A leading "@" means the cell is a text key, looked up in the current language; the check
        // after it fails if the lookup handed back the key's own name instead of a text.
        const QString expected = shown.startsWith(u'@') ? Strings::text(shown.mid(1)) : shown;
        QVERIFY(!expected.startsWith(QLatin1String("cookies_source")));
        QCOMPARE(SettingsNames::cookieName(source), expected);
    }

    // Each key is the value with a prefix, unchecked against a list, except that "auto" becomes
    // "appearance_system" while its speed key keeps "speed_auto"; "system" reaches the same
    // appearance key directly.
    void appearanceAndSpeedKeys_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("appearanceKey");
        QTest::addColumn<QString>("speedKey");
        QTest::newRow("auto") << "auto"
                              << "appearance_system"
                              << "speed_auto";
        QTest::newRow("light") << "light"
                               << "appearance_light"
                               << "speed_light";
        QTest::newRow("dark") << "dark"
                              << "appearance_dark"
                              << "speed_dark";
        QTest::newRow("unknown") << "sepia"
                                 << "appearance_sepia"
                                 << "speed_sepia";
        QTest::newRow("system is not auto") << "system"
                                            << "appearance_system"
                                            << "speed_system";
    }
    void appearanceAndSpeedKeys() {
        QFETCH(QString, value);
        QFETCH(QString, appearanceKey);
        QFETCH(QString, speedKey);
        QCOMPARE(SettingsNames::appearanceKey(value), appearanceKey);
        QCOMPARE(SettingsNames::speedKey(value), speedKey);
    }

    // Work is 3600 s divided by the factor, the divisor held at 0.01 or more: 2 gives 1800 s, "30
    // min"; 0.5 gives 7200 s, "2.0 h"; 0.005 uses 0.01, 360000 s, "100.0 h". Rates take one
    // decimal with a trailing zero dropped (2.96 to "3"), and below 0.05 one significant digit
    // (0.0437 to "0.04").
    void slowNote_data() {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("work");
        QTest::newRow("2") << 2.0 << "2"
                           << "30 min";
        QTest::newRow("0.5") << 0.5 << "0.5"
                             << "2.0 h";
        QTest::newRow("50") << 50.0 << "50"
                            << "72 s";
        QTest::newRow("0.005, divisor held at 0.01") << 0.005 << "0.005"
                                                     << "100.0 h";
        QTest::newRow("0.36, one decimal") << 0.36 << "0.4"
                                           << "2.8 h";
        QTest::newRow("3.455, one decimal") << 3.455 << "3.5"
                                            << "17 min";
        QTest::newRow("2.96 rounds to a whole number") << 2.96 << "3"
                                                       << "20 min";
        QTest::newRow("0.0437, its first digit") << 0.0437 << "0.04"
                                                 << "22.9 h";
        // These two rows leave the exact rate unchecked and pin rounding at a unit's edge: 89.6 s
        // rounds to "90 s" and stays in seconds, and 89.6 min rounds to "90 min" rather than
        // turning into hours.
        QTest::newRow("89.6 s rounds to 90 s") << 3600 / 89.6 << QString() << "90 s";
        QTest::newRow("89.6 min rounds to 90 min") << 3600 / (89.6 * 60) << QString() << "90 min";
        QTest::newRow("a whole number beyond 64 bits") << 1e20 << "100000000000000000000"
                                                       << "0 s";
    }
    void slowNote() {
        QFETCH(double, factor);
        QFETCH(QString, rate);
        QFETCH(QString, work);
        if (!rate.isEmpty())
            QCOMPARE(SlowNotice::rate(factor), rate);
        // The rate reads back as the number it stands for, give or take its last digit.
        const double shown = SlowNotice::rate(factor).toDouble();
        // The allowed error matches the rounding step: 0.005 below 0.05, where one hundredth digit
        // is shown, else 0.05 for one decimal; 3.455 shown as 3.5 is off by 0.045, and 1e-9
        // absorbs floating-point error.
        QVERIFY2(std::abs(shown - factor) <= (factor < 0.05 ? 0.005 : 0.05) + 1e-9, qPrintable(rate));
        QCOMPARE(SlowNotice::work(factor), work);
        const QString example =
            Strings::text(QStringLiteral("transcribe_slow_example"), {{QStringLiteral("work"), work}});
        QVERIFY(example.contains(work));
        // The message nests two texts: the work goes into transcribe_slow_example, and that
        // example plus the rate go into msg_transcribe_slow; rebuilding both here pins the
        // composition, not just the parts.
        const QString message = SlowNotice::message(factor);
        QCOMPARE(message, Strings::text(QStringLiteral("msg_transcribe_slow"),
                                        {{QStringLiteral("rate"), SlowNotice::rate(factor)},
                                         {QStringLiteral("example"), example}}));
        QVERIFY(message.contains(SlowNotice::rate(factor)));
        QVERIFY(message.contains(work));
    }

    // In French the numbers take the decimal comma, the message included.
    void slowNoteInFrench() {
        // Under French, 12.675 shows as "12,7" and 0.5 gives "2,0 h"; the message check also shows
        // the rate is followed directly by "×".
        QCoro::waitFor(m_fixture->model->sessionPart().applyLanguage(QStringLiteral("fr")));
        QCOMPARE(Strings::language(), QStringLiteral("fr"));
        QCOMPARE(SlowNotice::rate(12.675), QStringLiteral("12,7"));
        QCOMPARE(SlowNotice::rate(0.005), QStringLiteral("0,005"));
        QCOMPARE(SlowNotice::work(0.5), QStringLiteral("2,0 h"));
        QVERIFY(SlowNotice::message(12.675).contains(QStringLiteral("12,7×")));
        QCoro::waitFor(m_fixture->model->sessionPart().applyLanguage(QStringLiteral("en")));
        // Confirms English is back, with its decimal point, before slowNoteShown and teardown.
        QCOMPARE(SlowNotice::rate(12.675), QStringLiteral("12.7"));
    }

    // The note appears only with models information, no GPU and a factor above zero that is a
    // number; a fast factor such as 50 still shows it, and when shown it carries the factor
    // unchanged.
    void slowNoteShown_data() {
        QTest::addColumn<bool>("info");
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no models information") << false << false << 2.0 << false;
        QTest::newRow("slow machine") << true << false << 0.5 << true;
        QTest::newRow("fast machine without a GPU") << true << false << 50.0 << true;
        QTest::newRow("machine with a GPU") << true << true << 0.5 << false;
        QTest::newRow("zero") << true << false << 0.0 << false;
        QTest::newRow("less than zero") << true << false << -1.0 << false;
        QTest::newRow("not a number") << true << false << std::numeric_limits<double>::quiet_NaN() << false;
    }
    void slowNoteShown() {
        QFETCH(bool, info);
        QFETCH(bool, gpu);
        QFETCH(double, factor);
        QFETCH(bool, shown);
        // Left empty when the row has no information, standing for an engine that gave no models
        // information at all.
        std::optional<ModelsInfo> models;
        if (info) {
            models = ModelsInfo{};
            models->gpu = gpu;
            models->speedFactor = factor;
        }
        const std::optional<double> note = SlowNotice::shownFor(models);
        QCOMPARE(note.has_value(), shown);
        if (shown)
            QCOMPARE(*note, factor);
    }

private:
    // Created in initTestCase and released in cleanupTestCase; every slot in between reaches the
    // model through it.
    std::unique_ptr<ViewFixture> m_fixture;
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file rather than a
// header.
QTEST_MAIN(TestSettingsNames)
#include "tst_settingsnames.moc"
