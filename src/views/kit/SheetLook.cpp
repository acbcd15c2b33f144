#include "kit/SheetLook.h"

#include "kit/Theme.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace {

const char* scrimName = "sheetScrim";

// The dimming over a window: follows the window's size, takes no clicks (the sheet is modal anyway).
class Scrim : public QWidget {
public:
    explicit Scrim(QWidget* window) : QWidget(window) {
        setObjectName(QLatin1String(scrimName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        window->installEventFilter(this);
        setGeometry(window->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, SheetLook::dimming));
    }
};

bool isSheet(const QObject* object) {
    const auto* dialog = qobject_cast<const QDialog*>(object);
    return dialog && dialog->isWindow() && dialog->windowModality() != Qt::NonModal && dialog->parentWidget();
}

// Shows the dimming over `window` while any sheet of it is shown.
void dim(QWidget* window) {
    bool shown = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (isSheet(top) && top->isVisible() && top->parentWidget()->window() == window)
            shown = true;
    }
    auto* scrim = window->findChild<Scrim*>(QLatin1String(scrimName), Qt::FindDirectChildrenOnly);
    if (shown && !scrim)
        scrim = new Scrim(window);
    if (scrim) {
        scrim->setVisible(shown);
        scrim->raise();
    }
}

QPointer<SheetLook> installed;

} // namespace

void SheetLook::install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || installed)
        return;
    installed = new SheetLook(app);
    app->installEventFilter(installed);
}

bool SheetLook::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::Paint) || !isSheet(watched))
        return false;
    auto* sheet = static_cast<QDialog*>(watched);
    if (type == QEvent::Paint) {
        // Before the sheet's own painting; its content keeps clear of the rim.
        QPainter painter(sheet);
        painter.setPen(Theme::ink(Theme::Ink::Tertiary, sheet->palette()));
        painter.drawRect(sheet->rect().adjusted(0, 0, -1, -1));
        return false;
    }
    // The window is dimmed once the sheet is on it, and again clear when the last one goes.
    QPointer<QWidget> window = sheet->parentWidget()->window();
    QMetaObject::invokeMethod(
        this,
        [window] {
            if (window)
                dim(window);
        },
        Qt::QueuedConnection);
    return false;
}
