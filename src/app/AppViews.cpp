#include "AppViews.h"

#include "BrowserLoader.h"
#include "BrowserModule.h"
#include "BrowserUnavailable.h"

ViewFactories appViews(BrowserLoader* browser) {
    ViewFactories views = ViewFactories::standard();
    if (browser)
        views.panes.browser = [browser](AppModel& model) -> QWidget* {
            if (BrowserModule* module = browser->module())
                return module->makePane(model);
            // Whatever keeps the browser from starting, the place says why and the rest goes on.
            return browser->failure() ? new BrowserUnavailable(model, *browser->failure()) : nullptr;
        };
    return views;
}
