// What a user sees in both looks, measured on rendered widgets: the edges of controls stand out from
// the window at 3:1 at least, texts read at 4.5:1 (secondary and faint ones at 3:1), the field's clear
// button reads on the field, icons (Qt's own and the theme's as Vamber shows them) read at 3:1, and
// one-colour symbols keep their shape when tinted.
#include "ViewFixture.h"

#include "download/OptionMenu.h"
#include "kit/EmptyNotice.h"
#include "kit/Icons.h"
#include "kit/LinkButton.h"
#include "kit/NoticeFrame.h"
#include "kit/ProminentButton.h"
#include "kit/RowDelegate.h"
#include "kit/Switch.h"
#include "kit/Theme.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

double luminance(const QColor& c) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of any pixel of `image` within `area` against `ground`.
double strongest(const QImage& image, const QColor& ground, QRect area = {}) {
    if (area.isNull())
        area = image.rect();
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(QColor(image.pixel(x, y)), ground));
    }
    return best;
}

// How an icon reads on `ground`: drawn at 16 pixels, the middle contrast of the pixels it covers at least
// half, against `ground` (thin strokes count as much as a filled body).
double iconContrast(const QIcon& icon, const QColor& ground, QIcon::Mode mode = QIcon::Normal) {
    const QImage shape = icon.pixmap(QSize(16, 16), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage drawn(shape.size(), QImage::Format_RGB32);
    drawn.fill(ground);
    QPainter(&drawn).drawImage(0, 0, shape);
    std::vector<double> ratios;
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width(); ++x) {
            if (qAlpha(shape.pixel(x, y)) >= 128)
                ratios.push_back(contrast(QColor(drawn.pixel(x, y)), ground));
        }
    }
    if (ratios.empty())
        return 0;
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

// `widget` alone on the window's colour, as it is drawn there.
QImage onWindow(QWidget* widget) {
    QWidget frame;
    frame.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&frame);
    row->setContentsMargins(6, 6, 6, 6);
    widget->setParent(&frame);
    row->addWidget(widget);
    frame.show();
    QCoreApplication::processEvents();
    QImage image = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
    widget->setParent(nullptr);
    return image;
}

} // namespace

class TestContrast : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { ViewFixture::useAppearance(false); }

    void controlEdges_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("control");
        for (const bool dark : {false, true}) {
            for (const char* control :
                 {"check box", "radio button", "field", "button", "switch", "option menu"})
                QTest::newRow(qPrintable(QString(dark ? "dark, " : "light, ") + control)) << dark << control;
        }
    }
    void controlEdges() {
        QFETCH(bool, dark);
        QFETCH(QString, control);
        ViewFixture::useAppearance(dark);
        QWidget* widget = nullptr;
        if (control == "check box")
            widget = new QCheckBox;
        else if (control == "radio button")
            widget = new QRadioButton;
        else if (control == "field")
            widget = new QLineEdit;
        else if (control == "button")
            widget = new QPushButton;
        else if (control == "switch")
            widget = new Switch(QStringLiteral("switch"));
        else {
            auto* menu = new OptionMenu(QStringLiteral("menu"));
            menu->setEntries({QString()}, QString());
            widget = menu;
        }
        std::unique_ptr<QWidget> owned(widget);
        const QImage image = onWindow(widget);
        const QColor window = QApplication::palette().color(QPalette::Window);
        const double edge = strongest(image, window);
        QVERIFY2(edge >= 3.0, qPrintable(QString::number(edge, 'f', 2)));
    }

    // Texts by ink on the window: the primary at 4.5:1, the secondary and the faintest used for text
    // (an empty list's explanation) at 3:1.
    void texts_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("ink");
        QTest::addColumn<double>("least");
        for (const bool dark : {false, true}) {
            const QString look = dark ? "dark, " : "light, ";
            QTest::newRow(qPrintable(look + "primary")) << dark << int(Theme::Ink::Primary) << 4.5;
            QTest::newRow(qPrintable(look + "secondary")) << dark << int(Theme::Ink::Secondary) << 4.5;
            QTest::newRow(qPrintable(look + "tertiary")) << dark << int(Theme::Ink::Tertiary) << 3.0;
        }
    }
    void texts() {
        QFETCH(bool, dark);
        QFETCH(int, ink);
        QFETCH(double, least);
        ViewFixture::useAppearance(dark);
        auto* label = new QLabel(QStringLiteral("Paste a link ▮"));
        QFont font = label->font();
        font.setPointSize(14);
        label->setFont(font);
        Theme::setForeground(label, Theme::Ink(ink));
        std::unique_ptr<QWidget> owned(label);
        const double text = strongest(onWindow(label), QApplication::palette().color(QPalette::Window));
        QVERIFY2(text >= least, qPrintable(QString::number(text, 'f', 2)));
    }

    // Texts in the inks of a state (a failure, a caution, a success, a danger) read at 4.5:1 on the
    // window and on a notice of their own ink, in both looks.
    void stateTexts_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("ink");
        QTest::addColumn<bool>("onNotice");
        const std::pair<const char*, Theme::Ink> inks[] = {{"warning", Theme::Ink::Warning},
                                                           {"caution", Theme::Ink::Caution},
                                                           {"success", Theme::Ink::Success},
                                                           {"danger", Theme::Ink::Danger}};
        for (const bool dark : {false, true}) {
            for (const auto& [name, ink] : inks) {
                for (const bool onNotice : {false, true})
                    QTest::newRow(
                        qPrintable(QString("%1, %2 on the %3")
                                       .arg(dark ? "dark" : "light", name, onNotice ? "notice" : "window")))
                        << dark << int(ink) << onNotice;
            }
        }
    }
    void stateTexts() {
        QFETCH(bool, dark);
        QFETCH(int, ink);
        QFETCH(bool, onNotice);
        ViewFixture::useAppearance(dark);
        QWidget* ground = onNotice ? new NoticeFrame(Theme::Ink(ink), 8) : new QWidget;
        std::unique_ptr<QWidget> owned(ground);
        auto* row = new QHBoxLayout(ground);
        row->setContentsMargins(10, 10, 10, 10);
        auto* label = new QLabel(QStringLiteral("The model gave way ▮"));
        QFont font = label->font();
        font.setPointSize(14);
        label->setFont(font);
        Theme::setForeground(label, Theme::Ink(ink));
        row->addWidget(label);
        const QImage image = onWindow(ground);
        // The ground just beside the text, where nothing is drawn.
        const QColor behind(image.pixel(ground->x() + 3, ground->y() + ground->height() / 2));
        const QRect text(label->mapTo(ground, QPoint(0, 0)) + ground->pos(), label->size());
        const double measured = strongest(image, behind, text);
        QVERIFY2(measured >= 4.5,
                 qPrintable(QString("%1 on %2").arg(measured, 0, 'f', 2).arg(behind.name())));
    }

    // Link-style buttons ("Saved in …", "Select All") are text in the accent: it reads at 4.5:1 on the
    // window in both looks.
    void linkText_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void linkText() {
        QFETCH(bool, dark);
        ViewFixture::useAppearance(dark);
        auto* link = new LinkButton(QStringLiteral("button_select_all"));
        std::unique_ptr<QWidget> owned(link);
        link->setText(QStringLiteral("Select All ▮"));
        QFont font = link->font();
        font.setPointSize(14);
        link->setFont(font);
        const QImage image = onWindow(link);
        const QColor behind(image.pixel(2, image.height() / 2));
        const double measured = strongest(image, behind);
        QVERIFY2(measured >= 4.5,
                 qPrintable(QString("%1 on %2").arg(measured, 0, 'f', 2).arg(behind.name())));
    }

    // A link in a state's ink takes the new look's ink when the look changes while it is shown (its style
    // sheet keeps the palette's own change from it).
    void linkInksFollowTheLook() {
        ViewFixture::useAppearance(false);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* link = new LinkButton(QStringLiteral("status_error"));
        link->setText(QStringLiteral("Failed"));
        Theme::setForeground(link, Theme::Ink::Warning);
        row->addWidget(link);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const bool dark : {true, false}) {
            ViewFixture::useAppearance(dark);
            QTRY_COMPARE(link->palette().color(QPalette::ButtonText), Theme::ink(Theme::Ink::Warning));
        }
    }

    void emptyNoticeExplanation_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void emptyNoticeExplanation() {
        QFETCH(bool, dark);
        ViewFixture::useAppearance(dark);
        auto* notice = new EmptyNotice(QStringLiteral("No downloads yet"), QStringLiteral("tray"),
                                       QStringLiteral("Downloads land here ▮"));
        std::unique_ptr<QWidget> owned(notice);
        notice->resize(420, 200);
        const QImage image = onWindow(notice);
        const QRect detail(notice->detailLabel()->mapTo(notice, QPoint(0, 0)) + QPoint(6, 6),
                           notice->detailLabel()->size());
        const double text = strongest(image, QApplication::palette().color(QPalette::Window), detail);
        QVERIFY2(text >= 4.5, qPrintable(QString::number(text, 'f', 2)));
    }

    // The clear button of a field with text reads on the field in both looks, and follows a change of
    // look made while it is shown.
    void clearButton() {
        ViewFixture::useAppearance(false);
        QLineEdit field(QStringLiteral("https://x.example/v"));
        field.setClearButtonEnabled(true);
        field.resize(320, 30);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // The button fades in: it is measured again until it is drawn in full, or the wait runs out.
        const auto clearMark = [&field] {
            for (QToolButton* b : field.findChildren<QToolButton*>()) {
                if (b->isVisible()) {
                    const QImage image = field.grab().toImage().convertToFormat(QImage::Format_RGB32);
                    return strongest(image, field.palette().color(QPalette::Base), b->geometry());
                }
            }
            return 0.0;
        };
        for (const bool dark : {false, true, false}) {
            ViewFixture::useAppearance(dark);
            double mark = 0;
            QTRY_VERIFY2_WITH_TIMEOUT((mark = clearMark()) >= 3.0,
                                      qPrintable(QString("%1: %2").arg(dark).arg(mark, 0, 'f', 2)), 5000);
        }
    }

    // Qt's own icons follow the look as the application switches it, both ways: the file dialog's
    // buttons, places and folders and a text field's menu, and the theme's icons Vamber shows untinted
    // (the log's Copy, a finished clip's mark) each read at 3:1 on what they are drawn on.
    void iconsFollowTheLook() {
        Icons::install();
        FusionAppearance appearance;
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("media")));
        for (const QString look : {"dark", "light", "dark"}) {
            appearance.apply(look);
            QCOMPARE(QIcon::themeName(),
                     look == "dark" ? QStringLiteral("breeze-dark") : QStringLiteral("breeze"));
            const QPalette palette = QApplication::palette();
            struct Seen {
                QString what;
                QIcon icon;
                QColor ground;
            };
            QList<Seen> seen;

            QFileDialog dialog(nullptr, QStringLiteral("Pick"), home.path());
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            for (const char* button :
                 {"toParentButton", "newFolderButton", "listModeButton", "detailModeButton"})
                seen.append({button, dialog.findChild<QToolButton*>(button)->icon(),
                             palette.color(QPalette::Window)});
            const QAbstractItemModel* places =
                dialog.findChild<QListView*>(QStringLiteral("sidebar"))->model();
            for (int row = 0; row < places->rowCount(); ++row) {
                const QModelIndex place = places->index(row, 0);
                seen.append({QStringLiteral("place ") + place.data().toString(),
                             place.data(Qt::DecorationRole).value<QIcon>(), palette.color(QPalette::Base)});
            }
            const auto* files = qobject_cast<QFileSystemModel*>(
                dialog.findChild<QListView*>(QStringLiteral("listView"))->model());
            QVERIFY(files && files->iconProvider());
            seen.append({QStringLiteral("folder in the list"),
                         files->iconProvider()->icon(QFileInfo(home.filePath(QStringLiteral("media")))),
                         palette.color(QPalette::Base)});

            QLineEdit field(QStringLiteral("https://x.example/v"));
            std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
            menu->popup(QPoint(0, 0));
            QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
            const QImage panel = menu->grab().toImage();
            const QRect first = menu->actionGeometry(menu->actions().constFirst());
            // The menu's own ground, right of the first entry's words.
            const QColor menuGround(panel.pixel(first.right() - 3, first.center().y()));
            for (QAction* action : menu->actions()) {
                if (!action->icon().isNull())
                    seen.append({QStringLiteral("menu ") + action->text(), action->icon(), menuGround});
            }
            menu->hide();

            seen.append({QStringLiteral("log's Copy"), Icons::icon(QStringLiteral("doc.on.doc")),
                         palette.color(QPalette::Button)});
            seen.append({QStringLiteral("clip done"), Icons::icon(QStringLiteral("checkmark.circle.fill")),
                         palette.color(QPalette::Window)});

            QVERIFY(seen.size() > 12);
            for (const Seen& icon : seen) {
                const QString where = look + QStringLiteral(", ") + icon.what;
                QVERIFY2(!icon.icon.isNull(), qPrintable(where));
                const double measured = iconContrast(icon.icon, icon.ground);
                QVERIFY2(measured >= 3.0, qPrintable(QStringLiteral("%1: %2 on %3")
                                                         .arg(where)
                                                         .arg(measured, 0, 'f', 2)
                                                         .arg(icon.ground.name())));
            }
        }
        appearance.apply(QStringLiteral("light"));
    }

    // What stands on a colour of ours reads on it, in Light, Dark and the desktop's look when the desktop
    // names no theme (Qt's own palette): words at 4.5:1, icons at 3:1. Each pair is measured from the
    // palette in use and, where it is drawn, from the drawing.
    void colourPairs_data() {
        QTest::addColumn<QString>("look");
        QTest::addColumn<QString>("pair");
        for (const char* look : {"light", "dark", "system without a theme"}) {
            for (const char* pair :
                 {"highlighted words", "selected place's icon in the file dialog", "prominent button's words",
                  "prominent button's symbol", "ticked box's mark", "accent symbol on the window",
                  "accent symbol on a field", "empty notice's explanation"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(look, pair))) << look << pair;
        }
    }
    void colourPairs() {
        QFETCH(QString, look);
        QFETCH(QString, pair);
        std::unique_ptr<FusionAppearance> desktop;
        if (look == QLatin1String("system without a theme")) {
            // Qt's own palette and no icon theme: what a bare desktop gives.
            std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
            QApplication::setStyle(FusionAppearance::makeStyle());
            QApplication::setPalette(fusion->standardPalette());
            QIcon::setThemeName(QString());
            desktop = std::make_unique<FusionAppearance>();
            desktop->apply(QStringLiteral("auto"));
            QCoreApplication::processEvents();
        } else {
            ViewFixture::useAppearance(look == QLatin1String("dark"));
        }
        Icons::install();
        const QPalette p = QApplication::palette();
        double measured = 0;
        double least = 4.5;
        QColor ground;
        if (pair == QLatin1String("highlighted words")) {
            ground = p.color(QPalette::Highlight);
            measured = contrast(p.color(QPalette::HighlightedText), ground);
        } else if (pair == QLatin1String("selected place's icon in the file dialog")) {
            least = 3.0;
            ground = p.color(QPalette::Highlight);
            QTemporaryDir home;
            QFileDialog dialog(nullptr, QStringLiteral("Pick"), home.path());
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
            QVERIFY(places && places->model()->rowCount() > 0);
            measured = 21;
            for (int row = 0; row < places->model()->rowCount(); ++row) {
                const QIcon icon = places->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
                measured = std::min(measured, iconContrast(icon, ground, QIcon::Selected));
            }
        } else if (pair.startsWith(QLatin1String("prominent button"))) {
            const bool words = pair.endsWith(QLatin1String("words"));
            least = words ? 4.5 : 3.0;
            auto* button = new ProminentButton(words ? QString() : QStringLiteral("arrow.down.circle"));
            std::unique_ptr<QWidget> owned(button);
            button->setText(words ? QStringLiteral("Download ▮") : QString());
            const QImage image = onWindow(button);
            // onWindow() lays it out 6 pixels in from the frame's corner.
            const QRect drawn(QPoint(6, 6), button->size());
            // The fill just inside the rounded corner, where nothing is drawn on it.
            ground = QColor(image.pixel(drawn.left() + 3, drawn.center().y()));
            QCOMPARE(ground.rgb(), Theme::ink(Theme::Ink::Accent).rgb());
            measured = strongest(image, ground, drawn.adjusted(4, 3, -4, -3));
        } else if (pair == QLatin1String("ticked box's mark")) {
            least = 3.0;
            QImage image(20, 20, QImage::Format_RGB32);
            image.fill(p.color(QPalette::Base));
            QPainter painter(&image);
            RowDelegate::paintCheckBox(&painter, QRect(2, 2, 16, 16), true);
            painter.end();
            ground = QColor(image.pixel(10, 16)); // below the tick, inside the box
            measured = strongest(image, ground, QRect(4, 4, 12, 12));
        } else if (pair.startsWith(QLatin1String("accent symbol"))) {
            least = 3.0;
            ground = p.color(pair.endsWith(QLatin1String("window")) ? QPalette::Window : QPalette::Base);
            measured = iconContrast(
                QIcon(Icons::tinted(QStringLiteral("text.quote"), 16, Theme::ink(Theme::Ink::Link, p))),
                ground);
        } else {
            ground = p.color(QPalette::Window);
            auto* notice = new EmptyNotice(QStringLiteral("The browser is not available"),
                                           QStringLiteral("exclamationmark.triangle"),
                                           QStringLiteral("Install the package that holds it ▮"));
            std::unique_ptr<QWidget> owned(notice);
            notice->resize(420, 200);
            const QImage image = onWindow(notice);
            const QRect detail(notice->detailLabel()->mapTo(notice, QPoint(0, 0)) + QPoint(6, 6),
                               notice->detailLabel()->size());
            measured = strongest(image, ground, detail);
        }
        desktop.reset();
        QVERIFY2(measured >= least, qPrintable(QStringLiteral("%1 on %2: %3, wants %4")
                                                   .arg(pair, ground.name())
                                                   .arg(measured, 0, 'f', 2)
                                                   .arg(least)));
    }

    // A tinted symbol keeps its shape: not a filled square.
    void tintedSymbolsKeepTheirShape_data() {
        QTest::addColumn<QString>("symbol");
        for (const char* symbol : {"cpu", "sparkles", "film", "captions.bubble", "music.note", "photo"})
            QTest::newRow(symbol) << symbol;
    }
    void tintedSymbolsKeepTheirShape() {
        QFETCH(QString, symbol);
        const QImage image = Icons::tinted(symbol, 16, Qt::black).toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) >= 128;
        }
        const int area = image.width() * image.height();
        QVERIFY2(opaque > area / 20 && opaque < area * 6 / 10,
                 qPrintable(QString("%1 of %2 pixels").arg(opaque).arg(area)));
    }
};

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
