#pragma once

#include "BrowserCookiesService.h"

class AppModel;
class QWidget;

// The built-in browser as the program reaches it: its pane and its cookies. The browser library (the
// web engine and everything built on it) makes it; the program loads that library when the browser is
// first needed, so that a run which never needs it starts neither the web engine nor OpenGL.
class BrowserModule : public BrowserCookiesService {
public:
    // A browser pane for the window, on the browser's one web profile (started now if it was not yet).
    virtual QWidget* makePane(AppModel& model) = 0;
};

// The library's one entry point: a new module, owned by the caller.
using MakeBrowserModule = BrowserModule* (*)();
inline constexpr char makeBrowserModuleSymbol[] = "vamberMakeBrowserModule";
