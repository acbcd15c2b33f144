#include "AppViews.h"

#include "BrowserLoader.h"
#include "BrowserModule.h"

ViewFactories appViews(BrowserLoader* browser) {
    ViewFactories views = ViewFactories::standard();
    if (browser)
        views.panes.browser = [browser](AppModel& model) -> QWidget* {
            BrowserModule* module = browser->module();
            return module ? module->makePane(model) : nullptr;
        };
    return views;
}
