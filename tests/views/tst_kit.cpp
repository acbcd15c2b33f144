// The shared layout pieces and the look: margins, cards, the empty notice, the segmented bar, the colours,
// the font roles, the icon table, and texts that follow the language.
#include "ViewFixture.h"

#include "kit/Card.h"
#include "kit/EmptyNotice.h"
#include "kit/FocusRing.h"
#include "kit/Icons.h"
#include "kit/LinkButton.h"
#include "kit/PaneContent.h"
#include "kit/SegmentedBar.h"
#include "kit/TextStyle.h"
#include "kit/TextsFollow.h"
#include "kit/Theme.h"

#include "Strings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

// Qt Test runs each private slot as one test, and a slot ending in _data fills the rows of the
// slot with the same name. initTestCase runs once before all of them, and every test that switches
// to the dark look switches back to the light one at its end.
class TestKit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The icons are installed once so that the empty notice, the icon table and the tinting tests
    // can resolve symbols. The light look set here is the baseline that the dark-look tests return
    // to.
    void initTestCase() {
        Icons::install();
        ViewFixture::useAppearance(false);
    }

    // The focus ring keeps clear of the control's text, also where the control has no frame and its text
    // comes to its edges (a field drawn on a box of its own, a link, a check box).
    void focusRingKeepsClearOfText_data() {
        // The body branches on this string. "frameless", "frameless-transparent" and "framed" all
        // start with "frame" and build a line edit, the "transparent" ending adds the see-through
        // style sheet, and only "framed" gets a frame, so new rows must keep these affixes.
        QTest::addColumn<QString>("kind");
        QTest::newRow("field without a frame") << "frameless";
        QTest::newRow("field without a frame, on a box of its own") << "frameless-transparent";
        QTest::newRow("field with a frame") << "framed";
        QTest::newRow("link button") << "link";
        QTest::newRow("check box") << "check";
    }
    // The text's pixels are found by comparing grabs taken with and without the text. Focus then
    // arrives by Tab from the field before the control, and the narrowest of the four gaps between
    // the ring's inner edge and the text's box must reach FocusRing::clearance.
    void focusRingKeepsClearOfText() {
        QFETCH(QString, kind);
        FocusRing::install();
        const QString text = QStringLiteral("Alle auswählen");
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(30, 30, 30, 30);
        // This field gives the Tab key a starting point, so the control under test gets its focus
        // from the keyboard.
        auto* before = new QLineEdit;
        column->addWidget(before);
        QWidget* control = nullptr;
        std::function<void(const QString&)> setText;
        if (kind.startsWith("frame")) {
            auto* field = new QLineEdit;
            field->setFrame(kind == "framed");
            if (kind.endsWith("transparent"))
                field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
            // A line edit draws its placeholder only while it is empty, so setting the placeholder
            // shows or removes the text without typing into the field.
            setText = [field](const QString& t) { field->setPlaceholderText(t); };
            control = field;
        } else if (kind == "link") {
            auto* link = new LinkButton(QStringLiteral("selectAll"));
            setText = [link](const QString& t) { link->setText(t); };
            control = link;
        } else {
            auto* box = new QCheckBox;
            setText = [box](const QString& t) { box->setText(t); };
            control = box;
        }
        setText(text);
        // Left alignment keeps the control at its own width instead of the column's, which brings
        // its edges close to its text, the case the ring must cope with.
        column->addWidget(control, 0, Qt::AlignLeft);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // The text's own pixels: what changes when the text goes.
        const QImage with = control->grab().toImage();
        setText(QString());
        const QImage without = control->grab().toImage();
        // The text is put back before focus moves, so the ring is measured around the text as it
        // is shown.
        setText(text);
        // This is the bounding box of every pixel that differs between the two grabs; differences
        // from x 5 to 60, for example, give a width of 56, which passes the check that some text
        // was drawn.
        QRect glyphs;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) != without.pixel(x, y))
                    glyphs |= QRect(x, y, 1, 1);
            }
        }
        QVERIFY(glyphs.width() > 20);
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_COMPARE(FocusRing::around(), control);
        auto* ring = host.findChild<QWidget*>(QStringLiteral("focusRing"));
        QVERIFY(ring);
        // The ring is a widget of its own under some parent, so its geometry is mapped into the
        // control's coordinates, where the glyph box lives.
        const QRect outer(control->mapFrom(ring->parentWidget(), ring->geometry().topLeft()), ring->size());
        const QRect inner =
            outer.adjusted(FocusRing::width, FocusRing::width, -FocusRing::width, -FocusRing::width);
        // Each term is the room on one side, and a negative value means the text reaches past the
        // ring's inner edge. With an inner left edge of 2 and glyphs starting at 6, that side
        // gives 4.
        const int clear = std::min({glyphs.left() - inner.left(), inner.right() - glyphs.right(),
                                    glyphs.top() - inner.top(), inner.bottom() - glyphs.bottom()});
        QVERIFY2(clear >= FocusRing::clearance,
                 qPrintable(QStringLiteral("%1 px between the ring %2 and the text %3")
                                .arg(clear)
                                .arg(QDebug::toString(inner), QDebug::toString(glyphs))));
        // Around a link or a check box's text the ring alone shows the focus: the style draws no mark of
        // its own against the letters.
        if (kind == "link" || kind == "check") {
            // The focused grab is compared with the unfocused grab of the same text, in a band 3
            // pixels around the glyphs that is clamped to the image and leaves out the glyph box
            // itself. Any pixel that changes there counts as a mark the style drew.
            const QImage focused = control->grab().toImage();
            const QRect band = glyphs.adjusted(-3, -3, 3, 3) & focused.rect();
            int marked = 0;
            for (int y = band.top(); y <= band.bottom(); ++y) {
                for (int x = band.left(); x <= band.right(); ++x)
                    marked += !glyphs.contains(x, y) && focused.pixel(x, y) != with.pixel(x, y);
            }
            QCOMPARE(marked, 0);
        }
    }

    void paneContentMargins_data() {
        QTest::addColumn<bool>("expanding");
        QTest::newRow("fixed column is centred") << false;
        QTest::newRow("expanding column fills") << true;
    }
    // The column must sit 24 pixels from each side. An expanding column fills the height less 20
    // pixels at the top and bottom, while a fixed one keeps its 100 pixels and is centred, with 1
    // pixel of rounding allowed.
    void paneContentMargins() {
        QFETCH(bool, expanding);
        auto* column = new QWidget;
        column->setMinimumHeight(100);
        column->setSizePolicy(QSizePolicy::Preferred,
                              expanding ? QSizePolicy::Expanding : QSizePolicy::Fixed);
        std::unique_ptr<QWidget> pane(paneContent(column));
        pane->resize(600, 500);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        const QRect at = column->geometry();
        QCOMPARE(at.left(), 24);
        // right() is left plus width minus 1, hence the extra 1 when the right margin is measured.
        QCOMPARE(pane->width() - at.right() - 1, 24);
        if (expanding) {
            QCOMPARE(at.top(), 20);
            QCOMPARE(pane->height() - at.bottom() - 1, 20);
        } else {
            QCOMPARE(at.height(), 100);
            QVERIFY(qAbs(at.center().y() - pane->rect().center().y()) <= 1);
        }
    }

    void cardPaddingAndWidth_data() {
        QTest::addColumn<int>("padding");
        QTest::newRow("none") << 0;
        QTest::newRow("ordinary") << 14;
        QTest::newRow("steps") << 16;
    }
    // The card spans the whole host width because the layout has no margins. The content sits at
    // (padding, padding), and the card's height adds the padding above and below.
    void cardPaddingAndWidth() {
        QFETCH(int, padding);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* content = new QLabel(QStringLiteral("short"));
        Card* box = card(content, padding);
        layout->addWidget(box);
        // The stretch takes the spare height, so the card keeps its natural height and the height
        // check is exact.
        layout->addStretch();
        host.resize(500, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(box->width(), 500); // the full width, however short the content
        QCOMPARE(content->geometry().topLeft(), QPoint(padding, padding));
        QCOMPARE(box->height(), content->height() + 2 * padding);
    }

    // The dark look is used because there both the fill and the border are lighter than the
    // window. The samples are the top edge at (100,0), the bottom edge at (100,79) and the left
    // and right edges at row 40.
    void cardBorderStaysInside() {
        // The hairline is drawn inside the edge: the outermost pixels of a side carry the border colour.
        ViewFixture::useAppearance(true);
        Card box(14);
        box.resize(200, 80);
        const QImage image = box.grab().toImage();
        const QColor outside = image.pixelColor(0, 0); // beyond the rounded corner: the window
        const QColor mid = image.pixelColor(100, 40);
        const QColor edge = image.pixelColor(100, 0);
        // In the dark look the fill lightens the window a little, the border more.
        QVERIFY2(mid.lightness() > outside.lightness(), "the card is filled");
        QVERIFY2(edge.lightness() > mid.lightness(), "the top edge carries the border");
        QCOMPARE(image.pixelColor(100, 79).rgb(), edge.rgb());
        QCOMPARE(image.pixelColor(199, 40).rgb(), image.pixelColor(0, 40).rgb());
        ViewFixture::useAppearance(false);
    }

    // There are three cases: no optional, which gives no detail label; an empty string, which
    // still gets a label; and a real text.
    void emptyNoticeParts_data() {
        QTest::addColumn<bool>("hasDetail");
        QTest::addColumn<QString>("detail");
        QTest::newRow("no detail") << false << QString();
        QTest::newRow("empty detail still laid out") << true << QString();
        QTest::newRow("detail") << true << QStringLiteral("Drop files here.");
    }
    void emptyNoticeParts() {
        QFETCH(bool, hasDetail);
        QFETCH(QString, detail);
        EmptyNotice notice(QStringLiteral("Nothing <b>here</b>"), QStringLiteral("text.quote"),
                           hasDetail ? std::optional(detail) : std::nullopt);
        QCOMPARE(notice.titleLabel()->text(), QStringLiteral("Nothing <b>here</b>"));
        // The plain-text format means the "<b>" is shown as written and not rendered as bold.
        QCOMPARE(notice.titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(notice.detailLabel() != nullptr, hasDetail);
        if (hasDetail)
            QCOMPARE(notice.detailLabel()->text(), detail);
        QVERIFY(!notice.iconLabel()->pixmap().isNull());
    }

    void emptyNoticeLongDetailWrapsUncut() {
        // 120 repeated words force the detail to wrap over several lines inside its width limit.
        const QString detail = QStringLiteral("word ").repeated(120).trimmed();
        const QString title =
            QStringLiteral("A title that is quite long and is never limited in its width at all");
        EmptyNotice notice(title, QStringLiteral("arrow.down.circle"), detail);
        notice.resize(900, 600);
        notice.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notice));
        QLabel* label = notice.detailLabel();
        // The label must come within 10 pixels of detailWidth without going past it, and its
        // height must hold all of its wrapped lines.
        QVERIFY(label->width() <= EmptyNotice::detailWidth);
        QVERIFY(label->width() > EmptyNotice::detailWidth - 10);
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(label->height() > 3 * label->fontMetrics().height()); // several lines
        QVERIFY(qAbs(label->geometry().center().x() - notice.rect().center().x()) <= 1);
        QVERIFY(notice.titleLabel()->width() >= notice.titleLabel()->fontMetrics().horizontalAdvance(title));
        // The content is centred in the height: the space above the icon equals the space below the detail.
        const int above = notice.iconLabel()->geometry().top();
        // bottom() is the last pixel row, which leaves "below" off by one; the 2-pixel tolerance
        // covers that and rounding.
        const int below = notice.height() - label->geometry().bottom();
        QVERIFY2(qAbs(above - below) <= 2, qPrintable(QStringLiteral("%1 vs %2").arg(above).arg(below)));
    }

    // Selecting a value that is not in the list selects no segment. A click on the already
    // selected segment emits picked again, while setSelection changes the selection without
    // emitting picked.
    void segmentedBarClicks() {
        SegmentedBar bar;
        const QList<QVariant> values{QStringLiteral("all"), QStringLiteral("video"), QStringLiteral("audio")};
        bar.setValues(values, [](const QVariant& v) { return v.toString().toUpper(); });
        bar.setSelection(QStringLiteral("nowhere"));
        bar.resize(300, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        auto selected = [&] {
            QStringList out;
            for (const QVariant& v : values) {
                // The cast assumes each segment returned by the bar is a SegmentButton, which
                // carries the selected flag.
                if (static_cast<SegmentButton*>(bar.segment(v))->isSelected())
                    out << v.toString();
            }
            return out;
        };
        QCOMPARE(selected(), QStringList());
        QCOMPARE(bar.segment(QStringLiteral("video"))->text(), QStringLiteral("VIDEO"));
        QCOMPARE(bar.findChild<QAbstractButton*>(QStringLiteral("segment_audio")),
                 bar.segment(QStringLiteral("audio")));

        QSignalSpy picked(&bar, &SegmentedBar::picked);
        QTest::mouseClick(bar.segment(QStringLiteral("audio")), Qt::LeftButton);
        QCOMPARE(selected(), QStringList{QStringLiteral("audio")});
        QTest::mouseClick(bar.segment(QStringLiteral("audio")), Qt::LeftButton); // again: written again
        QCOMPARE(picked.size(), 2);
        QCOMPARE(picked.at(1).at(0).toString(), QStringLiteral("audio"));
        bar.setSelection(QStringLiteral("all")); // the owner's model moved
        QCOMPARE(selected(), QStringList{QStringLiteral("all")});
        QCOMPARE(picked.size(), 2);
    }

    // At 240 pixels the short labels keep their whole size hint and only the long one is elided.
    // The first segment starts 3 pixels in, and equal heights show the long label stayed on one
    // line and did not wrap.
    void segmentedBarEqualWidthsAndElision() {
        SegmentedBar bar;
        bar.setValues({1, 2, 3}, [](const QVariant& v) {
            return v.toInt() == 2 ? QStringLiteral("a very long label that cannot fit in a third")
                                  : QStringLiteral("x");
        });
        bar.resize(240, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Too narrow for equal shares: the short labels keep their whole text, the long one is elided.
        QVERIFY(bar.segment(1)->width() >= bar.segment(1)->sizeHint().width());
        QVERIFY(bar.segment(3)->width() >= bar.segment(3)->sizeHint().width());
        QVERIFY(bar.segment(2)->width() < bar.segment(2)->sizeHint().width());
        QCOMPARE(bar.segment(1)->geometry().left(), 3);
        QCOMPARE(bar.segment(2)->height(), bar.segment(1)->height()); // one line
    }

    // Too narrow for equal segments, each takes the width its label needs and none is cut; wide enough,
    // they are equal again.
    void segmentedBarFitsLongLabels() {
        SegmentedBar bar;
        const QStringList labels{"Tout",      "Vidéos",  "Audio",     "Formats courts",
                                 "Playlists", "Chaînes", "Miniatures"};
        bar.setValues({0, 1, 2, 3, 4, 5, 6}, [&labels](const QVariant& v) { return labels[v.toInt()]; });
        int needed = 0;
        for (int i = 0; i < labels.size(); ++i)
            needed += bar.segment(i)->sizeHint().width();
        // This is the summed label hints plus a small surplus, which is enough only if each
        // segment gets the width its own label needs.
        const int narrow = needed + 6 + 2 * 6 + 40;
        bar.resize(narrow, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        for (int i = 0; i < labels.size(); ++i)
            QVERIFY2(bar.segment(i)->width() >= bar.segment(i)->sizeHint().width(), qPrintable(labels[i]));
        bar.resize(2000, 30);
        QCoreApplication::processEvents();
        // At 2000 pixels "Formats courts" and "Tout" must be within 1 pixel of each other, so the
        // shares are equal again.
        QVERIFY(qAbs(bar.segment(3)->width() - bar.segment(0)->width()) <= 1);
    }

    void segmentedBarEmpty() {
        SegmentedBar bar;
        // With no values there is nothing to label, so the empty label function goes unused.
        bar.setValues({}, {});
        QCOMPARE(bar.sizeHint(), QSize(6, 6));
    }

    // Primary ink must be dark on light and light on dark, and disabled text must differ in
    // lightness from active text by more than 60. Alpha must fall from Primary to Quaternary, and
    // the card fill must be fainter than its border.
    void themeFollowsAppearance() {
        const QPalette light = FusionAppearance::lightPalette();
        const QPalette dark = FusionAppearance::darkPalette();
        QVERIFY(!Theme::isDark(light));
        QVERIFY(Theme::isDark(dark));
        QVERIFY(Theme::ink(Theme::Ink::Primary, light).lightness() < 80);
        QVERIFY(Theme::ink(Theme::Ink::Primary, dark).lightness() > 180);
        // A disabled control reads differently from an enabled one in both appearances.
        for (const QPalette& p : {light, dark}) {
            for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
                QVERIFY(qAbs(p.color(QPalette::Disabled, role).lightness() -
                             p.color(QPalette::Active, role).lightness()) > 60);
        }
        // The hierarchy fades: each level is fainter than the one above it.
        for (const QPalette& p : {light, dark}) {
            QVERIFY(Theme::ink(Theme::Ink::Secondary, p).alphaF() <
                    Theme::ink(Theme::Ink::Primary, p).alphaF());
            QVERIFY(Theme::ink(Theme::Ink::Tertiary, p).alphaF() <
                    Theme::ink(Theme::Ink::Secondary, p).alphaF());
            QVERIFY(Theme::ink(Theme::Ink::Quaternary, p).alphaF() <
                    Theme::ink(Theme::Ink::Tertiary, p).alphaF());
            QVERIFY(Theme::cardFill(p).alphaF() < Theme::cardBorder(p).alphaF());
        }

        QWidget host;
        QLabel label(QStringLiteral("x"), &host);
        // Setting the foreground once is enough: the label's colour then follows each change of
        // look without being set again.
        Theme::setForeground(&label, Theme::Ink::Secondary);
        host.show();
        ViewFixture::useAppearance(true);
        QCOMPARE(label.palette().color(QPalette::WindowText), Theme::ink(Theme::Ink::Secondary, dark));
        ViewFixture::useAppearance(false);
        QCOMPARE(label.palette().color(QPalette::WindowText), Theme::ink(Theme::Ink::Secondary, light));
    }

    // With a 10-point base, Body stays at 10 and the other roles are strictly ordered around it.
    // Headline is demi-bold by default, and an explicit weight is passed through.
    void textStyleRamp() {
        using R = TextStyle::Role;
        QFont base;
        base.setPointSizeF(10);
        auto size = [&](R r) { return TextStyle::font(r, std::nullopt, base).pointSizeF(); };
        QCOMPARE(size(R::Body), 10.0);
        QVERIFY(size(R::LargeTitle) > size(R::Title));
        QVERIFY(size(R::Title) > size(R::Title2));
        QVERIFY(size(R::Title2) > size(R::Title3));
        QVERIFY(size(R::Title3) > size(R::Body));
        QVERIFY(size(R::Body) > size(R::Callout));
        QVERIFY(size(R::Callout) > size(R::Caption2));
        QCOMPARE(TextStyle::font(R::Headline, std::nullopt, base).weight(), QFont::DemiBold);
        QCOMPARE(TextStyle::font(R::Title3, QFont::DemiBold, base).weight(), QFont::DemiBold);
        // Entry r must describe role r for every role up to Caption2, which shows the table is
        // indexed in the order of the enum.
        for (int r = 0; r <= static_cast<int>(R::Caption2); ++r)
            QCOMPARE(static_cast<int>(TextStyle::entry(static_cast<R>(r)).role), r);
    }

    void everySymbolHasAnIcon() {
        // Every symbol in the table must give an icon that also renders at 16 pixels, and an
        // unknown symbol must give a null icon.
        for (const Icons::Entry& e : Icons::table()) {
            const QString symbol = QString::fromLatin1(e.symbol);
            QVERIFY2(!Icons::icon(symbol).isNull(), qPrintable(symbol));
            QVERIFY2(!Icons::icon(symbol).pixmap(16).isNull(), qPrintable(symbol));
        }
        QVERIFY(Icons::icon(QStringLiteral("no.such.symbol")).isNull());
    }

    void tintedIconIsOneColour() {
        const QColor red(200, 10, 10);
        const QImage image = Icons::tinted(QStringLiteral("folder"), 32, red).toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only fully opaque pixels must match the tint exactly, which leaves out the
                // softened edges. More than 50 of them show the shape was drawn at 32 pixels.
                if (c.alpha() == 255) {
                    ++opaque;
                    QCOMPARE(c.rgb(), red.rgb());
                }
            }
        }
        QVERIFY(opaque > 50);
    }

    void textsFollowTheLanguage() {
        ViewFixture fixture;
        fixture.boot();
        QLabel label;
        int applied = 0;
        // followTexts applies the texts at once, which gives "Download" and a count of 1, and
        // again after each language change, which brings the count to 2.
        followTexts(*fixture.model, &label, [&] {
            ++applied;
            label.setText(Strings::text(QStringLiteral("tab_download")));
        });
        QCOMPARE(label.text(), QStringLiteral("Download"));
        // QCoro::waitFor blocks until the language coroutine finishes, so the label has already
        // been updated when it is checked.
        QCoro::waitFor(fixture.model->sessionPart().applyLanguage(QStringLiteral("fr")));
        QCOMPARE(label.text(), QStringLiteral("Télécharger"));
        QCOMPARE(applied, 2);
    }
};

QTEST_MAIN(TestKit)
#include "tst_kit.moc"
