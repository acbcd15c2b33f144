#pragma once

#include <QPushButton>
#include <QString>

// The accent-filled button of a pane's main action; its colours follow the appearance. An optional
// symbol stands before the text.
class ProminentButton : public QPushButton {
    Q_OBJECT

public:
    explicit ProminentButton(const QString& symbol = {}, QWidget* parent = nullptr);

    // The style sheet of the look for buttons of `selector` ("QToolButton"), in the palette as it is now.
    static QString look(const QString& selector, const QString& padding);

protected:
    bool event(QEvent* e) override;

private:
    void restyle();

    QString m_symbol;
};
