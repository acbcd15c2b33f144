#pragma once

#include <QObject>

// How a sheet or alert stands over its window, whatever the desktop draws: while a window-modal dialog
// is shown, the window under it is dimmed, and the dialog has an edge that reads against it. Installed
// once on the application.
class SheetLook : public QObject {
    Q_OBJECT
public:
    static void install();
    // The dimming laid over a window while a sheet is shown on it.
    static constexpr int dimming = 70;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
