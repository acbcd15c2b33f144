#pragma once

#include <QFocusFrame>

// The one focus look of every control: a ring in the focus colour of the look (Theme::focusRing) drawn
// just outside the control, so that it reads against whatever surrounds it (the window, a card, a
// notice) and never against the control's own fill. It follows the focus into every window. Shown for
// focus that came by the keyboard, and always for a field being typed in.
class FocusRing : public QFocusFrame {
    Q_OBJECT
public:
    // The ring's band outside the control: at least a gap, then the ring.
    static constexpr int gap = 1;
    static constexpr int width = 2;
    // The least empty space between the ring and the control's text, for controls without a frame
    // whose text comes to their edges (flat buttons, check boxes, frameless fields): their gap grows.
    static constexpr int clearance = 4;

    // Installed once on the application.
    static void install();
    // The control the ring is around now, null when it shows none.
    static QWidget* around();
    ~FocusRing() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Style;
    explicit FocusRing(QWidget* parent = nullptr);
};
