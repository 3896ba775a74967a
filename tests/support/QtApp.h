#pragma once
// The one QApplication of a test program that shows windows, made on first use on the main thread and
// kept until the program ends, with the programs' numbered resources (tools/assetgen) registered. Tests run
// under the offscreen platform unless the caller chose another.

class QApplication;

QApplication* EnsureQtApp();
