/*
 * Gives the web engine's page-menu actions the application's own texts: a fixed table pairs each
 * engine action with a text key, and each time a menu is asked for, every paired action is
 * reworded with the installed language's string before the engine's usual menu handling runs.
 */
#include "WebView.h"

#include "Strings.h"

#include <QAction>

WebView::WebView(QWidget* parent) : QWebEngineView(parent) {}

const std::vector<WebView::MenuEntry>& WebView::menuEntries() {
    using P = QWebEnginePage;
    // Built once, on the first call, and then shared; the reference returned stays valid for the
    // whole run.
    static const std::vector<MenuEntry> entries{
        {P::Back, "browser_menu_back"},
        {P::Forward, "browser_menu_forward"},
        {P::Reload, "browser_menu_reload"},
        {P::Cut, "browser_menu_cut"},
        {P::Copy, "browser_menu_copy"},
        {P::Paste, "browser_menu_paste"},
        {P::Undo, "browser_menu_undo"},
        {P::Redo, "browser_menu_redo"},
        {P::SelectAll, "browser_menu_select_all"},
        {P::PasteAndMatchStyle, "browser_menu_paste_plain"},
        {P::OpenLinkInNewWindow, "browser_menu_open_link_window"},
        {P::OpenLinkInNewTab, "browser_menu_open_link_tab"},
        {P::CopyLinkToClipboard, "browser_menu_copy_link"},
        {P::DownloadLinkToDisk, "browser_menu_save_link"},
        {P::CopyImageToClipboard, "browser_menu_copy_image"},
        {P::CopyImageUrlToClipboard, "browser_menu_copy_image_address"},
        {P::DownloadImageToDisk, "browser_menu_save_image"},
        {P::CopyMediaUrlToClipboard, "browser_menu_copy_media_address"},
        {P::ToggleMediaControls, "browser_menu_show_controls"},
        {P::ToggleMediaLoop, "browser_menu_loop"},
        {P::DownloadMediaToDisk, "browser_menu_save_media"},
        {P::InspectElement, "browser_menu_inspect"},
        {P::ExitFullScreen, "browser_menu_exit_full_screen"},
        {P::SavePage, "browser_menu_save_page"},
        {P::ViewSource, "browser_menu_view_source"},
    };
    return entries;
}

void WebView::wordMenu(QWebEnginePage* page) {
    for (const MenuEntry& entry : menuEntries()) {
        // Actions the page hands back as null are skipped.
        if (QAction* action = page->action(entry.action))
            action->setText(Strings::text(QString::fromLatin1(entry.key)));
    }
}

void WebView::contextMenuEvent(QContextMenuEvent* event) {
    // Rewording comes before the base handler, which builds and shows the menu, so the menu
    // already carries the current words.
    if (page())
        wordMenu(page());
    QWebEngineView::contextMenuEvent(event);
}
