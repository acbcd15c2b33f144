#pragma once

#include "shell/ViewFactories.h"

class BrowserLoader;

// The views the window hosts: those of src/views and, when the web engine is built, the browser pane,
// which the first one loads through `browser`.
ViewFactories appViews(BrowserLoader* browser);
