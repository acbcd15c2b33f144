#pragma once

#include <QString>

// What the built-in browser needs settled before any other thread exists, first thing in main(): the
// program that does this links no web engine, which it loads only when the browser is first needed.
namespace BrowserStart {

// The web engine will not start as root with its sandbox on: it ends the whole program. As root, and
// unless the sandbox was already turned off, this turns it off for this process and says so (true).
bool turnSandboxOffForRoot();
QString sandboxOffNote();

// The web view draws with OpenGL, whose shader caches would otherwise go to the user's cache folder:
// Qt's is turned off, the GL driver's (Mesa) goes into the browser's private folder, unless the user
// chose a place for it. After the application's name is set and before the application object exists.
void keepShaderCachesInside();

// Where the browser keeps its website data ("browser" in the application's data folder).
QString rootFolder();

} // namespace BrowserStart
