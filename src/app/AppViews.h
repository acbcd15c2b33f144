#pragma once

#include "shell/ViewFactories.h"

class BrowserLoader;

// The views the window hosts: those of src/views and, when the web engine is built, the browser pane,
// which the first one loads through `browser` (or, when the browser cannot start, what keeps it).
ViewFactories appViews(BrowserLoader* browser);
