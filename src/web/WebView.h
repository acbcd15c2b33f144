#pragma once

#include <QWebEnginePage>
#include <QWebEngineView>

#include <vector>

// A browser tab's view of its page. The web engine words the page's menu (Back, Reload, Copy link
// address, …) once, in the language it found as it made the page, and only in the few languages Qt
// carries words for: here the menu takes the installed language's own texts each time it opens, so it
// follows every change of language, in every language the engine offers.
class WebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);

    // Each of the page's actions that the web engine puts in its menu, with its text key.
    struct MenuEntry {
        QWebEnginePage::WebAction action;
        const char* key;
    };
    static const std::vector<MenuEntry>& menuEntries();
    // Gives the menu's actions of `page` the installed language's words.
    static void wordMenu(QWebEnginePage* page);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
