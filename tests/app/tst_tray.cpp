// The tray: the drawn mark (its shape sampled at 1x and 2x, the progress ring), the percentage label,
// the icon following progress and the palette, the context menu, and the panel driven offscreen against
// the stand-in engine.
#include "Composition.h"
#include "DownloadQueue.h"
#include "JobStates.h"
#include "ViewFixture.h"

#include "FunnelIcon.h"
#include "Tray.h"
#include "TrayPanel.h"

#include "FusionAppearance.h"
#include "Job.h"
#include "Strings.h"
#include "kit/Theme.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

#include <cmath>

namespace {

// Where a point of the mark's artwork (whose y grows downwards) lands when the mark fills `rect`: centred,
// one unit of margin per 18 of size.
QPointF artIn(const QRectF& rect, double x, double y) {
    // The margin is one eighteenth of the shorter side, so an 18 px square keeps 1 px clear on
    // every edge, which is where the corner rows of markShape_data expect alpha 0.
    const double m = std::min(rect.width(), rect.height()) / 18;
    // The artwork's box is 87 wide and 91.5 tall, and the scale fits it inside the square left
    // after the margins: for 18x18 that is min(16/87, 16/91.5) = 16/91.5 ≈ 0.175, so the height
    // fills exactly and the width is the slack side.
    const double s = std::min((rect.width() - 2 * m) / 87, (rect.height() - 2 * m) / 91.5);
    // The scaled box is centred in `rect` and the artwork's own origin (26.5, 20.5) is subtracted.
    // For 18x18, art x 70 lands at (18 − 87·0.175)/2 + 0.175·43.5 ≈ 9.0 and art y 78 lands at 1 +
    // 0.175·57.5 ≈ 11.05.
    return {rect.left() + (rect.width() - 87 * s) / 2 + s * (x - 26.5),
            rect.top() + (rect.height() - 91.5 * s) / 2 + s * (y - 20.5)};
}
// The mark alone at the tray's base size of 18 logical pixels, filling the whole icon, with no
// ring shrinking it.
QPointF artAt(double x, double y) {
    return artIn(QRectF(0, 0, 18, 18), x, y);
}

// Takes a logical point and reads the pixel under it, scaled by the image's device pixel ratio and
// truncated, so the same artwork point can be sampled at 1x and 2x. For example, (9.0, 11.05) at
// 2x reads pixel (18, 22).
int alphaAt(const QImage& image, QPointF logical) {
    const qreal r = image.devicePixelRatio();
    return qAlpha(image.pixel(int(logical.x() * r), int(logical.y() * r)));
}

// A point on the ring of a `size` icon with progress, `degrees` clockwise from the top.
QPointF ringAt(qreal size, double degrees) {
    // The ring's rectangle comes from FunnelIcon itself, so these samples follow whatever geometry
    // the icon draws with.
    const QRectF ring = FunnelIcon::ringRect(size);
    const double a = qDegreesToRadians(degrees);
    // Sine gives x and minus cosine gives y because image y grows downwards: 0° is the top centre,
    // 90° the right edge and 270° the left.
    return {ring.center().x() + ring.width() / 2 * std::sin(a),
            ring.center().y() - ring.height() / 2 * std::cos(a)};
}

// Jobs that count as running: the current download (held by the engine) and `batch` queued ones.
std::vector<std::shared_ptr<Job>> makeRunning(ViewFixture& f, int batch) {
    f.control("test.hold", {{"method", "download.start"}});
    f.enqueue(QStringLiteral("https://current.example/v"));
    std::vector<std::shared_ptr<Job>> jobs;
    for (int i = 0; i < batch; ++i) {
        // The ampersand in the title lets the menu tests check that entry texts escape it ("&&"),
        // so it is not read as a mnemonic.
        auto job = std::make_shared<Job>(QStringLiteral("https://batch.example/%1").arg(i),
                                         f.model->compositionPart().format(),
                                         QStringLiteral("Batch & video %1").arg(i), false);
        // Batch jobs are put straight into Downloading, without the engine, so their progress is
        // set by hand below.
        putInState(*job, {Job::State::Downloading, {}});
        // Each job's progress is (i+1)/10, so batch job 0 shows 10%, job 1 shows 20% and job 2
        // shows 30%, the numbers menuListsFourJobsAndQuits checks.
        job->setFraction(0.1 * (i + 1));
        jobs.push_back(job);
    }
    // The batch jobs are inserted at the front of the queue. The current download is held apart
    // from the queue, and the panel and menu list it first anyway.
    f.model->queuePart().insertJobs(0, jobs);
    return jobs;
}

} // namespace

// The tray tests fall into three groups. The first renders FunnelIcon and Tray icons to images and
// samples pixels, which relies on artIn/ringAt matching the drawing code. The second drives the
// tray menu. The third drives the TrayPanel widget against a ViewFixture model.
class TestTray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every test starts from the light appearance; the tests that switch to dark set it back to
    // light before they end.
    void initTestCase() { ViewFixture::useAppearance(false); }

    // Each row gives an artwork point and the alpha range it must have. Solid strokes must be
    // 240–255, the faded right arm 110–145, and the gap between the arms and the four margin
    // corners exactly 0.
    void markShape_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        // Each shape check runs at 1x and at 2x, so the drawing must scale with the device pixel
        // ratio rather than blur or shift.
        for (const qreal ratio : {1.0, 2.0}) {
            const QString x = ratio == 1.0 ? "1x " : "2x ";
            QTest::newRow(qPrintable(x + "stem")) << ratio << artAt(70, 78) << 240 << 255;
            QTest::newRow(qPrintable(x + "left arm")) << ratio << artAt(52, 49) << 240 << 255;
            QTest::newRow(qPrintable(x + "right arm, faded")) << ratio << artAt(88, 49) << 110 << 145;
            QTest::newRow(qPrintable(x + "arrow head")) << ratio << artAt(70, 95) << 240 << 255;
            QTest::newRow(qPrintable(x + "between the arms")) << ratio << artAt(70, 30) << 0 << 0;
            // The corner points lie 0.2 logical px in from the edges, well inside the 1 px margin
            // that artIn derives for 18 px.
            QTest::newRow(qPrintable(x + "top left")) << ratio << QPointF(0.2, 0.2) << 0 << 0;
            QTest::newRow(qPrintable(x + "top right")) << ratio << QPointF(17.8, 0.2) << 0 << 0;
            QTest::newRow(qPrintable(x + "bottom left")) << ratio << QPointF(0.2, 17.8) << 0 << 0;
            QTest::newRow(qPrintable(x + "bottom right")) << ratio << QPointF(17.8, 17.8) << 0 << 0;
        }
    }
    void markShape() {
        QFETCH(qreal, ratio);
        QFETCH(QPointF, at);
        QFETCH(int, low);
        QFETCH(int, high);
        const QImage image = FunnelIcon::image(18, ratio, Qt::black);
        // The pixel size is the logical size times the ratio, so at 2x the image is 36x36 while
        // alphaAt still takes logical points.
        QCOMPARE(image.size(), QSize(int(18 * ratio), int(18 * ratio)));
        const int alpha = alphaAt(image, at);
        // On failure the measured alpha is printed, to show how far it fell outside the range.
        QVERIFY2(alpha >= low && alpha <= high, qPrintable(QString::number(alpha)));
    }

    void markUsesTheColourGiven() {
        const QImage image = FunnelIcon::image(18, 1.0, QColor(200, 40, 10));
        // At 1x, toPoint rounds the stem point (≈9.0, 11.05) to pixel (9, 11).
        const QRgb stem = image.pixel(artAt(70, 78).toPoint());
        QCOMPARE(qAlpha(stem), 255);
        // QColor built from a QRgb ignores its alpha, so this compares only the colour; full
        // opacity is checked separately above.
        QCOMPARE(QColor(stem), QColor(200, 40, 10));
    }

    // The ring: done part full, the rest faint, from the top clockwise.
    void progressRing_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<bool>("done");
        // At 45% the done arc runs from 0° to 0.45·360 = 162°, so 90° and 150° fall inside it and
        // 175° and 270° fall in the faint remainder.
        QTest::newRow("45%: a quarter round") << 0.45 << 90.0 << true;
        QTest::newRow("45%: just before the end") << 0.45 << 150.0 << true;
        QTest::newRow("45%: just after the end") << 0.45 << 175.0 << false;
        QTest::newRow("45%: on the left") << 0.45 << 270.0 << false;
        QTest::newRow("0%: nothing done") << 0.0 << 90.0 << false;
        QTest::newRow("100%: all round") << 1.0 << 300.0 << true;
    }
    void progressRing() {
        QFETCH(double, progress);
        QFETCH(double, degrees);
        QFETCH(bool, done);
        // The ring is checked on a 48 px icon at both ratios, because the ring's stroke must land
        // on the same logical circle at each.
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage image = FunnelIcon::image(48, ratio, Qt::black, progress);
            const int alpha = alphaAt(image, ringAt(48, degrees));
            if (done)
                QVERIFY2(alpha >= 240, qPrintable(QString::number(alpha)));
            else
                QVERIFY2(alpha >= 50 && alpha <= 100, qPrintable(QString::number(alpha)));
            // The mark is still there, smaller, inside the ring.
            QVERIFY(alphaAt(image, artIn(FunnelIcon::innerRect(48), 70, 78)) >= 240);
        }
    }

    void label_data() {
        QTest::addColumn<std::optional<double>>("progress");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << std::optional<double>() << "";
        QTest::newRow("0") << std::optional<double>(0.0) << "0%";
        // The percentage is cut, not rounded: 0.4567 gives 45% and 0.999 gives 99%, so 100%
        // appears only at 1.0.
        QTest::newRow("0.4567") << std::optional<double>(0.4567) << "45%";
        QTest::newRow("0.29") << std::optional<double>(0.29) << "29%";
        QTest::newRow("0.999") << std::optional<double>(0.999) << "99%";
        QTest::newRow("1") << std::optional<double>(1.0) << "100%";
        // NaN progress shows as 0% rather than a garbled number, while no progress at all shows no
        // label.
        QTest::newRow("NaN") << std::optional<double>(std::nan("")) << "0%";
    }
    void label() {
        QFETCH(std::optional<double>, progress);
        QFETCH(QString, label);
        QCOMPARE(FunnelIcon::label(progress), label);
        // The tooltip is the program's name alone when there is no label, and otherwise the name,
        // a dash and the label.
        QCOMPARE(Tray::toolTipFor(progress), label.isEmpty() ? QString("Vamber") : "Vamber — " + label);
    }

    // The icon and tooltip follow the overall progress.
    void iconFollowsProgress() {
        ViewFixture f;
        f.boot();
        Tray tray(*f.model, QColor(0x30, 0x30, 0x30));
        QCOMPARE(tray.toolTip(), QString("Vamber"));
        // The idle image is taken before anything runs, to compare against after jobs start.
        const QImage idle = tray.icon().pixmap(QSize(48, 48)).toImage();
        const auto jobs = makeRunning(f, 1);
        jobs[0]->setFraction(0.5);
        // QTRY_VERIFY processes events while it waits, which gives the tray time to take the
        // progress change in.
        QTRY_VERIFY(tray.toolTip() != QString("Vamber"));
        // The expected label uses the queue's overall progress, not this job's 0.5, because the
        // held current download counts too.
        QCOMPARE(tray.toolTip(), "Vamber — " + FunnelIcon::label(f.model->queuePart().overallProgress()));
        const QImage running = tray.icon().pixmap(QSize(48, 48)).toImage();
        QVERIFY(running != idle);
        // The ring's track is there while something runs, not when idle.
        QCOMPARE(qAlpha(idle.pixel(ringAt(48, 270).toPoint())), 0);
        QVERIFY(qAlpha(running.pixel(ringAt(48, 270).toPoint())) > 0);
    }

    // The tray gets a mask, which hosts tint for their panel; drawn, the mark and its ring stand out on the
    // panel's colour whatever the window's appearance, and do not change when the appearance does.
    void iconContrastsWithThePanel_data() {
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<bool>("darkWindow");
        for (const bool dark : {false, true}) {
            const QString window = dark ? "dark window, " : "light window, ";
            QTest::newRow(qPrintable(window + "light panel")) << QColor(0xf0, 0xf0, 0xf0) << dark;
            QTest::newRow(qPrintable(window + "dark panel")) << QColor(0x23, 0x26, 0x29) << dark;
            QTest::newRow(qPrintable(window + "blue panel")) << QColor(0x1d, 0x4e, 0x89) << dark;
            QTest::newRow(qPrintable(window + "pale yellow panel")) << QColor(0xf6, 0xe9, 0xb0) << dark;
        }
    }
    void iconContrastsWithThePanel() {
        QFETCH(QColor, panel);
        QFETCH(bool, darkWindow);
        // The appearance is set before the fixture is built, so the model and tray start under
        // that window look.
        ViewFixture::useAppearance(darkWindow);
        ViewFixture f;
        f.boot();
        Tray tray(*f.model, panel);
        // This check expects a mask icon, since hosts tint masks for their panel. Stem, left arm
        // and head, plus a done ring point when there is progress, must each be nearly opaque and
        // reach 4.5:1 against the panel.
        const auto check = [&](const QIcon& icon, bool ring) {
            QVERIFY(icon.isMask());
            const QImage image = icon.pixmap(QSize(48, 48)).toImage();
            const QRectF mark = ring ? FunnelIcon::innerRect(48) : QRectF(0, 0, 48, 48);
            std::vector<QPointF> points{artIn(mark, 70, 78), artIn(mark, 52, 49), artIn(mark, 70, 95)};
            if (ring)
                points.push_back(ringAt(48, 20)); // the part done
            for (const QPointF& at : points) {
                const QColor ink = QColor::fromRgba(image.pixel(at.toPoint()));
                QVERIFY2(ink.alpha() >= 200, qPrintable(QString::number(ink.alpha())));
                QVERIFY2(Theme::contrast(ink, panel) >= 4.5,
                         qPrintable(QString("%1 on %2: %3")
                                        .arg(ink.name(), panel.name())
                                        .arg(Theme::contrast(ink, panel))));
            }
        };
        check(tray.icon(), false);
        const auto jobs = makeRunning(f, 1);
        jobs[0]->setFraction(0.5);
        QTRY_VERIFY(tray.toolTip() != QString("Vamber"));
        check(tray.icon(), true);
        // The window's appearance changes; the panel did not.
        const QImage before = tray.icon().pixmap(QSize(48, 48)).toImage();
        ViewFixture::useAppearance(!darkWindow);
        // The events are processed so that the appearance change reaches the tray before its icon
        // is compared.
        QCoreApplication::processEvents();
        QCOMPARE(tray.icon().pixmap(QSize(48, 48)).toImage(), before);
        // The static drawIcon, called directly with the same panel colour, must meet the same
        // contrast.
        check(Tray::drawIcon(0.5, panel), true);
        // This puts back the light appearance that every other test expects.
        ViewFixture::useAppearance(false);
    }

    // The panel's colour is only guessed (an XEmbed tray paints its own); guessed light or dark, the mark
    // and the ring's done part read at 3:1 on a dark and on a light panel, at the sizes trays use.
    void iconReadsOnAnyPanel_data() {
        QTest::addColumn<QColor>("guess");
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<int>("size");
        // The tray is tested with each guessed panel colour on each real panel colour, at 16, 22
        // and 48 px: 2·2·3 = 12 rows, including guesses that are wrong.
        for (const QColor guess : {QColor(0xef, 0xef, 0xef), QColor(0x23, 0x26, 0x29)}) {
            for (const QColor panel : {QColor(0x20, 0x20, 0x20), QColor(0xf4, 0xf4, 0xf4)}) {
                for (const int size : {16, 22, 48})
                    QTest::newRow(qPrintable(
                        QString("guessed %1, on %2, %3 px").arg(guess.name(), panel.name()).arg(size)))
                        << guess << panel << size;
            }
        }
    }
    void iconReadsOnAnyPanel() {
        QFETCH(QColor, guess);
        QFETCH(QColor, panel);
        QFETCH(int, size);
        // Each row is checked idle and at 45%, since the ring changes the mark's size and adds
        // strokes that must read too.
        for (const std::optional<double> progress : {std::optional<double>(), std::optional<double>(0.45)}) {
            QImage shown(size, size, QImage::Format_RGB32);
            shown.fill(panel);
            {
                QPainter p(&shown);
                // The icon is composited at ratio 1.0 onto an opaque image filled with the real
                // panel colour, which is what the user would see.
                p.drawPixmap(0, 0, Tray::drawIcon(progress, guess).pixmap(QSize(size, size), 1.0));
            }
            const auto reads = [&](QPoint at) {
                // A pixel reads if it lies inside the image and its composited colour reaches 3:1
                // against the real panel.
                return shown.rect().contains(at) && Theme::contrast(QColor(shown.pixel(at)), panel) >= 3.0;
            };
            // As many pixels stand out as the plain mark covers: the outline of a hidden mark does.
            const QImage plain = FunnelIcon::image(size, 1.0, Qt::black, progress);
            int covered = 0;
            int standOut = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    covered += qAlpha(plain.pixel(x, y)) >= 128;
                    standOut += reads(QPoint(x, y));
                }
            }
            // The check passes only if at least as many pixels stand out as the plain mark covers,
            // so an outline around an ink that vanishes on the panel still counts.
            QVERIFY2(covered > 0 && standOut >= covered,
                     qPrintable(QString("%1 of %2 pixels").arg(standOut).arg(covered)));
            // The stem, the left arm and the head each have a pixel that reads within a stroke's width.
            const QRectF mark = progress ? FunnelIcon::innerRect(size) : QRectF(0, 0, size, size);
            std::vector<QPointF> places{artIn(mark, 70, 78), artIn(mark, 52, 49), artIn(mark, 70, 95)};
            if (progress) {
                // All three ring angles lie before the 162° where 45% ends, so they sample the
                // done part.
                for (const double degrees : {20.0, 90.0, 150.0})
                    places.push_back(ringAt(size, degrees));
            }
            // The search radius is the ring's stroke width rounded to whole pixels, at least 1, so
            // the search covers a square of side 2·reach+1 around each place.
            const int reach = std::max(1, int(std::lround(FunnelIcon::ringWidth(size))));
            for (const QPointF& place : places) {
                bool found = false;
                for (int dy = -reach; dy <= reach && !found; ++dy) {
                    for (int dx = -reach; dx <= reach && !found; ++dx)
                        found = reads(place.toPoint() + QPoint(dx, dy));
                }
                QVERIFY2(found,
                         qPrintable(QString("nothing reads near %1,%2").arg(place.x()).arg(place.y())));
            }
        }
    }

    // Progress while the menu is open updates its entries in place: the same actions, the highlighted one
    // still highlighted, the keyboard still moving through them.
    void menuEntriesSurviveProgress() {
        ViewFixture f;
        f.boot();
        Tray tray(*f.model, Qt::black);
        const auto jobs = makeRunning(f, 2);
        QMenu* menu = tray.menu();
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // QPointer entries turn null if an action is deleted, which reveals whether the menu
        // rebuilt its entries rather than updating them.
        QList<QPointer<QAction>> before;
        for (QAction* a : menu->actions())
            before << a;
        QAction* paste = menu->findChild<QAction*>("menu_paste");
        QVERIFY(paste);
        menu->setActiveAction(paste);
        for (int step = 1; step <= 5; ++step) {
            // The five steps set the first batch job to 25%, 40%, 55%, 70% and finally 85%, the
            // value its entry text is checked for.
            jobs[0]->setFraction(0.1 + 0.15 * step);
            // activityChanged is emitted by hand so the open menu is told to refresh on every
            // step.
            Q_EMIT f.model->queuePart().activityChanged();
            QCoreApplication::processEvents();
        }
        QCOMPARE(menu->actions().size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            QVERIFY2(!before[i].isNull(), "an entry was destroyed");
            // The same action pointers in the same order prove the entries were updated in place.
            QCOMPARE(menu->actions()[i], before[i].data());
        }
        QCOMPARE(menu->activeAction(), paste);
        QStringList texts;
        for (QAction* a : menu->actions()) {
            if (a->objectName() == "trayJob" && a->isVisible())
                texts << a->text();
        }
        // The menu text doubles the title's ampersand, so it is shown literally rather than taken
        // as a mnemonic.
        QVERIFY2(texts.contains("Batch && video 0 — 85%"), qPrintable(texts.join(" | ")));
        // Up from the paste entry is the open entry.
        QTest::keyClick(menu, Qt::Key_Up);
        QCOMPARE(menu->activeAction()->objectName(), QString("button_open_group"));
        jobs[0]->setFraction(0.95);
        // No events are processed after this update, so the highlight must survive the refresh
        // itself.
        Q_EMIT f.model->queuePart().activityChanged();
        QCOMPARE(menu->activeAction()->objectName(), QString("button_open_group"));
        menu->hide();
    }

    // The paste entry's symbol reads on the menu as its text does, highlighted or not, in both looks:
    // the pixels it paints stand at 3:1 against the entry's ground.
    void pasteSymbolReadsOnTheMenu_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("highlighted");
        for (const bool dark : {false, true}) {
            for (const bool highlighted : {false, true})
                QTest::newRow(qPrintable(
                    QString("%1%2").arg(dark ? "dark" : "light", highlighted ? ", highlighted" : "")))
                    << dark << highlighted;
        }
    }
    void pasteSymbolReadsOnTheMenu() {
        QFETCH(bool, dark);
        QFETCH(bool, highlighted);
        ViewFixture::useAppearance(dark);
        // The guard puts back the light appearance even when a QVERIFY returns early.
        const auto lightAgain = qScopeGuard([] { ViewFixture::useAppearance(false); });
        ViewFixture f;
        f.boot();
        Tray tray(*f.model, Qt::black);
        QMenu* menu = tray.menu();
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction* paste = menu->findChild<QAction*>("menu_paste");
        QVERIFY(paste);
        if (highlighted)
            menu->setActiveAction(paste);
        QCoreApplication::processEvents();
        const QRect entry = menu->actionGeometry(paste);
        // The entry is grabbed with its symbol, converted to opaque RGB so that pixels compare
        // exactly.
        const QImage with = menu->grab(entry).toImage().convertToFormat(QImage::Format_RGB32);
        // The same entry with a blank symbol of the same size: what differs is the symbol.
        const QIcon symbol = paste->icon();
        // The blank takes the symbol's first listed size, or 16x16 if the icon lists none, so the
        // entry's layout does not move.
        QPixmap blank(symbol.availableSizes().value(0, QSize(16, 16)));
        blank.fill(Qt::transparent);
        paste->setIcon(QIcon(blank));
        QCoreApplication::processEvents();
        const QImage without = menu->grab(entry).toImage().convertToFormat(QImage::Format_RGB32);
        paste->setIcon(symbol);
        menu->hide();
        // The entry's ground is sampled 3 px in from its right edge at mid-height, a spot taken to
        // hold neither symbol nor text.
        const QColor ground(without.pixel(without.width() - 3, without.height() / 2));
        // The best contrast starts at 1, the lowest ratio possible, so a symbol that paints
        // nothing fails the 3:1 check.
        double best = 1;
        int painted = 0;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                // Only the pixels that change with the symbol are counted, which leaves out the
                // entry's text and background.
                if (with.pixel(x, y) == without.pixel(x, y))
                    continue;
                ++painted;
                best = std::max(best, Theme::contrast(QColor(with.pixel(x, y)), ground));
            }
        }
        // More than 20 changed pixels are needed, so a stray pixel cannot pass for a drawn symbol.
        QVERIFY2(painted > 20, qPrintable(QString::number(painted)));
        QVERIFY2(best >= 3.0, qPrintable(QString("%1 on %2").arg(best, 0, 'f', 2).arg(ground.name())));
    }

    void menuListsFourJobsAndQuits() {
        ViewFixture f;
        f.boot();
        Tray tray(*f.model, Qt::black);
        // The current download plus five batch jobs makes six running, more than the four the menu
        // shows.
        makeRunning(f, 5);
        QSignalSpy quit(&tray, &Tray::quitRequested);
        QSignalSpy open(&tray, &Tray::openWindowRequested);
        // Emitting aboutToShow builds the entries without opening the menu on screen.
        Q_EMIT tray.menu()->aboutToShow();
        QStringList jobs;
        QStringList names;
        for (QAction* a : tray.menu()->actions()) {
            // Separators and hidden entries are skipped; entries with no job to show are expected
            // to be hidden rather than gone.
            if (a->isSeparator() || !a->isVisible())
                continue;
            names << a->objectName();
            if (a->objectName() == "trayJob") {
                jobs << a->text();
                // Job entries are shown but disabled, so they cannot be triggered.
                QVERIFY(!a->isEnabled());
            }
        }
        QCOMPARE(names, QStringList({"button_open_group", "menu_paste", "trayJob", "trayJob", "trayJob",
                                     "trayJob", "menu_quit"}));
        QCOMPARE(jobs.size(), 4);
        QVERIFY(jobs[0].startsWith("https://current.example/v — "));
        // The second job entry is batch job 0 at 10%, and the fourth is batch job 2 at 30%; batch
        // jobs 3 and 4 do not make the four.
        QCOMPARE(jobs[1], QString("Batch && video 0 — 10%"));
        QCOMPARE(jobs[3], QString("Batch && video 2 — 30%"));
        for (QAction* a : tray.menu()->actions()) {
            if (a->objectName() == "menu_quit")
                a->trigger();
            if (a->objectName() == "button_open_group")
                a->trigger();
        }
        QCOMPARE(quit.size(), 1);
        QCOMPARE(open.size(), 1);
        // The panel's quit goes the same way.
        tray.panel()->findChild<QPushButton*>("menu_quit")->click();
        QCOMPARE(quit.size(), 2);
    }

    void panelEmpty() {
        ViewFixture f;
        f.boot();
        TrayPanel panel(*f.model);
        panel.show();
        // The panel has a fixed width, the class constant, even when empty.
        QCOMPARE(panel.width(), TrayPanel::panelWidth);
        QVERIFY(panel.findChild<QLabel*>("status_ready")->isVisible());
        QCOMPARE(panel.findChild<QLabel*>("status_ready")->text(), Strings::text("status_ready"));
        QCOMPARE(panel.shownJobs(), 0);
        int visibleDividers = 0;
        for (QFrame* d : panel.findChildren<QFrame*>("divider"))
            visibleDividers += d->isVisible();
        // With no jobs only one divider shows; none sits before the ready text.
        QCOMPARE(visibleDividers, 1); // none before the ready text
        // The download button starts disabled because the address field is empty.
        QVERIFY(!panel.findChild<QPushButton*>("button_download")->isEnabled());
        QCOMPARE(panel.findChild<QPushButton*>("menu_quit")->text(),
                 Strings::text("menu_quit", {{"app", "Vamber"}}));
    }

    void panelListsAtMostFourJobsCurrentFirst() {
        ViewFixture f;
        f.boot();
        TrayPanel panel(*f.model);
        panel.show();
        const auto jobs = makeRunning(f, 5);
        // QTRY_COMPARE waits for the panel to take in the inserted jobs; it shows four of the six.
        QTRY_COMPARE(panel.shownJobs(), 4);
        QVERIFY(!panel.findChild<QLabel*>("status_ready")->isVisible());
        QList<QWidget*> boxes;
        for (QWidget* box : panel.findChildren<QWidget*>("trayJob")) {
            if (box->isVisible())
                boxes << box;
        }
        QCOMPARE(boxes.size(), 4);
        // The current download has no title, so its box shows the address.
        QCOMPARE(boxes[0]->findChild<QLabel*>()->text(), QString("https://current.example/v"));
        QCOMPARE(boxes[1]->findChild<QLabel*>()->text(), QString("Batch & video 0"));
        // The bars count in thousandths: batch job 0 at 0.1 shows 100, and 0.75 shows 750 below.
        QCOMPARE(boxes[1]->findChild<QProgressBar*>()->value(), 100);
        // A job's progress shows as it comes.
        jobs[0]->setFraction(0.75);
        // No wait is needed here: the bar follows the job's progress at once.
        QCOMPARE(boxes[1]->findChild<QProgressBar*>()->value(), 750);
        // Jobs that end leave the list.
        for (const auto& job : jobs)
            putInState(*job, {Job::State::Done, {}});
        // Only the held current download is left running once every batch job is Done.
        QTRY_COMPARE(panel.shownJobs(), 1);
    }

    void panelSendTrimsAndClears_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        // An empty `sent` means the row must send nothing at all.
        QTest::addColumn<QString>("sent"); // "" for nothing
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("address with blanks, button")
            << "  https://x.example/a \t" << true << "https://x.example/a" << false;
        QTest::newRow("address, Return") << "https://x.example/b" << true << "https://x.example/b" << true;
        QTest::newRow("spaces only, button") << "   \t " << false << "" << false;
        QTest::newRow("spaces only, Return") << "   \t " << false << "" << true;
    }
    void panelSendTrimsAndClears() {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        QFETCH(QString, sent);
        QFETCH(bool, byReturn);
        ViewFixture f;
        f.startEngine();
        // askWhereToSave is on so that a download the user starts asks for a file name; that is
        // how the panel's send is told apart from a batch enqueue.
        f.scriptSettings({{"askWhereToSave", true}});
        f.boot();
        // The engine holds download.start, so the started request can be observed while it stays
        // unanswered.
        f.control("test.hold", {{"method", "download.start"}});
        f.fakes.fileDialogs.saveAnswer = f.path("out/chosen.mp4");
        TrayPanel panel(*f.model);
        panel.show();
        auto* field = panel.findChild<QLineEdit*>("placeholder_url");
        auto* button = panel.findChild<QPushButton*>("button_download");
        QCOMPARE(field->placeholderText(), Strings::text("placeholder_url"));
        field->setText(typed);
        // The button follows the trimmed text, so blanks alone leave it disabled.
        QCOMPARE(button->isEnabled(), enabled);
        if (byReturn)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(button, Qt::LeftButton);
        if (sent.isEmpty()) {
            // A blank entry is neither sent nor cleared, and no save dialog is opened.
            QCOMPARE(field->text(), typed);
            QVERIFY(!f.model->queuePart().currentDownload());
            QVERIFY(f.fakes.fileDialogs.calls.isEmpty());
            return;
        }
        QCOMPARE(field->text(), QString());
        QVERIFY(!button->isEnabled());
        QVERIFY(f.waitForRequests("download.start", 1));
        QCOMPARE(f.requestsOf("download.start")[0].params["url"].toString(), sent);
        // Exactly one save dialog shows that the address went in as the user's own download.
        QCOMPARE(f.fakes.fileDialogs.calls.size(), 1); // handed over as the user's own download
    }

    void panelPasteSendsAtOnce() {
        ViewFixture f;
        f.boot();
        f.control("test.hold", {{"method", "download.start"}});
        TrayPanel panel(*f.model);
        panel.show();
        auto* field = panel.findChild<QLineEdit*>("placeholder_url");
        // Clearing the clipboard checks the case with nothing to paste: the field keeps its text
        // and nothing starts.
        f.fakes.clipboard.clear();
        field->setText("kept");
        panel.findChild<QPushButton*>("menu_paste")->click();
        QCOMPARE(field->text(), QString("kept")); // no text on the clipboard: nothing
        QVERIFY(!f.model->queuePart().currentDownload());

        // The surrounding space and the newline are trimmed before the address is sent.
        f.fakes.clipboard.copy(" https://paste.example/v\n");
        panel.findChild<QPushButton*>("menu_paste")->click();
        QCOMPARE(field->text(), QString());
        QVERIFY(f.waitForRequests("download.start", 1));
        QCOMPARE(f.requestsOf("download.start")[0].params["url"].toString(),
                 QString("https://paste.example/v"));
    }

    void panelOpenAndQuit() {
        ViewFixture f;
        // The fixture is not booted here; open and quit only raise the panel's signals.
        TrayPanel panel(*f.model);
        panel.show();
        QSignalSpy open(&panel, &TrayPanel::openWindowRequested);
        QSignalSpy quit(&panel, &TrayPanel::quitRequested);
        panel.findChild<QPushButton*>("button_open_group")->click();
        QCOMPARE(open.size(), 1);
        // Opening the window also hides the panel, so it is shown again before quit is clicked.
        QVERIFY(!panel.isVisible());
        panel.show();
        panel.findChild<QPushButton*>("menu_quit")->click();
        QCOMPARE(quit.size(), 1);
        // Quit raises only quitRequested, never openWindowRequested.
        QCOMPARE(open.size(), 1);
    }

    // The panel stays on the screen wherever it is asked for.
    void panelPopsUpWithinTheScreen() {
        ViewFixture f;
        TrayPanel panel(*f.model);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The anchors are the screen's extreme corners and its centre; the panel must move or flip
        // to stay inside.
        for (const QPoint anchor : {screen.topLeft(), screen.bottomRight(), screen.center()}) {
            panel.popUpAt(anchor);
            QVERIFY(panel.isVisible());
            // frameGeometry includes any window frame, so the whole panel must lie within the
            // screen's available area.
            QVERIFY2(screen.contains(panel.frameGeometry()),
                     qPrintable(QString("%1,%2").arg(anchor.x()).arg(anchor.y())));
            panel.hide();
        }
    }
};

// QTEST_MAIN builds a full QApplication, which the widget, menu and grab tests need.
QTEST_MAIN(TestTray)
#include "tst_tray.moc"
