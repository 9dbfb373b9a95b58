// Handing the application object's place back. The one process holds a single module state, so an
// in-process server that makes an application object of its own (whose constructor takes the
// place AfxGetApp answers) gives the place back to the host's with AfxSetApp.
#pragma once

class CWinApp;

// Makes `app` the one AfxGetApp answers (null: none).
void AfxSetApp(CWinApp* app);
